/*
 * Turns dialog requests into GTK dialogs and brings the user's answer back as a return value. Each
 * public method reads the options into a spec on the calling thread, then waits in
 * awaitOnMainThread while a lambda builds and shows the dialog on the main thread. Showing returns
 * at once: a small heap object carries the done callback to the response handler, which deletes
 * that object and calls done as its last step. The value passed after the lambda, nullopt or
 * false, is the one that reads as cancelled.
 */
#include "host/linux/dialogs.h"

#include "host/linux/dialog_options.h"
#include "host/linux/main_thread.h"

namespace kelvane::host::gtk {
namespace {

using Paths = std::optional<std::vector<std::string>>;

// One per file dialog, made in showFileDialog and deleted by onFileResponse. It keeps the
// reference that creating the native dialog returned, which releaseLater gives up.
struct FileDialogRun {
  GtkFileChooserNative* dialog;
  std::function<void(Paths)> done;
};

gboolean releaseLater(gpointer object) {
  g_object_unref(object);
  return G_SOURCE_REMOVE;
}

void onFileResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<FileDialogRun*>(data);
  Paths picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = names; item; item = item->next) {
      if (item->data) paths.emplace_back(static_cast<char*>(item->data));
    }
    g_slist_free_full(names, g_free);
    // A pick without a local path (a remote location) is no pick at all.
    if (!paths.empty()) picked = std::move(paths);
  }
  // The callback lives inside run, so it is moved out before run is deleted.
  auto done = std::move(run->done);
  // The dialog is released once its own signal handler has returned.
  g_idle_add(releaseLater, run->dialog);
  delete run;
  done(std::move(picked));
}

void showFileDialog(const FileDialogSpec& spec, GtkWindow* parent, std::function<void(Paths)> done) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = "Open";
  if (spec.action == FileDialogSpec::Action::OpenFolder) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    title = "Select Folder";
  } else if (spec.action == FileDialogSpec::Action::Save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    title = "Save";
  }
  if (!spec.title.empty()) title = spec.title.c_str();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // The multiple option counts only when opening files; a folder or save picker stays single.
  gtk_file_chooser_set_select_multiple(chooser, spec.multiple && action == GTK_FILE_CHOOSER_ACTION_OPEN);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

  std::string folder = spec.folder;
  std::string name = spec.fileName;
  // With folder "/home/till" and name "Documents", the joined "/home/till/Documents" is tested on
  // disk; if it is a folder, the picker starts inside it and preselects nothing. The root is
  // joined separately so that "/" and "srv" give "/srv" and not "//srv".
  if (action == GTK_FILE_CHOOSER_ACTION_OPEN && !name.empty()) {
    // defaultPath may name a folder without a trailing slash.
    std::string whole = folder.empty() ? name : (folder == "/" ? "/" + name : folder + "/" + name);
    if (g_file_test(whole.c_str(), G_FILE_TEST_IS_DIR)) {
      folder = whole;
      name.clear();
    }
  }
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  if (!name.empty()) {
    // A save name need not exist yet, so it is set as plain text, whereas preselecting needs the
    // full path of a file. Without a folder there is no full path, and the name is dropped.
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_current_name(chooser, name.c_str());
    } else if (!folder.empty()) {
      std::string whole = folder == "/" ? "/" + name : folder + "/" + name;
      gtk_file_chooser_select_filename(chooser, whole.c_str());
    }
  }
  for (const FileFilterSpec& filterSpec : spec.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filterSpec.name.c_str());
    for (const std::string& pattern : filterSpec.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }

  auto* run = new FileDialogRun{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(onFileResponse), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct MessageRun {
  std::function<void(bool)> done;
};

void onMessageResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<MessageRun*>(data);
  auto done = std::move(run->done);
  delete run;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Closing the box without a button gives a response outside these three and so counts as false.
  done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_YES);
}

void showMessageDialog(const MessageDialogSpec& spec, bool withCancel, GtkWindow* parent,
                       std::function<void(bool)> done) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (spec.kind == MessageDialogSpec::Kind::Warning) type = GTK_MESSAGE_WARNING;
  if (spec.kind == MessageDialogSpec::Kind::Error) type = GTK_MESSAGE_ERROR;
  // A plain confirm gets the question icon, while a warning or error keeps its own.
  if (withCancel && spec.kind == MessageDialogSpec::Kind::Info) type = GTK_MESSAGE_QUESTION;
  // The message goes in through "%s" because GTK reads this argument as a printf format, and a
  // percent sign in the text would otherwise be taken as part of one.
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", spec.message.c_str());
  if (!spec.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
  if (withCancel) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), spec.cancelLabel.empty() ? "_Cancel" : spec.cancelLabel.c_str(),
                          GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), spec.okLabel.empty() ? "_OK" : spec.okLabel.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  auto* run = new MessageRun{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(onMessageResponse), run);
  gtk_widget_show(dialog);
}

}  // namespace

std::optional<std::vector<std::string>> GtkDialogs::open(const nlohmann::json& options) {
  FileDialogSpec spec = openDialogSpec(options);
  // The lambda runs on the main thread, so it takes copies of spec and parent_ and asks for the
  // window only there.
  auto parent = parent_;
  return awaitOnMainThread<Paths>(
      [spec, parent](std::function<void(Paths)> done) { showFileDialog(spec, parent(), std::move(done)); },
      std::nullopt);
}

std::optional<std::string> GtkDialogs::save(const nlohmann::json& options) {
  FileDialogSpec spec = saveDialogSpec(options);
  auto parent = parent_;
  Paths picked = awaitOnMainThread<Paths>(
      [spec, parent](std::function<void(Paths)> done) { showFileDialog(spec, parent(), std::move(done)); },
      std::nullopt);
  if (!picked || picked->empty()) return std::nullopt;
  return picked->front();
}

void GtkDialogs::message(const nlohmann::json& options) {
  MessageDialogSpec spec = messageDialogSpec(options);
  auto parent = parent_;
  // The bool is dropped; waiting for it keeps the caller here until the box is answered.
  awaitOnMainThread<bool>(
      [spec, parent](std::function<void(bool)> done) { showMessageDialog(spec, false, parent(), std::move(done)); },
      false);
}

bool GtkDialogs::confirm(const nlohmann::json& options) {
  MessageDialogSpec spec = messageDialogSpec(options);
  auto parent = parent_;
  return awaitOnMainThread<bool>(
      [spec, parent](std::function<void(bool)> done) { showMessageDialog(spec, true, parent(), std::move(done)); },
      false);
}

}  // namespace kelvane::host::gtk
