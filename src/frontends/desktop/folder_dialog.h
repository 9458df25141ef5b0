#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "frontends/desktop/completion.h"

typedef struct _GtkWindow GtkWindow;

namespace ombrix::desktop {

// Main thread: shows a modal folder chooser over `parent` titled `title`, opened in
// `startFolder` (when not empty), and returns at once. `done` gets the chosen folder,
// or empty text when the user cancels or the dialog goes away with its parent.
void showFolderDialog(GtkWindow* parent, const std::string& title, const std::string& startFolder,
                      std::shared_ptr<Completion<Result<std::string>>> done);

}  // namespace ombrix::desktop
