#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "audio/stt/run_slot.hpp"
#include "host/app.hpp"
#include "platform/credentials/credentials.hpp"
#include "core/result.hpp"

namespace kelvane::app {

// What the first-window decision needs to know about the stored session.
struct StoredSession {
  std::string debug_form; // multi-line, tokens masked
  bool logged_in = false;
};
// nullopt: no stored session.
using SessionReader = std::function<Result<std::optional<StoredSession>>(host::App&)>;
using SettingsCheck = std::function<Result<void>(host::App&)>;

struct StartupTasks {
  SettingsCheck ensure_settings;
  SessionReader read_session;
};

// Task B: opens the main window for a signed-in session, otherwise the sign-in window.
boost::asio::awaitable<void> decide_first_window(host::App& app, const SessionReader& read_session);

// The start-up hook: starts tasks A (settings check) and B (first window) on the task
// runtime and returns at once.
void setup(host::App& app, StartupTasks tasks);

// The real tasks: settings.json in the app data directory, the session in the credential
// store (whose ".session" backend this installs into the app's stores).
StartupTasks startup_tasks(host::App& app, std::shared_ptr<platform::CredentialStore> credentials);

// Quitting: stops a live transcription so the speech service sees the session end with its
// closing frames and the capture stream is released. Waits at most `limit`, so the process
// exits promptly even when the service does not answer; returns whether the run ended in time.
bool stop_transcription_before_exit(host::App& app, audio::stt::RunSlot& runs, std::chrono::milliseconds limit);

} // namespace kelvane::app
