#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include <webkit2/webkit2.h>

#include "host/log.hpp"

namespace kelvane::host::gtk {

// What a page may do beyond showing itself: a file it offers for download (a link to one of
// its own blob: addresses) is saved into the user's download folder under a name that never
// replaces an existing file. Install once per view, before the view's own navigation guard.
void install_web_view_policy(WebKitWebView* view, Log& log);

// The folder downloads go to: the XDG download directory, else ~/Downloads.
std::filesystem::path download_folder();

// Reserves a new, empty file in `folder` for `suggested` ("name.txt", then "name (1).txt", …)
// and answers its path; nothing when no file could be created. Only the last path component
// of `suggested` is used.
std::optional<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                           std::string_view suggested);

} // namespace kelvane::host::gtk
