/*
 * Maps a path to a MIME type by comparing its extension, ignoring ASCII case, with a fixed table.
 * A path without an extension or with an unlisted one gets the generic binary type, so the caller
 * always has a type to send.
 */
#pragma once
#include <string_view>

namespace kelvane::host {

// The MIME type of an embedded file, by its extension. Module scripts need an exact
// JavaScript type or the web view refuses them.
inline std::string_view mime_type(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: in "a.b/readme" the dot is at 1 and the slash
  // at 3, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string_view ext = path.substr(dot + 1);
  struct Entry {
    std::string_view ext, mime;
  };
  static constexpr Entry table[] = {
      {"html", "text/html"},        {"htm", "text/html"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"cjs", "text/javascript"},    {"css", "text/css"},
      {"json", "application/json"}, {"map", "application/json"},   {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},          {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},          {"webp", "image/webp"},
      {"avif", "image/avif"},       {"ico", "image/x-icon"},       {"bmp", "image/bmp"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},       {"ttf", "font/ttf"},
      {"otf", "font/otf"},          {"wasm", "application/wasm"},  {"txt", "text/plain"},
      {"xml", "application/xml"},   {"mp3", "audio/mpeg"},         {"wav", "audio/wav"},
      {"mp4", "video/mp4"},         {"webm", "video/webm"},        {"pdf", "application/pdf"},
  };
  for (const auto& e : table) {
    // Equal lengths keep e.ext[i] in range below and stop "htm" from matching "html".
    if (e.ext.size() != ext.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < ext.size() && same; ++i) {
      char c = ext[i];
      // Only the path's side is lowered, so table entries must be written in lower case. "App.JS"
      // then matches "js".
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == e.ext[i];
    }
    if (same) return e.mime;
  }
  return "application/octet-stream";
}

} // namespace kelvane::host
