/*
 * Converts the stored streamers and settings to JSON and back. Saving builds the text by hand:
 * nested ObjectWriters append to one shared string, so calls must follow the order of the output.
 * Loading parses with nlohmann::json and fills records through FieldReader, where an empty Status
 * means success and the first error ends the conversion. The same record readers serve the whole
 * document and the single-record functions. A new member has to be added to the text writer, the
 * reader and the toJson overload alike.
 */
#include "core/storage/storage_json.h"

#include <cstdint>
#include <functional>
#include <limits>

#include "core/utils/json_fold.h"

namespace ombrix {

namespace {

// ---- writing ---------------------------------------------------------------------------

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  // The top bits of the first byte give the length: 0xE2 >> 4 is 0xE, so 3 bytes; a stray
  // continuation byte such as 0x80 fits no case and gives 0.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Reject overlong forms, surrogates and values past U+10FFFF.
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by length: the bytes C0 80 decode to 0, below the 0x80 that two bytes must
  // reach, so they are refused.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Writes `s` as a JSON string that is valid UTF-8 whatever bytes come in. Valid multibyte
// sequences are copied unchanged, apart from two separators. An invalid one consumes a single
// byte, so the loop still advances and the bytes after it are examined afresh.
void appendQuoted(std::string& out, std::string_view s) {
  static const char* kHex = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': case '>': case '&':
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    std::size_t len = utf8SequenceLength(s, i);
    if (len == 0) {  // an invalid byte becomes the replacement character
      out += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view seq = s.substr(i, len);
    // U+2028 and U+2029 are legal in JSON strings, but JavaScript before ES2019 treats them as
    // line ends inside a string literal.
    if (seq == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (seq == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += seq;
    }
    i += len;
  }
  out += '"';
}

// Writes one object's members, each on its own line at `indent` levels.
class ObjectWriter {
 public:
  // Opens the brace at once, without padding, because the caller has already placed the cursor.
  // Nothing closes it automatically: end() must be called once, after the last member.
  ObjectWriter(std::string& out, int indent) : out_(out), indent_(indent) { out_ += "{"; }
  void text(std::string_view key, std::string_view value) {
    begin(key);
    appendQuoted(out_, value);
  }
  void integer(std::string_view key, std::int64_t value) {
    begin(key);
    out_ += std::to_string(value);
  }
  void boolean(std::string_view key, bool value) {
    begin(key);
    out_ += value ? "true" : "false";
  }
  // Starts a member whose value the caller writes.
  void begin(std::string_view key) {
    // The separator goes before a member, not after it, so the last one leaves no trailing comma.
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    pad(indent_ + 1);
    appendQuoted(out_, key);
    out_ += ": ";
  }
  void end() {
    out_ += "\n";
    pad(indent_);
    out_ += "}";
  }
  void pad(int levels) { out_.append(static_cast<std::size_t>(levels) * 2, ' '); }

 private:
  std::string& out_;
  int indent_;
  bool first_ = true;
};

void writeStreamer(std::string& out, const Streamer& s, int indent) {
  ObjectWriter w(out, indent);
  w.text("id", s.ID);
  w.text("name", s.Name);
  w.text("avatar", s.Avatar);
  w.text("platform", s.Platform);
  w.text("url", s.URL);
  w.text("status", s.Status);
  w.text("recordStrategy", s.RecordStrategy);
  w.text("recordMode", s.RecordMode);
  // Only when set: a file without them is what older versions wrote and read.
  if (s.RecordQuality) w.text("recordQuality", *s.RecordQuality);
  if (s.RecordFormat) w.text("recordFormat", *s.RecordFormat);
  if (s.SliceDuration) w.integer("sliceDuration", *s.SliceDuration);
  w.end();
}

void writeSettings(std::string& out, const AppSettings& s, int indent) {
  ObjectWriter w(out, indent);
  w.integer("detectionInterval", s.DetectionInterval);
  w.text("savePath", s.SavePath);
  w.text("streamSource", s.StreamSource);
  w.text("recordQuality", s.RecordQuality);
  w.text("recordFormat", s.RecordFormat);
  w.integer("limitDuration", s.LimitDuration);
  w.integer("limitSize", s.LimitSize);
  w.integer("sliceDuration", s.SliceDuration);
  w.integer("segmentSize", s.SegmentSize);
  w.text("startDetection", detectionAtStartText(s.StartDetection));
  // The member older versions read: they start detection at launch only when it is true.
  w.boolean("autoStart", s.StartDetection == DetectionAtStart::kAlways);
  w.end();
}

// ---- reading ---------------------------------------------------------------------------

const nlohmann::json* findMember(const nlohmann::json& obj, std::string_view key) {
  return utils::findMemberFold(obj, key);
}

// For example, {"id": 5} gives "json: cannot unmarshal number into field id of type string".
Error typeError(std::string_view key, std::string_view want, const nlohmann::json& got) {
  return Error("json: cannot unmarshal " + std::string(got.type_name()) + " into field " +
               std::string(key) + " of type " + std::string(want));
}

// Reads members of one JSON object into a record through a table of field readers.
class FieldReader {
 public:
  // Keeps a reference only, so the JSON object must outlive the reader.
  explicit FieldReader(const nlohmann::json& obj) : obj_(obj) {}

  // A member left out keeps `out`; a null one empties it.
  Status text(std::string_view key, std::string& out) const {
    const nlohmann::json* v = findMember(obj_, key);
    if (v == nullptr) return std::nullopt;
    if (v->is_null()) {
      out.clear();
      return std::nullopt;
    }
    // The type is checked before assigning, so a mismatch leaves `out` as it was.
    if (!v->is_string()) return typeError(key, "string", *v);
    out = v->get<std::string>();
    return std::nullopt;
  }
  Status integer(std::string_view key, std::int64_t& out) const {
    const nlohmann::json* v = findMember(obj_, key);
    if (v == nullptr) return std::nullopt;
    if (v->is_null()) {
      out = 0;
      return std::nullopt;
    }
    // is_number_integer() is also true for unsigned values, hence the second test. The parser
    // stores non-negative integers as unsigned, so -1 is taken here and 3600 by the next branch.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
      out = v->get<std::int64_t>();
      return std::nullopt;
    }
    // The bound stops a large value from wrapping negative: 9223372036854775808 is one past the
    // limit and ends in the type error. So does 3600.0, which is held as a floating-point number.
    if (v->is_number_unsigned() &&
        v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out = static_cast<std::int64_t>(v->get<std::uint64_t>());
      return std::nullopt;
    }
    return typeError(key, "int64", *v);
  }
  Status boolean(std::string_view key, bool& out) const {
    const nlohmann::json* v = findMember(obj_, key);
    if (v == nullptr) return std::nullopt;
    // Null is not the same as left out: it sets false, while a missing member keeps the caller's
    // value.
    if (v->is_null()) {
      out = false;
      return std::nullopt;
    }
    if (!v->is_boolean()) return typeError(key, "bool", *v);
    out = v->get<bool>();
    return std::nullopt;
  }
  // A member left out or null leaves `out` empty: the value is not set.
  Status optionalText(std::string_view key, std::optional<std::string>& out) const {
    // Cleared first, unlike in text(), so a value already in the record does not survive when the
    // member is missing.
    out.reset();
    if (!holds(key)) return std::nullopt;
    // Read into a local, so that a type error leaves `out` unset rather than set to an empty
    // string.
    std::string value;
    if (auto st = text(key, value)) return st;
    out = std::move(value);
    return std::nullopt;
  }
  Status optionalInteger(std::string_view key, std::optional<std::int64_t>& out) const {
    out.reset();
    // Only presence decides: a member holding 0 gives a set value of 0, which is different from no
    // value at all.
    if (!holds(key)) return std::nullopt;
    std::int64_t value = 0;
    if (auto st = integer(key, value)) return st;
    out = value;
    return std::nullopt;
  }
  // Whether the member is there with a value other than null.
  [[nodiscard]] bool holds(std::string_view key) const {
    const nlohmann::json* v = findMember(obj_, key);
    return v != nullptr && !v->is_null();
  }

 private:
  const nlohmann::json& obj_;
};

// Null counts as success and leaves `s` untouched. After an error `s` may be partly filled, so
// callers discard it.
Status readStreamer(const nlohmann::json& j, Streamer& s) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_object()) return typeError("streamers", "Streamer", j);
  FieldReader r(j);
  // The braced list runs every reader, left to right, before the loop looks at a result. A bad
  // "name" therefore does not stop "url" from being read, and the error returned is the first in
  // this order.
  for (auto st : {r.text("id", s.ID), r.text("name", s.Name), r.text("avatar", s.Avatar),
                  r.text("platform", s.Platform), r.text("url", s.URL),
                  r.text("status", s.Status), r.text("recordStrategy", s.RecordStrategy),
                  r.text("recordMode", s.RecordMode), r.optionalText("recordQuality", s.RecordQuality),
                  r.optionalText("recordFormat", s.RecordFormat),
                  r.optionalInteger("sliceDuration", s.SliceDuration)}) {
    if (st) return st;
  }
  return std::nullopt;
}

// startDetection when it is there; otherwise the member of older versions, autoStart
// (true: always; false: resume, the default). Neither there: `s` keeps its value. A text
// that is none of the three reads as the default.
Status readDetectionAtStart(const FieldReader& r, AppSettings& s) {
  // This member must be tried first. writeSettings stores kNever as "never" together with
  // autoStart false, and autoStart alone would turn it into kResume. A null here counts as missing
  // and falls through to autoStart.
  if (r.holds("startDetection")) {
    std::string text;
    if (auto st = r.text("startDetection", text)) return st;
    s.StartDetection = detectionAtStartFromText(text).value_or(DetectionAtStart::kResume);
    return std::nullopt;
  }
  if (r.holds("autoStart")) {
    bool autoStart = false;
    if (auto st = r.boolean("autoStart", autoStart)) return st;
    s.StartDetection = autoStart ? DetectionAtStart::kAlways : DetectionAtStart::kResume;
  }
  return std::nullopt;
}

// Overlays `j` on the values already in `s`, which is what lets settingsFromJson work on a base
// record. A null `j` changes nothing.
Status readSettings(const nlohmann::json& j, AppSettings& s) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_object()) return typeError("settings", "AppSettings", j);
  FieldReader r(j);
  for (auto st : {r.integer("detectionInterval", s.DetectionInterval),
                  r.text("savePath", s.SavePath), r.text("streamSource", s.StreamSource),
                  r.text("recordQuality", s.RecordQuality),
                  r.text("recordFormat", s.RecordFormat),
                  r.integer("limitDuration", s.LimitDuration),
                  r.integer("limitSize", s.LimitSize),
                  r.integer("sliceDuration", s.SliceDuration),
                  r.integer("segmentSize", s.SegmentSize), readDetectionAtStart(r, s)}) {
    if (st) return st;
  }
  return std::nullopt;
}

}  // namespace

// The text stored in the file and matched on reading, so changing a word makes existing files read
// as kResume. A value outside the enumerators also gives "resume".
std::string_view detectionAtStartText(DetectionAtStart value) {
  switch (value) {
    case DetectionAtStart::kAlways: return "always";
    case DetectionAtStart::kNever: return "never";
    case DetectionAtStart::kResume: break;
  }
  return "resume";
}

// Compares against detectionAtStartText, so the two directions cannot drift apart, but a new
// enumerator must be added to this list too. The match is exact: "Always" gives no value.
std::optional<DetectionAtStart> detectionAtStartFromText(std::string_view text) {
  for (auto value : {DetectionAtStart::kResume, DetectionAtStart::kAlways, DetectionAtStart::kNever}) {
    if (text == detectionAtStartText(value)) return value;
  }
  return std::nullopt;
}

// `doc` and the writers of the nested records append to the same `out`. Each begin() must
// therefore be followed by its complete value before the next begin() or end().
std::string serializeStorageData(const StorageData& data) {
  std::string out;
  ObjectWriter doc(out, 0);
  doc.begin("streamers");
  if (data.Streamers.empty()) {
    out += "[]";
  } else {
    out += "[";
    for (std::size_t i = 0; i < data.Streamers.size(); ++i) {
      out += i == 0 ? "\n" : ",\n";
      // Level 2 is four spaces. The writer gets the same level, so the streamer's members stand at
      // six spaces and its closing brace lines up with the opening one.
      doc.pad(2);
      writeStreamer(out, data.Streamers[i], 2);
    }
    out += "\n";
    doc.pad(1);
    out += "]";
  }
  doc.begin("settings");
  writeSettings(out, data.Settings, 1);
  doc.end();
  return out;
}

// Returns either a complete record or an error, never a partly read one: malformed text or a
// single bad streamer fails the whole document.
Result<StorageData> parseStorageData(const std::string& text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
  // Settings missing from the text keep the initialisers of AppSettings (0, empty, kResume), not
  // the values of defaultSettings().
  StorageData out;
  if (doc.is_null()) return out;
  if (!doc.is_object()) return typeError("", "StorageData", doc);
  if (const nlohmann::json* list = findMember(doc, "streamers"); list && !list->is_null()) {
    if (!list->is_array()) return typeError("streamers", "[]Streamer", *list);
    for (const auto& item : *list) {
      Streamer s;
      // A null item passes and is still appended as a blank Streamer, so the list keeps its
      // length.
      if (auto st = readStreamer(item, s)) return *st;
      out.Streamers.push_back(std::move(s));
    }
  }
  // Null needs no check here, unlike for the list, because readSettings accepts it.
  if (const nlohmann::json* settings = findMember(doc, "settings")) {
    if (auto st = readSettings(*settings, out.Settings)) return *st;
  }
  return out;
}

Result<Streamer> streamerFromJson(const nlohmann::json& j) {
  Streamer s;
  if (auto st = readStreamer(j, s)) return *st;
  return s;
}

// Members missing from `j` keep the value of `base`: with LimitSize 5 in the base,
// {"limitDuration": 10} gives 10 and 5. A null member does not keep it; {"savePath": null} empties
// the path.
Result<AppSettings> settingsFromJson(const nlohmann::json& j, AppSettings base) {
  AppSettings s = std::move(base);
  if (auto st = readSettings(j, s)) return *st;
  return s;
}

// ordered_json keeps insertion order, so the members come out in the same order as from
// writeStreamer.
nlohmann::ordered_json toJson(const Streamer& s) {
  nlohmann::ordered_json out = {{"id", s.ID},         {"name", s.Name},     {"avatar", s.Avatar},
                                {"platform", s.Platform}, {"url", s.URL},   {"status", s.Status},
                                {"recordStrategy", s.RecordStrategy},       {"recordMode", s.RecordMode}};
  // An unset option is left out rather than sent as null, the same as in the stored text.
  if (s.RecordQuality) out["recordQuality"] = *s.RecordQuality;
  if (s.RecordFormat) out["recordFormat"] = *s.RecordFormat;
  if (s.SliceDuration) out["sliceDuration"] = *s.SliceDuration;
  return out;
}

// autoStart is derived from StartDetection, as in writeSettings: true for kAlways, false for both
// kResume and kNever.
nlohmann::ordered_json toJson(const AppSettings& s) {
  return {{"detectionInterval", s.DetectionInterval},
          {"savePath", s.SavePath},
          {"streamSource", s.StreamSource},
          {"recordQuality", s.RecordQuality},
          {"recordFormat", s.RecordFormat},
          {"limitDuration", s.LimitDuration},
          {"limitSize", s.LimitSize},
          {"sliceDuration", s.SliceDuration},
          {"segmentSize", s.SegmentSize},
          {"startDetection", detectionAtStartText(s.StartDetection)},
          {"autoStart", s.StartDetection == DetectionAtStart::kAlways}};
}

}  // namespace ombrix
