#pragma once
// Independent readers for what the capture area produces: OpenSSL's decoder for the text,
// libspng's decoder for the PNG.
#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <spng.h>

namespace kelvane::capture::testing {

inline std::vector<std::uint8_t> decode_base64(const std::string& text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t pad = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

struct Decoded {
  bool ok = false;
  std::uint32_t width = 0, height = 0;
  std::uint8_t bit_depth = 0, color_type = 0;
  std::vector<std::uint8_t> rgba;

  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return rgba.data() + (y * width + x) * 4; }
};

inline Decoded decode_png(const std::vector<std::uint8_t>& file) {
  Decoded d;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, file.data(), file.size());
  spng_ihdr ihdr{};
  std::size_t size = 0;
  if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    d.rgba.resize(size);
    d.ok = spng_decode_image(ctx, d.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
    d.width = ihdr.width;
    d.height = ihdr.height;
    d.bit_depth = ihdr.bit_depth;
    d.color_type = ihdr.color_type;
  }
  spng_ctx_free(ctx);
  return d;
}

inline bool has_png_signature(const std::vector<std::uint8_t>& file) {
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return file.size() >= 8 && std::equal(sig, sig + 8, file.begin());
}

} // namespace kelvane::capture::testing
