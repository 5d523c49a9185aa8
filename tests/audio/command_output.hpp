#pragma once
// Outside tools as a second opinion in the audio tests: run a shell command (the tests build
// it from fixed text and their own temp paths) and read figures from sox's "stat" report.
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

namespace kelvane::audio::testing {

// Standard output and error of a command.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
  }
  return out;
}

// One figure of a sox "stat" report, NaN when the report lacks it.
inline double stat_value(const std::string& stat, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(stat, m, std::regex(key + R"(:\s*(-?[0-9.]+))"))) return NAN;
  return std::stod(m[1]);
}

} // namespace kelvane::audio::testing
