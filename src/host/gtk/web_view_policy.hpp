#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include <webkit2/webkit2.h>

#include "host/gtk/gobject.hpp"
#include "host/log.hpp"

namespace kelvane::host::gtk {

// What a page may do beyond showing itself: a file it offers for download (a link to one of
// its own blob: addresses) is saved into the user's download folder under a name that never
// replaces an existing file.
class WebViewPolicy {
public:
  // Downloads belong to the context all views share: its handler lives as long as this.
  WebViewPolicy(WebKitWebContext* web, Log& log);
  // Once per view, before the view's own navigation guard; connected while the answer lives.
  SignalConnection attach(WebKitWebView* view) const;
  // Settings every view is created with: nothing a page shows or is refused may make the
  // engine connect anywhere ahead of a load (preconnect on a link click, DNS or link prefetch).
  static void configure(WebKitSettings* settings);

private:
  SignalConnection m_downloads;
};

// The folder downloads go to: the XDG download directory, else ~/Downloads.
std::filesystem::path download_folder();

// Reserves a new, empty file in `folder` for `suggested` ("name.txt", then "name (1).txt", …)
// and answers its path; nothing when no file could be created. Only the last path component
// of `suggested` is used.
std::optional<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                           std::string_view suggested);

} // namespace kelvane::host::gtk
