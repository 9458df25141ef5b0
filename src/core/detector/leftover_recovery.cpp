// At start: what an earlier run that was killed left in the save root, made whole.
#include <filesystem>

#include "core/config/config.h"
#include "core/detector/detector.h"
#include "core/detector/recording_leftovers.h"
#include "core/log/logger.h"
#include "core/media/remux.h"
#include "core/naming/record_naming.h"
#include "core/recordings/recording_folders.h"
#include "core/recordings/streamer_folders.h"
#include "platform/utf8_path.h"

namespace ombrix {

void Detector::recoverLeftovers() {
  // The recordings tab and the timeline read these before any detection starts.
  std::call_once(broadcastsLoaded_, [this] { broadcasts_.load(); });
  library_.load();
  rewrites_.submit([this, options = remuxOptions(true)](const utils::CancelToken& closing) {
    const std::string saveRoot = recordSaveRoot(host_.settings());
    // With the setting off, an MP4 or FLV name over a transport stream is what the user
    // asked for.
    const bool remux = config::current()->recording.remux;
    // Every save folder: a run killed before the save path changed left its files in
    // the earlier one.
    for (std::string folder : library_.folders(saveRoot)) {
      // The save path as the recorder spells it, so that the outputs it holds compare.
      if (folder == recordings::normalFolder(saveRoot)) folder = saveRoot;
      for (const Leftover& leftover : findLeftovers(folder, startedAt_)) {
        if (closing.isCancelled()) return;
        // Not deleted while it is rewritten: the rewrite would bring it back.
        const RewriteClaims::Claim claim = rewriteClaims_->claim(leftover.path);
        // Looked at again: a recording of this run may have taken the name meanwhile.
        if (!stillLeftOver(leftover, startedAt_)) continue;
        if (leftover.kind == Leftover::Kind::kRewriteTemp) {
          std::error_code ec;
          std::filesystem::remove(platform::utf8Path(leftover.path), ec);
          if (ec) {
            OLOG("⚠️ 无法删除上次中断的转换临时文件: {} ({})", leftover.path, ec.message());
          } else {
            OLOG("🧹 已删除上次中断的转换临时文件: {}", leftover.path);
          }
        } else if (remux) {
          (void)remuxRecording(options, leftover.path, leftover.format, closing);
        }
      }
    }
    // The index may have been lost or be older than the files: what it lacks is measured.
    library_.measureUnknown(saveRoot, recordings::streamerFolders(host_.streamers()), options.ffprobePath, closing);
  });
}

}  // namespace ombrix
