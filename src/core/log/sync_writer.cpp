/*
 * Syncs only after a write that reported no error, then returns the count.
 */
#include "core/log/sync_writer.h"

namespace ombrix::log {

std::size_t SyncWriter::Write(std::string_view bytes, Status& error) {
  std::size_t n = file_.write(bytes, error);
  if (!error) (void)file_.sync();
  return n;
}

}  // namespace ombrix::log
