#pragma once
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "host/log.hpp"

namespace kelvane::host {

enum class LogLevel { trace, debug, info, warn, error };

// Log records as "[date][time][target][LEVEL] message" lines on standard output and appended
// to <state dir>/<name>.log. The file is opened on first use; a failure to open it leaves
// standard output working and is reported once on standard error.
class FileLog final : public Log {
public:
  FileLog(std::filesystem::path state_dir, std::string name, bool to_stdout = true);
  ~FileLog() override;

  void info(std::string_view message) override { write(LogLevel::info, message); }
  void warn(std::string_view message) override { write(LogLevel::warn, message); }
  void error(std::string_view message) override { write(LogLevel::error, message); }
  void write(LogLevel level, std::string_view message, std::string_view target = {});

  // Sees every formatted line too (the headless host records them).
  void set_observer(std::function<void(const std::string&)> observer);
  std::filesystem::path file() const { return m_path; }

private:
  std::filesystem::path m_path;
  std::string m_name;
  bool m_stdout;
  std::mutex m_mutex;
  std::FILE* m_file = nullptr;
  bool m_open_failed = false;
  std::function<void(const std::string&)> m_observer;
};

std::string_view level_name(LogLevel level);

} // namespace kelvane::host
