#include "shell/folder_dialog.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "shell/gobject_ptr.h"
#include "shell/ui_thread.h"

namespace glimra {
namespace {

struct Pending {
  std::promise<std::optional<std::string>> answer;
  GObjectPtr<GtkFileChooserNative> dialog;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Null when the choice is not a local path.
    GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (name) {
      GCharPtr text(g_utf8_make_valid(name.get(), -1));  // U+FFFD for what is not UTF-8
      path = text.get();
    }
  }
  gtk_native_dialog_destroy(dialog);
  // Drop our reference once this signal emission is over.
  g_idle_add(
      [](gpointer d) -> gboolean {
        g_object_unref(d);
        return G_SOURCE_REMOVE;
      },
      pending->dialog.release());
  pending->answer.set_value(std::move(path));
}

}  // namespace

std::optional<std::string> choose_folder_from_worker() {
  auto pending = std::make_unique<Pending>();
  auto answer = pending->answer.get_future();
  run_on_ui_thread([p = pending.release()] {
    p->dialog.reset(gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(p->dialog.get());
    // GTK's own dialog otherwise opens on "Recent", where Select stays
    // disabled until the user navigates somewhere.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(p->dialog.get()), TRUE);
    g_signal_connect(p->dialog.get(), "response", G_CALLBACK(on_response), p);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(p->dialog.get()));
  });
  return answer.get();
}

}  // namespace glimra
