#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/detector/feed_match.h"
#include "core/service/douyin/doors/follow_feed.h"
#include "core/utils/cancel_token.h"

namespace ombrix {

// What the follow feed tells the watch workers, and the page: which watched streamers
// it has shown (those it covers), who went live or off in it since, and how the feed
// itself fares. Shared by the feed's loop and the workers. Any thread.
class FeedCoverage {
 public:
  using Clock = std::chrono::steady_clock;

  enum class State {
    kOff,        // follow_feed_interval is 0
    kNoLogin,    // douyin_cookie holds no login
    kWorking,    // the last round read
    kLoggedOut,  // the feed answered 20003: the login has expired
    kFailing,    // the last round gave nothing we read
  };

  // A streamer still live in the feed while it is not recorded is pointed out again
  // after this long (its recording may not have started).
  static constexpr std::chrono::seconds kPointOutAgain{60};

  // Whom the feed has shown is kept in `file` ({"shown": [ids]}), written whole through
  // a temporary file when it grows, so that a restart does not lose the coverage.
  explicit FeedCoverage(std::string file);
  // Reads the file, keeping only the ids in `watched`; a missing or unreadable file
  // gives none.
  void load(const std::vector<std::string>& watched);

  // The workers' side. A check learned who the streamer is (any of these may be empty).
  void learn(const std::string& id, const std::string& secUid, const std::string& roomId,
             const std::string& webRid);
  // `keys` with what the checks learned of the streamer added.
  [[nodiscard]] StreamerKeys withLearned(StreamerKeys keys) const;
  void noteRecording(const std::string& id, bool recording);
  // Whether the feed watches over the streamer: it reads, and has shown them.
  [[nodiscard]] bool covers(const std::string& id) const;
  // What the feed pointed out about the streamer since its last check: the entry while
  // live (live false: it has left the feed). Taken once.
  [[nodiscard]] std::optional<douyin::FeedEntry> takeNews(const std::string& id);
  // A token for the worker's waits, a child of `parent`, cancelled when the feed has
  // news of the streamer (replaces the one before).
  [[nodiscard]] utils::CancelToken waitToken(const std::string& id, const utils::CancelToken& parent);

  // The feed loop's side: a round that read, with the watched streamers it named (by
  // id, each with its entry); returns the ids it pointed out to their workers.
  std::vector<std::string> noteRound(const std::map<std::string, douyin::FeedEntry>& named,
                                     std::chrono::system_clock::time_point at);
  // The feed's state now; true when it changed.
  bool noteState(State state, const std::string& why = {});

  // For the page: {"enabled", "state", "lastAnswer" (Unix seconds, 0: never), "why",
  // "covered": [ids], "neverShown": [ids]} over the `watched` ids.
  [[nodiscard]] nlohmann::ordered_json status(const std::vector<std::string>& watched) const;
  [[nodiscard]] State state() const;

 private:
  struct Learned {
    std::string secUid;
    std::string roomId;
    std::string webRid;
  };

  void pointOutLocked(const std::string& id, douyin::FeedEntry entry, Clock::time_point now);
  void saveLocked() const;

  const std::string file_;

  mutable std::mutex mutex_;  // guards what follows, and orders the writes of the file
  State state_ = State::kOff;
  std::string why_;
  std::optional<std::chrono::system_clock::time_point> lastAnswer_;
  std::set<std::string> shown_;                      // ever shown by the feed
  std::map<std::string, douyin::FeedEntry> liveNow_;  // live in the last round
  std::map<std::string, Clock::time_point> pointedOutAt_;
  std::map<std::string, douyin::FeedEntry> news_;
  std::map<std::string, utils::CancelToken> waits_;
  std::set<std::string> recording_;
  std::map<std::string, Learned> learned_;
};

// The state's name for the page: "off", "no_login", "working", "logged_out", "failing".
[[nodiscard]] const char* feedStateName(FeedCoverage::State state);

}  // namespace ombrix
