#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ombrix::utils {

class CancelRegistration;

// Why a token stopped.
enum class CancelReason {
  kNone,       // still running
  kCancelled,  // cancel() on it or on an ancestor
  kDeadline,   // its time limit (or an ancestor's) has passed
};

// A cancellation token shared by the work it governs. Copies share one state, so
// cancel() on any copy is seen by all. Every method may be called from any thread.
//
// Tokens form a tree: cancelling a token cancels its children (and theirs), never its
// parent. A child may carry a time limit; the limit of a token is the earliest limit on
// its path to the root.
//
// Callbacks run when the token is cancelled, not when its time limit passes: nothing
// watches the clock on the token's behalf (that would need a thread per token). Work
// that blocks must therefore bound its wait by deadline() and wake on the callback.
class CancelToken {
 public:
  using Clock = std::chrono::steady_clock;

  // A new root token: cancelled only by cancel(), no time limit.
  CancelToken();

  [[nodiscard]] CancelToken child() const;
  [[nodiscard]] CancelToken childWithDeadline(Clock::time_point deadline) const;
  [[nodiscard]] CancelToken childWithTimeout(Clock::duration timeout) const;

  // Cancels this token and its descendants. A second call does nothing. Callbacks run
  // on the calling thread before cancel() returns, so they must not take locks that
  // the caller holds.
  void cancel() const;

  // True once cancelled or past the time limit.
  [[nodiscard]] bool isCancelled() const { return reason() != CancelReason::kNone; }
  [[nodiscard]] CancelReason reason() const;

  // The earliest time limit on the path to the root, if any.
  [[nodiscard]] std::optional<Clock::time_point> deadline() const;

  // Sleeps for `duration`, or less when the token is cancelled or its time limit comes
  // first. Returns true when it ended because of cancellation or the time limit.
  [[nodiscard]] bool waitFor(Clock::duration duration) const;

  // Runs `callback` once when the token is cancelled (at once, on this thread, when it
  // already is). Destroying the registration unregisters the callback and, when the
  // callback is running on another thread, waits until it has returned, so whatever the
  // callback uses may be destroyed right after.
  [[nodiscard]] CancelRegistration onCancel(std::function<void()> callback) const;

 private:
  struct State;
  explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
  [[nodiscard]] CancelToken makeChild(std::optional<Clock::time_point> deadline) const;

  std::shared_ptr<State> state_;

  friend class CancelRegistration;
};

// Keeps a callback registered with a token; see CancelToken::onCancel.
class CancelRegistration {
 public:
  CancelRegistration() = default;
  CancelRegistration(CancelRegistration&& other) noexcept;
  CancelRegistration& operator=(CancelRegistration&& other) noexcept;
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  ~CancelRegistration();

  // Unregisters now (what the destructor does).
  void reset();

 private:
  CancelRegistration(std::shared_ptr<CancelToken::State> state, std::uint64_t id)
      : state_(std::move(state)), id_(id) {}

  std::shared_ptr<CancelToken::State> state_;
  std::uint64_t id_ = 0;

  friend class CancelToken;
};

}  // namespace ombrix::utils
