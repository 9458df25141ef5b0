#include "core/service/douyin/room_state.h"

#include <re2/re2.h>

#include <memory>
#include <vector>

namespace ombrix::douyin {

namespace {

// Whole-match searches: with no captures requested RE2 finds the span with its DFA,
// which keeps a page of a megabyte cheap.
std::optional<std::string_view> wholeMatch(const RE2& re, std::string_view text) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  if (!re.Match(input, 0, input.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
  return std::string_view(match.data(), match.size());
}

const RE2& statePattern() {
  static const RE2 re(R"((\{\\"state\\":.*?)]\\n"]\))");
  return re;
}

const RE2& commonPattern() {
  static const RE2 re(R"((\{\\"common\\":.*?)]\\n"]\)</script><div hidden)");
  return re;
}

constexpr std::string_view kRoomStorePrefix = R"("roomStore":)";
constexpr std::string_view kRoomStoreSuffix = R"(,"linkmicStore")";

const RE2& roomStorePattern() {
  static const RE2 re(R"("roomStore":(.*?),"linkmicStore")");
  return re;
}

struct NamePattern {
  std::string text;
  std::unique_ptr<RE2> re;
};

const std::vector<NamePattern>& namePatterns() {
  static const std::vector<NamePattern> kPatterns = [] {
    std::vector<NamePattern> out;
    for (const char* text : {R"re("nickname":"(.*?)")re", R"re("nickname":"(.*?)",)re",
                             R"re("nickname":"(.*?)","avatar_thumb)re", R"re("nickname":"(.*?)",")re",
                             R"re("anchorName":"(.*?)")re"}) {
      out.push_back({text, std::make_unique<RE2>(text)});
    }
    return out;
  }();
  return kPatterns;
}

}  // namespace

StateText findStateText(std::string_view page) {
  if (auto m = wholeMatch(statePattern(), page)) return {*m, true};
  if (auto m = wholeMatch(commonPattern(), page)) return {*m, false};
  return {};
}

std::string unescapeStateText(std::string_view stateText) {
  std::string out;
  out.reserve(stateText.size());
  for (char c : stateText) {
    if (c != '\\') out += c;
  }
  std::string result;
  result.reserve(out.size());
  constexpr std::string_view kEscape = "u0026";
  for (std::size_t i = 0; i < out.size();) {
    if (out.compare(i, kEscape.size(), kEscape) == 0) {
      result += '&';
      i += kEscape.size();
    } else {
      result += out[i++];
    }
  }
  return result;
}

std::optional<std::string_view> findRoomStore(std::string_view unescaped) {
  auto m = wholeMatch(roomStorePattern(), unescaped);
  if (!m) return std::nullopt;
  return m->substr(kRoomStorePrefix.size(), m->size() - kRoomStorePrefix.size() - kRoomStoreSuffix.size());
}

AnchorNameMatch findAnchorName(std::string_view roomStore) {
  re2::StringPiece input(roomStore.data(), roomStore.size());
  for (const auto& p : namePatterns()) {
    std::string capture;
    if (RE2::PartialMatch(input, *p.re, &capture) && !capture.empty()) return {capture, p.text};
  }
  return {};
}

std::string repairRoomStore(std::string_view roomStore) {
  constexpr std::string_view kCut = R"(,"has_commerce_goods")";
  auto at = roomStore.find(kCut);
  std::string out(roomStore.substr(0, at));
  out += "}}}";
  return out;
}

}  // namespace ombrix::douyin
