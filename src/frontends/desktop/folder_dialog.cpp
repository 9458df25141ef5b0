/*
 * Shows the folder chooser without blocking and reports the outcome through a shared Completion.
 * The "response" handler delivers the choice and destroys the dialog; the "destroy" handler
 * delivers empty text when no response came first. Each handler owns its own heap-allocated
 * shared_ptr, so the Completion lives as long as either connection does.
 */
#include "frontends/desktop/folder_dialog.h"

#include <gtk/gtk.h>

#include "frontends/desktop/gobject_ptr.h"

namespace ombrix::desktop {

namespace {

using FolderCompletion = Completion<Result<std::string>>;

// The answer is set before the dialog is destroyed, because destroying it runs onDestroy, which
// sets empty text.
void onResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto& done = *static_cast<std::shared_ptr<FolderCompletion>*>(data);
  std::string folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    // GTK returns null when the selection has no local path; the folder then stays empty, the same
    // as a cancel.
    if (name) folder = name.get();
  }
  done->set(folder);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Destroyed without an answer (its parent window closed): treated as cancelled.
void onDestroy(GtkWidget*, gpointer data) {
  (*static_cast<std::shared_ptr<FolderCompletion>*>(data))->set(std::string());
}

// GLib calls this when a handler's closure is released, so the copy is freed whether or not the
// signal ever fired.
void releaseCompletion(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<FolderCompletion>*>(data);
}

}  // namespace

void showFolderDialog(GtkWindow* parent, const std::string& title, const std::string& startFolder,
                      std::shared_ptr<FolderCompletion> done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消", GTK_RESPONSE_CANCEL,
      "选择", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  if (!startFolder.empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), startFolder.c_str());
  }
  g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse),
                        new std::shared_ptr<FolderCompletion>(done), releaseCompletion,
                        GConnectFlags(0));
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(onDestroy),
                        new std::shared_ptr<FolderCompletion>(std::move(done)), releaseCompletion,
                        GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace ombrix::desktop
