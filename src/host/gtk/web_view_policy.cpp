// Downloads a page starts (the code panel's "Download"): into the download folder, never over
// an existing file. A dialog would stop the user in the middle of a live call; the folder is
// where every browser puts a download without asking.
#include "host/gtk/web_view_policy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace kelvane::host::gtk {
namespace {

// The page's own objects; a link to one is only ever followed to save it.
constexpr std::string_view own_blob = "blob:kelvane://localhost/";

constexpr const char* path_key = "kelvane-download-path";
constexpr const char* failed_key = "kelvane-download-failed";

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !std::string_view(uri).starts_with(own_blob)) return FALSE; // the view's own guard decides
  webkit_policy_decision_download(decision);
  return TRUE;
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto& log = *static_cast<Log*>(data);
  auto file = reserve_download_file(download_folder(), suggested ? suggested : "");
  if (!file) {
    log.warn("download cancelled: no file could be created in " + download_folder().string());
    webkit_download_cancel(download);
    return TRUE;
  }
  g_object_set_data_full(G_OBJECT(download), path_key, g_strdup(file->c_str()), g_free);
  // The reserved file is ours to fill.
  webkit_download_set_allow_overwrite(download, TRUE);
  g_autoptr(GError) error = nullptr;
  g_autofree char* uri = g_filename_to_uri(file->c_str(), nullptr, &error);
  if (!uri) {
    log.warn(std::string("download cancelled: ") + error->message);
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto& log = *static_cast<Log*>(data);
  g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
  // A half-written or still empty reserved file is no use to anyone.
  if (auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), path_key))) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    log.warn(std::string("download failed: ") + error->message);
  }
}

void on_finished(WebKitDownload* download, gpointer data) {
  if (g_object_get_data(G_OBJECT(download), failed_key)) return;
  if (auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), path_key))) {
    static_cast<Log*>(data)->info(std::string("download saved: ") + path);
  }
}

// A download's handlers go with the download object itself.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), data);
}

} // namespace

WebViewPolicy::WebViewPolicy(WebKitWebContext* web, Log& log)
    : m_downloads(web, "download-started", G_CALLBACK(on_download_started), &log) {}

SignalConnection WebViewPolicy::attach(WebKitWebView* view) const {
  return {view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr};
}

void WebViewPolicy::configure(WebKitSettings* settings) {
  // A click on an http(s) link opens a connection to its host (TLS handshake included) while the
  // navigation is still being decided, so a refused link would still reach out. Every
  // speculative connection the engine offers goes the same way.
  static constexpr std::string_view speculative[] = {"LinkPreconnect", "LinkPreconnectEarlyHints", "LinkDNSPrefetch",
                                                     "LinkPrefetch"};
  g_autoptr(WebKitFeatureList) features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (auto id : speculative) {
      if (id == webkit_feature_get_identifier(feature)) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  // Anchor DNS prefetch; its setter is deprecated, the property is kept for engines that honour it.
  g_object_set(settings, "enable-dns-prefetching", FALSE, nullptr);
}

std::filesystem::path download_folder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::filesystem::path folder = xdg && *xdg ? std::filesystem::path(xdg)
                                             : std::filesystem::path(g_get_home_dir()) / "Downloads";
  g_mkdir_with_parents(folder.c_str(), 0755);
  return folder;
}

std::optional<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                           std::string_view suggested) {
  std::string name(suggested.substr(suggested.find_last_of('/') + 1));
  if (name.empty() || name == "." || name == "..") name = "download";
  // "name (1).txt" keeps the extension, so the file still opens with the right program.
  auto dot = name.find_last_of('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  const std::string stem = name.substr(0, dot), ext = name.substr(dot);
  for (int n = 0; n < 1000; ++n) {
    auto path = folder / (n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

} // namespace kelvane::host::gtk
