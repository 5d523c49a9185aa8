#pragma once
#include "host/services.hpp"

namespace kelvane::host::gtk {

class GtkWindows;

// Native message dialogs, modal to the window that asked.
class GtkDialogs final : public Dialogs {
public:
  explicit GtkDialogs(const GtkWindows& windows) : m_windows(windows) {}
  void show(std::string_view parent_label, DialogRequest request, std::function<void(Result<bool>)> done) override;

private:
  const GtkWindows& m_windows;
};

// The desktop's default handler for a web address.
class GtkOpener final : public UrlOpener {
public:
  Result<void> open(const std::string& url) override;
};

} // namespace kelvane::host::gtk
