#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/service/douyin/doors/door.h"

namespace ombrix::douyin {

// What the program has learned of each door, shared by every check: a door that gave an
// answer of a shape we do not read is skipped for 10 minutes, and for twice as long each
// time it is still broken when tried again, at most 6 hours; the first answer that
// reads ends that. A door whose plain requests are refused but whose signed ones (made
// from inside a live-room page) answer keeps to the signed form, trying the plain one
// again every hour. Every change is one log line. Any thread.
class DoorHealth {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  static constexpr std::chrono::minutes kFirstSkip{10};
  static constexpr std::chrono::hours kLongestSkip{6};
  static constexpr std::chrono::hours kPlainRetry{1};

  explicit DoorHealth(Now now = Clock::now);

  // Whether the door is broken and its skip has not run out.
  [[nodiscard]] bool skipped(Door door) const;
  // Whether the door's next request goes in the signed form.
  [[nodiscard]] bool wantsSigned(Door door) const;

  // The door answered (`signedForm`: through the signed form).
  void noteWorks(Door door, bool signedForm);
  // The door's answer was of a shape we do not read (`why` for the log).
  void noteBroken(Door door, const std::string& why);

  // For the settings page: each door that was ever asked, in door order.
  struct State {
    Door door;
    bool broken = false;
    bool signedForm = false;                     // answers only when signed
    std::chrono::system_clock::time_point since;  // of the current state
    Clock::time_point skippedUntil{};             // while broken
  };
  [[nodiscard]] std::vector<State> states() const;

 private:
  struct Entry {
    bool broken = false;
    bool signedForm = false;
    Clock::time_point signedSince{};  // when the plain form was last given up
    std::chrono::milliseconds skip{0};
    Clock::time_point skippedUntil{};
    std::chrono::system_clock::time_point since{};
  };

  Now now_;
  mutable std::mutex mutex_;  // guards entries_
  std::map<Door, Entry> entries_;
};

}  // namespace ombrix::douyin
