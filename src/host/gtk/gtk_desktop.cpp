// Native dialogs and the default browser.
#include "host/gtk/gtk_desktop.hpp"

#include <gtk/gtk.h>

#include "host/gtk/gtk_windows.hpp"

namespace kelvane::host::gtk {
namespace {

// Shared by the dialog's two signal handlers, so that `done` runs once whichever fires first. The
// "destroy" connection owns it and deletes it when its closure goes.
struct DialogState {
  std::function<void(Result<bool>)> done;
  bool answered = false;
  void answer(bool confirmed) {
    // An OK click answers true, then destroying the dialog emits "destroy", whose answer(false)
    // stops here. The flag is set before `done` runs, so a callback that closes the dialog cannot
    // answer twice.
    if (answered) return;
    answered = true;
    done(confirmed);
  }
};

const char* label_or(const std::string& label, const char* fallback) {
  return label.empty() ? fallback : label.c_str();
}

} // namespace

// Returns while the dialog is still open; the answer reaches `done` later from the main loop.
// Without a window for `parent_label` the dialog is shown with no parent.
void GtkDialogs::show(std::string_view parent_label, DialogRequest request, std::function<void(Result<bool>)> done) {
  GtkWidget* parent = m_windows.native_window(parent_label);
  GtkMessageType type = request.kind == "warning" ? GTK_MESSAGE_WARNING
                        : request.kind == "error" ? GTK_MESSAGE_ERROR
                                                  : GTK_MESSAGE_INFO;
  // Only the info icon gives way to the question mark: "info" with yes_no shows a question, while
  // "warning" with yes_no stays a warning.
  if (request.buttons != DialogRequest::Buttons::ok && type == GTK_MESSAGE_INFO) type = GTK_MESSAGE_QUESTION;
  // The message goes through "%s" because this parameter is a printf format: a text such as "100%"
  // must not be read as one.
  GtkWidget* dialog = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr,
                                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  switch (request.buttons) {
    case DialogRequest::Buttons::ok:
      gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(request.ok_label, "_OK"), GTK_RESPONSE_OK);
      break;
    case DialogRequest::Buttons::ok_cancel:
      gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(request.cancel_label, "_Cancel"), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(request.ok_label, "_OK"), GTK_RESPONSE_OK);
      break;
    case DialogRequest::Buttons::yes_no:
      gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(request.cancel_label, "_No"), GTK_RESPONSE_NO);
      gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(request.ok_label, "_Yes"), GTK_RESPONSE_YES);
      break;
  }
  auto* state = new DialogState{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     // Any other response counts as a refusal, including the one GTK sends when
                     // the window is closed by its title bar.
                     static_cast<DialogState*>(data)->answer(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                     // Must follow the answer: destroying the dialog drops its handlers and with
                     // them the state.
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   state);
  // Closed without an answer (or with its parent): that is a "no".
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          static_cast<DialogState*>(data)->answer(false);
                        }),
                        state, +[](gpointer data, GClosure*) { delete static_cast<DialogState*>(data); },
                        GConnectFlags(0));
  gtk_widget_show(dialog);
}

// Success means that a handler was launched, not that the page has loaded.
Result<void> GtkOpener::open(const std::string& url) {
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    return fail("Failed to open URL: " + std::string(error ? error->message : "no handler"));
  }
  return {};
}

} // namespace kelvane::host::gtk
