/*
 * Gives a test its own randomly named directory under the system's temporary path and deletes it
 * on destruction, so a TempPaths has to outlive whatever uses its paths.
 */
#pragma once
#include <filesystem>
#include <random>
#include <string>

#include "host/app.hpp"

namespace kelvane::test {

// A private app directory tree, removed afterwards.
class TempPaths {
public:
  TempPaths() {
    std::random_device rd;
    m_root = std::filesystem::temp_directory_path() / ("kelvane-host-" + std::to_string(rd()));
    std::filesystem::create_directories(m_root);
  }
  ~TempPaths() {
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  // These subdirectories are only named here; the constructor creates just the root.
  AppPaths paths() const { return {m_root / "data", m_root / "state", m_root / "res"}; }
  const std::filesystem::path& root() const { return m_root; }

private:
  std::filesystem::path m_root;
};

} // namespace kelvane::test
