#pragma once

#include <string>

#include "core/error.h"
#include "platform/folder_lock.h"

namespace ombrix {

// The data folder of the working directory belongs to one program at a time: the window
// and serve hold it for their whole run, so two of them never hand out the same IDs or
// save over each other. Once held, the temporary files that a save cut short (a kill
// during a save) are removed. The commands that save nothing (resolve, probe) do not
// take it. An error, saying what to do, when another program holds the folder.
[[nodiscard]] Result<platform::FolderLock> claimDataFolder();

// Removes what an interrupted atomic save leaves in `folder` (".NAME.tmpDIGITS" files);
// only the folder's holder may call it. The count removed.
std::size_t removeStaleSaveFiles(const std::string& folder);

}  // namespace ombrix
