// Against a real Secret Service: the gnome-keyring of scripts/test-env.sh, and private
// D-Bus daemons standing in for a bus without a secret service and for a hung one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/credentials/credentials.hpp"
#include "session/session.hpp"
#include "session/session_store.hpp"
#include "session/test_stores.hpp"

extern char** environ;

namespace kelvane::session {
namespace {
namespace fs = std::filesystem;

struct Finished {
  int status = -1;
  std::string out;
};

// Runs argv with some environment variables replaced; collects its standard output.
Finished run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string v(*e);
    if (!env.count(v.substr(0, v.find('=')))) vars.push_back(v);
  }
  for (auto& [k, v] : env) vars.push_back(k + "=" + v);
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (auto& v : vars) cenv.push_back(const_cast<char*>(v.c_str()));
  cenv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  Finished f;
  if (rc != 0) {
    close(fds[0]);
    return f;
  }
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) f.out.append(buf, size_t(n));
  close(fds[0]);
  waitpid(pid, &f.status, 0);
  return f;
}

std::string probe(int timeout_ms, const std::string& service, const std::map<std::string, std::string>& env = {}) {
  auto f = run({KELVANE_CREDENTIAL_PROBE, std::to_string(timeout_ms), service, ".session"}, env);
  return f.out;
}

bool have_session_bus() {
  const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return a && *a;
}

std::string unique_service() {
  return "dev.kelvane.test." + std::to_string(getpid()) + "." +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// A private bus with no service activation at all; ended by its PID.
class PrivateBus {
public:
  PrivateBus() {
    char tmpl[] = "/tmp/kelvane-bus-XXXXXX";
    m_dir = ::mkdtemp(tmpl);
    const fs::path socket = m_dir / "bus";
    std::ofstream(m_dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << socket.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    std::string conf = "--config-file=" + (m_dir / "bus.conf").string();
    char* argv[] = {const_cast<char*>("/usr/bin/dbus-daemon"), conf.data(), const_cast<char*>("--nofork"),
                    const_cast<char*>("--nopidfile"), nullptr};
    posix_spawn_file_actions_t quiet; // its fd-limit notice is noise here
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&m_pid, argv[0], &quiet, nullptr, argv, environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&quiet);
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    address = "unix:path=" + socket.string();
  }
  ~PrivateBus() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    fs::remove_all(m_dir);
  }
  bool ok() const { return m_pid > 0 && fs::exists(m_dir / "bus"); }
  std::string address;

private:
  fs::path m_dir;
  pid_t m_pid = -1;
};

TEST(SecretServiceEnvironment, EachMissingPieceHasItsOwnError) {
  // No bus at all.
  EXPECT_EQ(probe(2000, unique_service(), {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvane-bus"}})
                .rfind("error: Credential store unavailable: no D-Bus session bus", 0),
            0u);

  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  // A bus on which nobody provides the secret service.
  const std::string none = probe(2000, unique_service(), {{"DBUS_SESSION_BUS_ADDRESS", bus.address}});
  EXPECT_EQ(none.rfind("error: Credential store unavailable: no secret service on the session bus", 0), 0u) << none;

  // A service that owns the name and never answers: our own timeout ends the wait.
  GError* e = nullptr;
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      bus.address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  ASSERT_TRUE(conn) << (e ? e->message : "");
  g_dbus_connection_add_filter(
      conn,
      [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
          g_object_unref(message); // swallowed: the caller waits for a reply that never comes
          return nullptr;
        }
        return message;
      },
      nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &e);
  ASSERT_TRUE(owned) << (e ? e->message : "");
  g_variant_unref(owned);
  const auto start = std::chrono::steady_clock::now();
  const std::string hung = probe(300, unique_service(), {{"DBUS_SESSION_BUS_ADDRESS", bus.address}});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(hung, "error: Credential store unavailable: the secret service did not answer within 300 ms\n");
  EXPECT_LT(waited, std::chrono::seconds(10)); // far below D-Bus's own 25 s call timeout
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
}

class GnomeKeyring : public ::testing::Test {
protected:
  void SetUp() override {
    if (!have_session_bus()) GTEST_SKIP() << "needs scripts/test-env.sh (session bus with gnome-keyring)";
  }
  void TearDown() override {
    if (have_session_bus()) (void)store->remove({service, ".session"});
  }
  std::string service = unique_service();
  std::shared_ptr<platform::CredentialStore> store = platform::make_secret_service_store();
};

TEST_F(GnomeKeyring, ItemRoundTripUnderServiceAndAccountAttributes) {
  const platform::CredentialKey key{service, ".session"};
  EXPECT_EQ(probe(5000, service), "none\n");
  ASSERT_TRUE(store->write(key, R"({"userSession":{"userId":"u"}})").ok());
  auto r = store->read(key);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), R"({"userSession":{"userId":"u"}})");
  // one item, found by its two attributes from outside this process
  auto looked = run({"/usr/bin/secret-tool", "lookup", "service", service, "account", ".session"}, {});
  EXPECT_EQ(looked.out, R"({"userSession":{"userId":"u"}})");
  EXPECT_EQ(probe(5000, service), "found\n");

  ASSERT_TRUE(store->write(key, "{}").ok()); // replaced, not added
  EXPECT_EQ(store->read(key).value(), "{}");
  ASSERT_TRUE(store->remove(key).ok());
  EXPECT_FALSE(store->read(key).value().has_value());
  EXPECT_TRUE(store->remove(key).ok());
}

TEST_F(GnomeKeyring, PlainFileMigratesAndTheNextStartSignsIn) {
  char tmpl[] = "/tmp/kelvane-keyring-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  host::AppPaths paths{root / service, {}, {}};
  fs::create_directories(paths.data_dir);
  const std::string token = "eyJSECRET-ID-TOKEN";
  std::ofstream(paths.data_dir / ".session")
      << Json{{"userSession", {{"idToken", token}, {"refreshToken", "r-secret"}, {"userId", "u-1"}}}}.dump(2);
  {
    testing::MemoryStores stores;
    stores.set_backend(".session", make_session_store(paths, service));
    ::testing::internal::CaptureStdout();
    auto s = getUserSession(stores);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(s.ok() && s.value()) << (s.ok() ? "no session" : s.error());
    EXPECT_TRUE(is_logged_in(*s.value()));
    EXPECT_EQ(out.find(token), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(paths.data_dir / ".session"));
  // a later process finds the record in the keyring alone
  testing::MemoryStores stores;
  stores.set_backend(".session", make_session_store(paths, service));
  ::testing::internal::CaptureStdout();
  auto again = getUserSession(stores);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(again.ok() && again.value());
  EXPECT_EQ(again.value()->id_token, token);
  fs::remove_all(root);
}

} // namespace
} // namespace kelvane::session
