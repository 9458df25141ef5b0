#include "core/media/ffmpeg_run.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "platform/process.h"

namespace ombrix {

namespace {

// Copies the child's error output to ours and keeps its last kErrorOutputKept bytes.
void teeErrorOutput(const platform::PipeEnd& from, std::string& kept, std::size_t& total) {
  char buffer[4096];
  for (;;) {
    auto n = from.readSome(buffer, sizeof buffer);
    if (!n.ok() || n.value() == 0) return;
    std::fwrite(buffer, 1, n.value(), stderr);
    std::fflush(stderr);
    total += n.value();
    kept.append(buffer, n.value());
    if (kept.size() > 2 * kErrorOutputKept) kept.erase(0, kept.size() - kErrorOutputKept);
  }
}

// Ends the collector whatever happens: the child is killed (a no-op once it has been
// reaped) so that its error pipe closes, then the collector is joined.
class CollectorGuard {
 public:
  CollectorGuard(platform::ChildProcess& child, std::thread& collector)
      : child_(child), collector_(collector) {}
  ~CollectorGuard() {
    if (!child_.exitStatus()) child_.kill();
    if (collector_.joinable()) collector_.join();
  }
  CollectorGuard(const CollectorGuard&) = delete;
  CollectorGuard& operator=(const CollectorGuard&) = delete;

 private:
  platform::ChildProcess& child_;
  std::thread& collector_;
};

// Waits for the child; once `stop` is cancelled, for at most `grace` more, then kills it.
// A child that has not taken the "q" halfway through the grace is waiting in a read for
// a stream that has stopped (a broadcast that ended): it gets two interrupts, where the
// system has them, apart so that they are not merged into one. ffmpeg takes the first as
// "finish" and the second as "break off the read" (more than three make it exit without
// finishing). Not sooner: one still opening a slow input would give up before its first
// write, and an interrupt that comes before ffmpeg set up its handling ends it as a plain
// signal would. With less than 2 s of grace, none. True when it had to be killed.
bool waitWithGrace(platform::ChildProcess& child, const utils::CancelToken& stop,
                   std::chrono::milliseconds grace) {
  constexpr std::chrono::milliseconds kLook{200};
  constexpr std::chrono::milliseconds kLeastGraceForInterrupts{2000};
  const int interruptsWanted = grace >= kLeastGraceForInterrupts ? 2 : 0;
  std::optional<std::chrono::steady_clock::time_point> killAt;
  std::chrono::steady_clock::time_point interruptAt;
  int interrupts = 0;
  bool killed = false;
  while (!child.waitForExit(kLook)) {
    if (!stop.isCancelled()) continue;
    const auto now = std::chrono::steady_clock::now();
    if (!killAt) {
      killAt = now + grace;
      interruptAt = now + grace / 2;
    }
    if (interrupts < interruptsWanted && now >= interruptAt) {
      child.requestStop();
      ++interrupts;
      interruptAt = now;  // the next at the next look
    }
    if (now >= *killAt) {
      child.kill();
      killed = true;
    }
  }
  return killed;
}

}  // namespace

FfmpegRun runFfmpeg(const std::string& program, const std::vector<std::string>& args,
                    const FfmpegControl& control) {
  FfmpegRun run;
  if (control.cancel.isCancelled() || control.stop.isCancelled()) {
    run.error = "cancelled before start";
    return run;
  }
  platform::SpawnOptions options;
  options.argv.push_back(program);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.stdinPipe = true;
  options.stdoutTo = platform::Output::kInherit;
  options.stderrTo = platform::Output::kPipe;
  options.niceness = control.niceness;
  auto spawned = platform::ChildProcess::spawn(options);
  if (!spawned.ok()) {
    run.error = spawned.error().message();
    return run;
  }
  run.started = true;
  platform::ChildProcess& child = spawned.value();
  platform::PipeEnd errorPipe = child.takeStderr();
  const platform::PipeEnd input = child.takeStdin();

  std::string kept;
  std::size_t total = 0;
  std::thread collector;
  {
    CollectorGuard guard(child, collector);
    collector = std::thread([&] { teeErrorOutput(errorPipe, kept, total); });
    std::atomic<bool> cancelled{false};
    // Runs at once when the token was cancelled between the check above and here. The
    // callback may run on the canceller's thread, which can hold the detector's lock:
    // kill() takes only the child's own.
    utils::CancelRegistration killOnCancel = control.cancel.onCancel([&child, &cancelled] {
      cancelled = true;
      child.kill();
    });
    // One byte into an empty pipe never blocks: safe on a canceller that holds locks.
    // Every ffmpeg of a Stop is asked at once, on the canceller's thread, and each
    // recording waits for its own. A child that has gone makes it an error, ignored.
    // ffmpeg reads the "q" only between packets: see waitWithGrace for one that waits.
    utils::CancelRegistration askOnStop = control.stop.onCancel([&input] { (void)input.writeAll("q"); });
    const bool killedAfterGrace = waitWithGrace(child, control.stop, control.grace);
    platform::ExitStatus status = child.wait();
    askOnStop.reset();
    killOnCancel.reset();
    run.success = status.success();
    if (!run.success) run.error = status.describe();
    run.killed = killedAfterGrace || cancelled.load();
    run.stoppedOnRequest = control.stop.isCancelled() && !run.killed && status.exitCode.has_value();
  }
  if (kept.size() > kErrorOutputKept) kept.erase(0, kept.size() - kErrorOutputKept);
  // ffmpeg for Windows ends its lines with CR LF: the log and the card show one kind.
  std::erase(kept, '\r');
  run.errorOutput = std::move(kept);
  run.errorBytes = total;
  return run;
}

}  // namespace ombrix
