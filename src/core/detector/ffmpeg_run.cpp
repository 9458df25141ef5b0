#include "core/detector/ffmpeg_run.h"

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
platform::ExitStatus waitWithGrace(platform::ChildProcess& child, const utils::CancelToken& stop,
                                   std::chrono::milliseconds grace) {
  constexpr std::chrono::milliseconds kLook{200};
  std::optional<std::chrono::steady_clock::time_point> killAt;
  while (!child.waitForExit(kLook)) {
    if (!stop.isCancelled()) continue;
    const auto now = std::chrono::steady_clock::now();
    if (!killAt) killAt = now + grace;
    if (now >= *killAt) child.kill();
  }
  return child.wait();
}

}  // namespace

FfmpegRun runFfmpeg(const std::string& program, const std::vector<std::string>& args,
                    const utils::CancelToken& cancel, const utils::CancelToken& stop,
                    std::chrono::milliseconds grace) {
  FfmpegRun run;
  if (cancel.isCancelled()) {
    run.error = "cancelled before start";
    return run;
  }
  platform::SpawnOptions options;
  options.argv.push_back(program);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.stdoutTo = platform::Output::kInherit;
  options.stderrTo = platform::Output::kPipe;
  auto spawned = platform::ChildProcess::spawn(options);
  if (!spawned.ok()) {
    run.error = spawned.error().message();
    return run;
  }
  run.started = true;
  platform::ChildProcess& child = spawned.value();
  platform::PipeEnd errorPipe = child.takeStderr();

  std::string kept;
  std::size_t total = 0;
  std::thread collector;
  {
    CollectorGuard guard(child, collector);
    collector = std::thread([&] { teeErrorOutput(errorPipe, kept, total); });
    // Runs at once when the token was cancelled between the check above and here. The
    // callback may run on the canceller's thread, which can hold the detector's lock:
    // kill() takes only the child's own.
    utils::CancelRegistration killOnCancel = cancel.onCancel([&child] { child.kill(); });
    // The signal only: the stop's owner may hold locks of its own.
    utils::CancelRegistration askOnStop = stop.onCancel([&child] { child.requestStop(); });
    platform::ExitStatus status = waitWithGrace(child, stop, grace);
    askOnStop.reset();
    killOnCancel.reset();
    run.success = status.success();
    if (!run.success) run.error = status.describe();
    run.stoppedOnRequest = stop.isCancelled() && status.exitCode.has_value();
  }
  if (kept.size() > kErrorOutputKept) kept.erase(0, kept.size() - kErrorOutputKept);
  run.errorOutput = std::move(kept);
  run.errorBytes = total;
  return run;
}

}  // namespace ombrix
