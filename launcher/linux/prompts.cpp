// Linux only: what the user is asked in the window. A page's request for notifications, the location, the
// camera or the microphone gets a prompt naming the page's origin and what it asks for; the answer holds for
// that origin and permission for the rest of the run. Other requests get the engine's own answer (no).
#include "../addresses.h"
#include "../texts.h"
#include "browser.h"

namespace lumenfold {

namespace {

struct Question {
  std::function<void(bool)> answer;
  bool answered = false;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* question = static_cast<Question*>(data);
  question->answered = true;
  question->answer(response == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog that goes without an answer (its window closed first) counts as no.
void on_dialog_destroyed(GtkWidget*, gpointer data) {
  auto* question = static_cast<Question*>(data);
  if (!question->answered) question->answer(false);
  delete question;
}

// What request asks for, in the words of the prompt; null for a request the launcher leaves to the engine.
const char* what_is_asked(const WebKitApi& webkit, WebKitPermissionRequest* request) {
  const auto is = [request](GType type) { return G_TYPE_CHECK_INSTANCE_TYPE(request, type); };
  if (is(webkit.webkit_notification_permission_request_get_type())) return kBrowserTexts.notifications;
  if (is(webkit.webkit_geolocation_permission_request_get_type())) return kBrowserTexts.location;
  if (is(webkit.webkit_user_media_permission_request_get_type())) {
    auto* media = reinterpret_cast<WebKitUserMediaPermissionRequest*>(request);
    const bool audio = webkit.webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit.webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return kBrowserTexts.camera_and_microphone;
    if (video) return kBrowserTexts.camera;
    if (audio) return kBrowserTexts.microphone;
  }
  return nullptr;
}

gboolean on_permission_request(GtkWidget* view, WebKitPermissionRequest* request, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  Browser& browser = app->browser;
  const WebKitApi& webkit = browser.webkit;
  const char* asked = what_is_asked(webkit, request);
  if (!asked) return FALSE;
  const char* page = webkit.webkit_web_view_get_uri(reinterpret_cast<WebKitWebView*>(view));
  const std::string origin = origin_of(page ? page : "");
  const std::string key = origin + " " + asked;
  const auto known = browser.permission_answers.find(key);
  if (known != browser.permission_answers.end()) {
    (known->second ? webkit.webkit_permission_request_allow : webkit.webkit_permission_request_deny)(request);
    return TRUE;
  }
  g_object_ref(request);
  gchar* question = g_strdup_printf(kBrowserTexts.permission_question, origin.c_str(), asked);
  Browser* session = &browser;
  ask(GTK_WINDOW(app->window), question, kBrowserTexts.deny, kBrowserTexts.allow,
      [session, &webkit, request, key](bool allowed) {
        session->permission_answers[key] = allowed;
        (allowed ? webkit.webkit_permission_request_allow : webkit.webkit_permission_request_deny)(request);
        g_object_unref(request);
      });
  g_free(question);
  return TRUE;
}

}  // namespace

void watch_permissions(AppWindow& app) {
  g_signal_connect(app.view, "permission-request", G_CALLBACK(on_permission_request), &app);
}

void ask(GtkWindow* parent, const std::string& question, const char* no, const char* yes,
         std::function<void(bool)> answer) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
  gtk_dialog_add_button(GTK_DIALOG(dialog), no, GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), yes, GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  auto* pending = new Question{std::move(answer)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroyed), pending);
  gtk_widget_show_all(dialog);
}

}  // namespace lumenfold
