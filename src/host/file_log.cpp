#include "host/file_log.hpp"

#include <ctime>
#include <system_error>

namespace kelvane::host {

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return "TRACE";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warn: return "WARN";
    case LogLevel::error: return "ERROR";
  }
  return "INFO";
}

FileLog::FileLog(std::filesystem::path state_dir, std::string name, bool to_stdout)
    : m_path(state_dir / (name + ".log")), m_name(std::move(name)), m_stdout(to_stdout) {}

FileLog::~FileLog() {
  if (m_file) std::fclose(m_file);
}

void FileLog::set_observer(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(m_mutex);
  m_observer = std::move(observer);
}

void FileLog::write(LogLevel level, std::string_view message, std::string_view target) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &local);
  std::string line = stamp;
  line += '[';
  line += target.empty() ? std::string_view(m_name) : target;
  line += "][";
  line += level_name(level);
  line += "] ";
  line += message;

  std::lock_guard lock(m_mutex);
  if (m_stdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  if (!m_file && !m_open_failed) {
    std::error_code ec;
    std::filesystem::create_directories(m_path.parent_path(), ec);
    m_file = std::fopen(m_path.c_str(), "ae");
    if (!m_file) {
      m_open_failed = true;
      std::fprintf(stderr, "Failed to open the log file %s\n", m_path.c_str());
    }
  }
  if (m_file) {
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
  }
  if (m_observer) m_observer(line);
}

} // namespace kelvane::host
