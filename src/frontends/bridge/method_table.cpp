/*
 * Turns a method name with JSON arguments into a call on App, and the outcome into a BridgeAnswer.
 * callBridge finds the name in the table from bridgeMethods, whose handlers read their arguments
 * by position through the *Arg helpers and pack what App returns with success, fromStatus or
 * fromResult. The helpers throw on an argument of the wrong type, and callBridge turns that into a
 * failed answer, so the handlers need no checks of their own for it. The table is the only state
 * kept here and does not change once built.
 */
#include "frontends/bridge/method_table.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "core/app/app.h"
#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/storage/storage_json.h"

namespace ombrix {

namespace {

BridgeAnswer success(nlohmann::ordered_json result = nullptr) { return {true, std::move(result), {}}; }

// A Status that tests true holds an error, the opposite of a Result, so this test must not be
// swapped for the one in fromResult.
BridgeAnswer fromStatus(const Status& status) {
  if (status) return {false, nullptr, status->message()};
  return success();
}

// Takes the Result by value so that its content can be moved out; that content must convert to
// JSON by itself. AddStreamer packs its Result by hand instead, to send the record through toJson.
template <class T>
BridgeAnswer fromResult(Result<T> result) {
  if (!result) return {false, nullptr, result.error().message()};
  return success(nlohmann::ordered_json(std::move(result).value()));
}

// Argument `index` as text: a missing argument or null is empty text, as the page sends
// for an empty field.
std::string textArg(const nlohmann::json& args, std::size_t index) {
  if (index >= args.size() || args[index].is_null()) return {};
  // Nothing is converted: the number 5 is refused, not read as "5". The message counts arguments
  // from 1, `index` from 0.
  if (!args[index].is_string()) throw std::invalid_argument("argument " + std::to_string(index + 1) + " must be text");
  return args[index].get<std::string>();
}

// Argument `index` as a whole number from 0 to `most`; `fallback` when missing or null.
std::size_t countArg(const nlohmann::json& args, std::size_t index, std::size_t fallback, std::size_t most) {
  if (index >= args.size() || args[index].is_null()) return fallback;
  const nlohmann::json& arg = args[index];
  // A number written with a fraction, 3.0 included, is no integer to the parser and is refused.
  // The sign is checked before the unsigned read below, which would turn -1 into a huge count.
  if (!arg.is_number_integer() || arg.get<std::int64_t>() < 0) {
    throw std::invalid_argument("argument " + std::to_string(index + 1) + " must be a whole number from 0");
  }
  // Too large a count is lowered, not refused: with `most` at 5000, 9000 becomes 5000.
  return static_cast<std::size_t>(std::min<std::uint64_t>(arg.get<std::uint64_t>(), most));
}

// Argument `index` as true or false; a missing argument or null is false.
bool flagArg(const nlohmann::json& args, std::size_t index) {
  if (index >= args.size() || args[index].is_null()) return false;
  if (!args[index].is_boolean()) throw std::invalid_argument("argument " + std::to_string(index + 1) + " must be true or false");
  return args[index].get<bool>();
}

// Argument `index` as a list of texts (ids); a missing argument or null is an empty list.
std::vector<std::string> textListArg(const nlohmann::json& args, std::size_t index) {
  if (index >= args.size() || args[index].is_null()) return {};
  const nlohmann::json& arg = args[index];
  const std::string what = "argument " + std::to_string(index + 1) + " must be a list of texts";
  if (!arg.is_array()) throw std::invalid_argument(what);
  std::vector<std::string> out;
  // One item that is not text fails the whole call, so a handler never gets part of a list.
  for (const auto& item : arg) {
    if (!item.is_string()) throw std::invalid_argument(what);
    out.push_back(item.get<std::string>());
  }
  return out;
}

// The recordings list's filter: {"streamerId", "day", "recording"}, each optional.
recordings::RecordingFilter filterArg(const nlohmann::json& args, std::size_t index) {
  recordings::RecordingFilter filter;
  if (index >= args.size() || args[index].is_null()) return filter;
  const nlohmann::json& arg = args[index];
  if (!arg.is_object()) throw std::invalid_argument("argument " + std::to_string(index + 1) + " must be an object");
  // The pairs hold pointers into `filter`, so the loop's copies of them still write to the filter
  // itself. Names are matched exactly, and members with other names are ignored.
  for (auto [key, target] : {std::pair{"streamerId", &filter.streamerId}, std::pair{"day", &filter.day},
                             std::pair{"recording", &filter.recording}}) {
    auto it = arg.find(key);
    if (it == arg.end() || it->is_null()) continue;
    if (!it->is_string()) throw std::invalid_argument(std::string(key) + " must be text");
    *target = it->get<std::string>();
  }
  return filter;
}

// Argument `index` as seconds (a number from 0); `fallback` when missing or null.
double secondsArg(const nlohmann::json& args, std::size_t index, double fallback) {
  if (index >= args.size() || args[index].is_null()) return fallback;
  // Written as a negated >= so that NaN, for which the comparison is false, is refused too.
  if (!args[index].is_number() || !(args[index].get<double>() >= 0)) {
    throw std::invalid_argument("argument " + std::to_string(index + 1) + " must be seconds from 0");
  }
  return args[index].get<double>();
}

// Starts from an array so that an empty list is sent as [] and not as null.
nlohmann::ordered_json streamersJson(const std::vector<Streamer>& list) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& s : list) out.push_back(toJson(s));
  return out;
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays good.
// Handlers let the argument readers' exceptions through, so code that runs one without callBridge
// must catch them itself.
const std::vector<BridgeMethod>& bridgeMethods() {
  static const std::vector<BridgeMethod> kMethods = {
      {"GetStreamers", [](App& app, const nlohmann::json&) {
         return success(streamersJson(app.GetStreamers()));
       }},
      {"AddStreamer", [](App& app, const nlohmann::json& args) {
         auto added = app.AddStreamer(textArg(args, 0));
         if (!added) return BridgeAnswer{false, nullptr, added.error().message()};
         return success(toJson(added.value()));
       }},
      {"RemoveStreamer", [](App& app, const nlohmann::json& args) {
         return fromStatus(app.RemoveStreamer(textArg(args, 0)));
       }},
      {"UpdateStreamer", [](App& app, const nlohmann::json& args) {
         return fromStatus(app.UpdateStreamer(textArg(args, 0), textArg(args, 1)));
       }},
      {"SetRecordStrategy", [](App& app, const nlohmann::json& args) {
         return fromStatus(app.SetRecordStrategy(textArg(args, 0), textArg(args, 1)));
       }},
      {"UpdateStreamerSettings", [](App& app, const nlohmann::json& args) {
         // The settings are handed on as JSON, unread here, and a missing argument becomes null.
         // The size test must stay: indexing a const JSON array past its end is undefined
         // behaviour.
         return fromStatus(app.UpdateStreamerSettings(textArg(args, 0), args.size() > 1 ? args[1] : nlohmann::json()));
       }},
      {"GetSettings", [](App& app, const nlohmann::json&) { return success(toJson(app.GetSettings())); }},
      {"UpdateSettings", [](App& app, const nlohmann::json& args) {
         return fromStatus(app.UpdateSettings(args.empty() ? nlohmann::json() : args[0]));
       }},
      {"GetNotifySettings", [](App& app, const nlohmann::json&) { return success(app.GetNotifySettings()); }},
      {"UpdateNotifySettings", [](App& app, const nlohmann::json& args) {
         return fromStatus(app.UpdateNotifySettings(args.empty() ? nlohmann::json() : args[0]));
       }},
      {"SendTestNotification", [](App& app, const nlohmann::json&) { return fromResult(app.SendTestNotification()); }},
      {"OpenDirectory", [](App& app, const nlohmann::json& args) {
         return fromStatus(app.OpenDirectory(textArg(args, 0)));
       }},
      {"OpenStreamerPage", [](App& app, const nlohmann::json& args) {
         return fromStatus(app.OpenStreamerPage(textArg(args, 0)));
       }},
      {"SelectDirectory", [](App& app, const nlohmann::json&) { return fromResult(app.SelectDirectory()); }},
      {"CheckChromeInstalled", [](App& app, const nlohmann::json&) { return success(app.CheckChromeInstalled()); }},
      {"GetAppVersion", [](App& app, const nlohmann::json&) { return success(app.GetAppVersion()); }},
      {"CheckForUpdates", [](App& app, const nlohmann::json&) { return fromResult(app.CheckForUpdates()); }},
      {"OpenDownloadPage", [](App& app, const nlohmann::json&) { return fromStatus(app.OpenDownloadPage()); }},
      {"StartDetection", [](App& app, const nlohmann::json&) { return fromStatus(app.StartDetection()); }},
      {"StopDetection", [](App& app, const nlohmann::json&) { return fromStatus(app.StopDetection()); }},
      {"GetDetectorStatus", [](App& app, const nlohmann::json&) { return success(app.GetDetectorStatus()); }},
      {"RecordNow", [](App& app, const nlohmann::json& args) { return fromStatus(app.RecordNow(textArg(args, 0))); }},
      {"StopRecording", [](App& app, const nlohmann::json& args) {
         return fromStatus(app.StopRecording(textArg(args, 0)));
       }},
      {"GetLogTail", [](App& app, const nlohmann::json& args) {
         constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
         LogTail tail = app.GetLogTail(textArg(args, 0), countArg(args, 1, 0, kNoLimit));
         // Each inner pair starts with text, which makes this list a JSON object, its members in
         // the order written.
         return success({{"file", tail.file}, {"offset", tail.offset}, {"restarted", tail.restarted}, {"lines", tail.lines}});
       }},
      {"GetLastLive", [](App& app, const nlohmann::json&) { return success(app.GetLastLive()); }},
      {"GetProgramClock", [](App& app, const nlohmann::json&) { return success(app.GetProgramClock()); }},
      {"GetDoorStates", [](App& app, const nlohmann::json&) { return success(app.GetDoorStates()); }},
      {"GetFollowFeed", [](App& app, const nlohmann::json&) { return success(app.GetFollowFeed()); }},
      {"GetRecordingInfo", [](App& app, const nlohmann::json& args) {
         auto info = app.GetRecordingInfo(textArg(args, 0));
         // No info is a success with a null result, not a failure, so the caller must test the
         // result itself.
         return success(info ? toJson(*info) : nlohmann::ordered_json(nullptr));
       }},
      {"GetRecordingFiles", [](App& app, const nlohmann::json& args) {
         constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
         return success(app.GetRecordingFiles(countArg(args, 0, 0, kNoLimit), countArg(args, 1, 100, kNoLimit),
                                              filterArg(args, 2)));
       }},
      {"DeleteRecordingFile", [](App& app, const nlohmann::json& args) {
         return fromStatus(app.DeleteRecordingFile(textArg(args, 0)));
       }},
      {"DeleteRecordingFiles", [](App& app, const nlohmann::json& args) {
         // Answers success whatever App returns, with that return value as the result; without
         // arguments App gets an empty list.
         return success(app.DeleteRecordingFiles(textListArg(args, 0)));
       }},
      {"SetRecordingKept", [](App& app, const nlohmann::json& args) {
         return fromStatus(app.SetRecordingKept(textArg(args, 0), flagArg(args, 1)));
       }},
      {"GetChatTimeline", [](App& app, const nlohmann::json& args) {
         return fromResult(app.GetChatTimeline(textArg(args, 0)));
       }},
      {"GetRecordingChat", [](App& app, const nlohmann::json& args) {
         // Read first because the default end depends on it: a start of 30 without an end asks for
         // 30 to 90, and leaving out both gives 0 to 60. An end before the start is passed on as
         // it is.
         const double from = secondsArg(args, 1, 0);
         return fromResult(app.GetRecordingChat(textArg(args, 0), from, secondsArg(args, 2, from + 60),
                                                countArg(args, 3, 1000, 5000)));
       }},
      {"SearchRecordingChat", [](App& app, const nlohmann::json& args) {
         return fromResult(app.SearchRecordingChat(textArg(args, 0), textArg(args, 1), countArg(args, 2, 100, 500)));
       }},
      {"GetRetention", [](App& app, const nlohmann::json&) { return success(app.GetRetention()); }},
      {"GetStorageSettings", [](App& app, const nlohmann::json&) { return success(app.GetStorageSettings()); }},
      {"UpdateStorageSettings", [](App& app, const nlohmann::json& args) {
         return fromStatus(app.UpdateStorageSettings(args.empty() ? nlohmann::json() : args[0]));
       }},
      {"GetBroadcastTimeline", [](App& app, const nlohmann::json& args) {
         // The cap of 60 keeps the value well within int, so the cast loses nothing.
         return success(app.GetBroadcastTimeline(static_cast<int>(countArg(args, 0, 14, 60))));
       }},
      {"GetAllRecordings", [](App& app, const nlohmann::json&) {
         // An object from the start, so that no recordings gives {} and not null.
         auto out = nlohmann::ordered_json::object();
         for (const auto& [id, info] : app.GetAllRecordings()) out[id] = toJson(info);
         return success(std::move(out));
       }},
  };
  return kMethods;
}

// Walks the table and answers from the first entry whose name matches, letter case included. An
// unknown name or a std::exception thrown on the way comes back as a failed answer with a message;
// anything thrown that does not derive from std::exception goes through to the caller.
BridgeAnswer callBridge(App& app, std::string_view method, const nlohmann::json& args) {
  for (const auto& m : bridgeMethods()) {
    if (m.name != method) continue;
    try {
      // Arguments that are not an array, null included, are replaced by an empty one, so the
      // handlers can rely on size and position and treat each argument as missing.
      return m.handler(app, args.is_array() ? args : nlohmann::json::array());
    } catch (const std::exception& e) {
      OLOG("❌ 调用 {} 失败: {}", log::shown(method), log::shown(e.what()));
      return {false, nullptr, e.what()};
    }
  }
  return {false, nullptr, "unknown method: " + std::string(method)};
}

}  // namespace ombrix
