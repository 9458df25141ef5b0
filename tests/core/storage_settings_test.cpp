// The [storage] section: how config.ini is read, and how the settings tab rewrites it
// without disturbing the rest of the file.
#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/config/ini_edit.h"

namespace ombrix::config {
namespace {

// A value that cannot be used leaves its setting as if it were absent and is reported as a fault
// of the section.
TEST(StorageSettings, ReadFromConfigIni) {
  struct Case {
    const char* text;
    // Optional because 0 is a value of its own: "keep_free_gb = 0" must give 0.0, while a missing
    // key gives none.
    std::optional<double> keepFreeGb;
    std::int64_t keepDays;
    std::vector<std::string> keepAll;
    bool fault;
  };
  // In keep_all both the ASCII and the full-width comma separate names, blanks around a name are
  // dropped, the one inside "阿 花" stays, and the empty entries left by ",," vanish.
  const std::vector<Case> cases = {
      {"", std::nullopt, 0, {}, false},
      {"[storage]\nkeep_free_gb = 2.5\nkeep_days = 30\n", 2.5, 30, {}, false},
      {"[storage]\nkeep_free_gb = 0\n", 0.0, 0, {}, false},
      {"[storage]\nkeep_all = 小明, 20250101000000 ，阿 花,,\n", std::nullopt, 0, {"小明", "20250101000000", "阿 花"}, false},
      {"[storage]\nkeep_free_gb = lots\n", std::nullopt, 0, {}, true},
      {"[storage]\nkeep_free_gb = -1\n", std::nullopt, 0, {}, true},
      {"[storage]\nkeep_days = 1.5\n", std::nullopt, 0, {}, true},
  };
  for (const Case& c : cases) {
    // The result is usable even for a faulty text, so the values are checked in those rows too.
    auto config = parse(c.text);
    EXPECT_EQ(config->storage.keepFreeGb, c.keepFreeGb) << c.text;
    EXPECT_EQ(config->storage.keepDays, c.keepDays) << c.text;
    EXPECT_EQ(config->storage.keepAll, c.keepAll) << c.text;
    EXPECT_EQ(config->faultIn("storage") != nullptr, c.fault) << c.text;
  }
}

// withValues takes the whole text and returns the whole new text. A change without a value removes
// its key.
TEST(IniEdit, SetsKeysOfOneSectionAndLeavesTheRest) {
  struct Case {
    const char* name;
    const char* before;
    std::vector<IniChange> changes;
    const char* after;
  };
  // A key is found whatever its case and rewritten as a whole line, so KEEP_DAYS becomes keep_days
  // and the comment behind its value goes. Of two keep_days lines one remains, set to 7. The
  // keep_days of [log] stays 3 throughout, since only the named section may change. A missing line
  // end is supplied before a new section is added.
  const std::vector<Case> cases = {
      {"empty file", "", {{"keep_days", "7"}}, "[storage]\nkeep_days = 7\n"},
      {"new section after the others", "a = 1\n[log]\nkeep_days = 3", {{"keep_days", "7"}},
       "a = 1\n[log]\nkeep_days = 3\n\n[storage]\nkeep_days = 7\n"},
      {"in place, comments and case kept", "[Storage]\n; why\nKEEP_DAYS = 1 ; old\n[log]\nkeep_days = 3\n",
       {{"keep_days", "7"}}, "[Storage]\n; why\nkeep_days = 7\n[log]\nkeep_days = 3\n"},
      {"missing key after the section's last line", "[storage]\nkeep_days = 1\n\n[log]\nx = 1\n",
       {{"keep_free_gb", "2"}}, "[storage]\nkeep_days = 1\nkeep_free_gb = 2\n\n[log]\nx = 1\n"},
      {"removed, and a repeated key once", "[storage]\nkeep_all = a\nkeep_days = 1\nkeep_days = 2\n",
       {{"keep_all", std::nullopt}, {"keep_days", "7"}}, "[storage]\nkeep_days = 7\n"},
      {"Windows line ends kept", "[storage]\r\nkeep_days = 1\r\n", {{"keep_days", "7"}, {"keep_all", "x"}},
       "[storage]\r\nkeep_days = 7\r\nkeep_all = x\r\n"},
      {"removing what is not there changes nothing", "a = 1\n", {{"keep_all", std::nullopt}}, "a = 1\n"},
  };
  for (const Case& c : cases) {
    const std::string after = withValues(c.before, "storage", c.changes);
    EXPECT_EQ(after, c.after) << c.name;
    // What the program reads back is what was set.
    auto doc = parse(after);
    for (const auto& [key, value] : c.changes) {
      // The value is tested before it is used because a removal carries none. Only keep_days is
      // read back; the other keys are covered by the text comparison.
      if (key == "keep_days" && value) EXPECT_EQ(doc->storage.keepDays, std::stoll(*value)) << c.name;
    }
  }
}

}  // namespace
}  // namespace ombrix::config
