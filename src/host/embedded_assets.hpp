#pragma once
#include <cstddef>
#include <span>

namespace kelvane::host {

// The table written by the embed_assets tool; offsets point into embedded_blob().
struct EmbeddedAsset {
  const char* path;
  const char* mime;
  std::size_t offset;
  std::size_t length; // compressed
  std::size_t size;   // decompressed
};

std::span<const EmbeddedAsset> embedded_assets();
const unsigned char* embedded_blob();

} // namespace kelvane::host
