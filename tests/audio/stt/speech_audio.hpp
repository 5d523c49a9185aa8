#pragma once
// Spoken test audio: espeak-ng says the sentences, sox lays them out with pauses and writes
// raw samples in the layout asked for.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace kelvane::audio::stt::testing {

struct RawLayout {
  unsigned rate = 16000;
  unsigned channels = 1;
  bool floating = false; // 32-bit float, otherwise 16-bit signed
};

// Half a second of silence, then each sentence followed by 1.5 s of silence.
inline std::string spoken(const std::vector<std::string>& sentences, RawLayout layout) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kelvane-speech-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string parts;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const fs::path said = dir / ("said" + std::to_string(i) + ".wav");
    const fs::path padded = dir / ("padded" + std::to_string(i) + ".wav");
    const std::string say = "espeak-ng -v en-us -s 140 -w '" + said.string() + "' '" + sentences[i] + "'";
    const std::string pad = "sox '" + said.string() + "' -r 16000 -c 1 -b 16 '" + padded.string() + "' pad " +
                            (i == 0 ? "0.5" : "0") + " 1.5";
    if (std::system(say.c_str()) != 0 || std::system(pad.c_str()) != 0) return {};
    parts += " '" + padded.string() + "'";
  }
  const fs::path raw = dir / "speech.raw";
  const std::string layout_args = std::string(" -t raw -r ") + std::to_string(layout.rate) + " -c " +
                                  std::to_string(layout.channels) +
                                  (layout.floating ? " -e floating-point -b 32" : " -e signed-integer -b 16");
  const std::string join = "sox" + parts + layout_args + " '" + raw.string() + "'";
  if (std::system(join.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::string samples((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove_all(dir);
  return samples;
}

} // namespace kelvane::audio::stt::testing
