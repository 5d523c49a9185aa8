/*
 * Keeps the settings record in settings.json inside the app data directory. Reading, writing,
 * updating and first-time creation take one process-wide mutex and then work through helpers that
 * expect it to be held. Reads parse the text and check the opacity range; writes check the range,
 * serialize and replace the file as a whole. An update holds the lock from its read to its write,
 * so two updates in this process cannot overwrite each other's change.
 */
#include "settings/settings_file.hpp"
#include "core/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

namespace kelvane::settings {
namespace fs = std::filesystem;
namespace {

std::mutex& file_lock() {
  static std::mutex m;
  return m;
}

void print_line(std::string_view line) { console::out(line); }

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Reads the whole file; errors carry the system's text.
Result<std::string> read_text(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the call before any data arrived; the read is simply repeated.
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return fail(errno_text(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Writes a temporary file beside the target, flushes it to disk and renames it over the
// target, so readers see either the old or the new text, never a mix.
Result<void> replace_file(const fs::path& path, std::string_view text) {
  // The temporary file stays in the target's directory because rename cannot cross file systems.
  // With process id 42, settings.json gives ".settings.json.42.tmp"; the id keeps processes apart,
  // the mutex the threads.
  fs::path tmp = path;
  tmp.replace_filename("." + path.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
  // O_TRUNC clears a leftover of the same name, and O_NOFOLLOW refuses a symbolic link in its
  // place.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(errno_text(errno));
  // The error number arrives by value, so it is read from errno before close and unlink can change
  // it.
  auto abandon = [&](int err) -> Result<void> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(errno_text(err));
  };
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    // write may accept only part of the text; the loop carries on from there.
    done += static_cast<size_t>(n);
  }
  // Must precede the rename, or a crash could leave the new name pointing at incomplete contents.
  if (::fsync(fd) != 0) return abandon(errno);
  // close can still report a write error. abandon is not used here, as it would close the
  // descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_text(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_text(err));
  }
  return {};
}

// With the error code overload a failed lookup reads as "not there" instead of throwing.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The caller holds file_lock().
Result<Settings> read_locked(const AppPaths& paths) {
  auto path = get_settings_path(paths);
  if (!path) return path.failure();
  if (!path_exists(path.value())) return fail(SettingsErrc::missing);
  auto text = read_text(path.value());
  if (!text) return fail_with_cause(SettingsErrc::read, text.error());
  auto parsed = from_json(text.value());
  if (!parsed) return parsed;
  if (!opacity_in_range(parsed.value().opacity)) return fail(SettingsErrc::out_of_range);
  return parsed;
}

// The caller holds file_lock(). Range and serialization are settled before replace_file runs, so a
// refused record leaves the old settings.json as it was.
Result<std::string> write_locked(const AppPaths& paths, const Settings& settings) {
  auto path = get_settings_path(paths);
  if (!path) return path.failure();
  if (!opacity_in_range(settings.opacity)) return fail(SettingsErrc::out_of_range);
  auto text = to_json(settings);
  if (!text) return text.failure();
  if (auto written = replace_file(path.value(), text.value()); !written) {
    return fail_with_cause(SettingsErrc::write, written.error());
  }
  return std::string(saved_message);
}

} // namespace

// Asking for the path creates the data directory when it is absent, even if the caller only wants
// to read.
Result<fs::path> get_settings_path(const AppPaths& paths) {
  if (paths.data_dir.empty()) return fail(SettingsErrc::no_data_dir);
  std::error_code ec;
  if (!fs::exists(paths.data_dir, ec)) {
    // create_directories uses mode 0777 before the umask, as mkdir -p does.
    fs::create_directories(paths.data_dir, ec);
    if (ec) return fail_with_cause(SettingsErrc::create_data_dir, ec.message());
  }
  return paths.data_dir / "settings.json";
}

Result<Settings> read_settings(const AppPaths& paths) {
  std::lock_guard lock(file_lock());
  return read_locked(paths);
}

Result<std::string> write_settings(const AppPaths& paths, const Settings& settings) {
  std::lock_guard lock(file_lock());
  return write_locked(paths, settings);
}

// The callback edits a copy, and its failure returns before anything is written. It must not call
// the locking functions here, since the mutex is not recursive. A missing file is an error, not a
// reason to start from the defaults.
Result<void> update_settings(const AppPaths& paths,
                             const std::function<Result<void>(Settings&)>& change) {
  std::lock_guard lock(file_lock());
  auto current = read_locked(paths);
  if (!current) return current.failure();
  Settings next = current.value();
  if (auto changed = change(next); !changed) return changed;
  auto written = write_locked(paths, next);
  if (!written) return written.failure();
  return {};
}

// A file that from_json accepts is kept unchanged; otherwise the defaults are written. It uses
// replace_file directly because write_settings would lock the mutex again.
Result<void> ensure_settings_file(const AppPaths& paths) {
  std::lock_guard lock(file_lock());
  auto path = get_settings_path(paths);
  if (!path) return path.failure();
  if (path_exists(path.value())) {
    auto text = read_text(path.value());
    if (!text) {
      // Replacement can still succeed, since rename needs rights on the directory rather than on
      // the old file.
      print_line("Settings file unreadable, recreating...");
    } else if (from_json(text.value())) {
      return {};
    } else {
      print_line("Settings file corrupted, recreating...");
    }
  }
  auto text = to_json(default_settings);
  if (!text) return text.failure();
  if (auto written = replace_file(path.value(), text.value()); !written) {
    return fail_with_cause(SettingsErrc::write, written.error());
  }
  return {};
}

} // namespace kelvane::settings
