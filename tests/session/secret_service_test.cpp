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
#include <optional>
#include <thread>

#include "platform/credentials/credentials.hpp"
#include "session/session.hpp"
#include "session/session_store.hpp"
#include "session/test_stores.hpp"

extern char** environ;

namespace kelvane::session {
namespace {
namespace fs = std::filesystem;

// status is the raw value from waitpid, to be decoded with WIFEXITED and the like, and stays -1
// when the pipe or the process could not be made; out is then empty.
struct Finished {
  int status = -1;
  std::string out;
};

// Starts argv with some environment variables replaced; -1 when it cannot start.
pid_t spawn_with(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const posix_spawn_file_actions_t& actions) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string v(*e);
    // An inherited HOME=/root is cut to HOME and dropped when env also has HOME. Keeping both
    // would leave two entries of one name, and which of them the child sees would depend on its
    // lookup.
    if (!env.count(v.substr(0, v.find('=')))) vars.push_back(v);
  }
  for (auto& [k, v] : env) vars.push_back(k + "=" + v);
  std::vector<char*> cargv, cenv;
  // cargv and cenv borrow the strings' own buffers, so argv and vars must not change from here
  // until posix_spawn has returned.
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (auto& v : vars) cenv.push_back(const_cast<char*>(v.c_str()));
  cenv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0) return -1;
  return pid;
}

// Runs argv with some environment variables replaced; collects its standard output.
Finished run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int fds[2];
  // Close-on-exec keeps the two pipe ends themselves out of the child; the copy that dup2 makes on
  // descriptor 1 survives exec and is its only way to write here.
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const pid_t pid = spawn_with(argv, env, actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before reading starts: while it is open, read would wait
  // forever after the child has ended instead of reporting end of file.
  close(fds[1]);
  Finished f;
  if (pid < 0) {
    close(fds[0]);
    return f;
  }
  char buf[512];
  // Drain first, wait second. A child with more output than the pipe can hold would block in
  // write, and a parent already in waitpid would never free it.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) f.out.append(buf, size_t(n));
  close(fds[0]);
  waitpid(pid, &f.status, 0);
  return f;
}

// Returns the probe's printed line with its line end; an empty string means it could not start or
// printed nothing. Without write the probe gets four arguments counting its own path and reads; a
// fifth makes it write.
std::string probe(int timeout_ms, const std::string& service, const std::map<std::string, std::string>& env = {},
                  std::optional<std::string> write = std::nullopt) {
  std::vector<std::string> argv{KELVANE_CREDENTIAL_PROBE, std::to_string(timeout_ms), service, ".session"};
  if (write) argv.push_back(*write);
  return run(argv, env).out;
}

// Starts argv in the background with extra environment, stdin from a file and quiet
// output; the caller ends it by the returned PID.
pid_t start_quietly(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::string& stdin_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const pid_t pid = spawn_with(argv, env, actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Opens a connection of its own rather than GLib's shared one. The message bus flag makes GLib say
// Hello, without which a bus accepts no other call. Null means failure; otherwise the caller
// closes and unrefs it.
GDBusConnection* connect_to(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

bool have_session_bus() {
  const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return a && *a;
}

// The process ID keeps parallel runs apart and the clock count keeps calls within one process
// apart, so a lookup expected to give "none" does not meet another test's item.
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
    // The temporary stream is destroyed at the end of this statement, so the configuration is on
    // disk before the daemon starts.
    std::ofstream(m_dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << socket.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    std::string conf = "--config-file=" + (m_dir / "bus.conf").string();
    // --nofork keeps the daemon in the spawned process; if it forked away, m_pid would name a
    // process already gone and the destructor could not stop the bus.
    char* argv[] = {const_cast<char*>("/usr/bin/dbus-daemon"), conf.data(), const_cast<char*>("--nofork"),
                    const_cast<char*>("--nopidfile"), nullptr};
    posix_spawn_file_actions_t quiet; // its fd-limit notice is noise here
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&m_pid, argv[0], &quiet, nullptr, argv, environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&quiet);
    // Spawning returns before the daemon listens, so poll for its socket: 200 rounds of 10 ms,
    // about 2 s. Running out is not reported here; ok() then gives false.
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
  const fs::path& dir() const { return m_dir; }
  std::string address;

private:
  fs::path m_dir;
  pid_t m_pid = -1;
};

// The last two cases share one bus, so the service name is claimed after the check that nobody
// owns it. rfind(text, 0) == 0 tests for a prefix.
TEST(SessionCredentialErrors, EachMissingPieceHasItsOwnError) {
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
  GDBusConnection* conn = connect_to(bus.address);
  ASSERT_TRUE(conn);
  // Installed before the name is claimed so that no call slips through. Without it GLib would
  // answer a call to an unregistered object with an error, and the probe would see a reply.
  // Replies to this connection's own calls still pass.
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

// A locked keyring answers lookups with nothing and no error; the store must call that an
// error, not "no session". Uses a keyring of its own so the shared one stays unlocked.
TEST(SessionCredentialErrors, LockedKeyringIsAnErrorNotAnEmptyStore) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  const fs::path home = bus.dir() / "home", run_dir = bus.dir() / "run";
  fs::create_directories(home);
  fs::create_directories(run_dir);
  fs::permissions(run_dir, fs::perms::owner_all);
  std::ofstream(bus.dir() / "password") << "kelvane-locked-test";
  const std::map<std::string, std::string> env{
      {"DBUS_SESSION_BUS_ADDRESS", bus.address}, {"HOME", home.string()}, {"XDG_RUNTIME_DIR", run_dir.string()},
      // keyring files live under the data home: never share the session's own keyring
      {"XDG_DATA_HOME", (home / "data").string()}, {"XDG_CONFIG_HOME", (home / "config").string()}};
  // --unlock reads the password from standard input and creates the login keyring with it if there
  // is none. --foreground keeps the daemon in the spawned process, so the PID stays right for
  // stopping it.
  pid_t keyring = start_quietly({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                                env, (bus.dir() / "password").string());
  ASSERT_GT(keyring, 0);
  // Declared after bus and so destroyed before it: the keyring daemon ends while its bus and home
  // directory still exist, also when an assertion leaves the test early.
  struct Stop {
    pid_t pid;
    ~Stop() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } stop{keyring};

  GDBusConnection* conn = connect_to(bus.address);
  ASSERT_TRUE(conn);
  bool owned = false;
  for (int i = 0; i < 500 && !owned; ++i) {
    GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner",
                                              g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                              G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (r) {
      g_variant_get(r, "(b)", &owned);
      g_variant_unref(r);
    }
    if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(owned);
  // The daemon owns its name before its login keyring is created and unlocked.
  std::string ready;
  // An error line means not ready yet, "none" means the keyring is open and holds no such item.
  // With 100 tries and 50 ms pauses this waits at least 5 s before giving up.
  for (int i = 0; i < 100 && ready != "none\n"; ++i) {
    ready = probe(5000, unique_service(), env);
    if (ready != "none\n") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(ready, "none\n");
  const std::string service = unique_service();
  // Store and find an item first, so that the error after locking is known to come from the lock
  // and not from a keyring that never worked.
  ASSERT_EQ(probe(5000, service, env, R"({"userSession":{}})"), "written\n");
  ASSERT_EQ(probe(5000, service, env), "found\n");

  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&paths, "o", "/org/freedesktop/secrets/collection/login");
  GVariant* locked = g_dbus_connection_call_sync(conn, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                 "org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &paths),
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_TRUE(locked);
  g_variant_unref(locked);

  const std::string expected = "error: Credential store unavailable: the keyring is locked\n";
  EXPECT_EQ(probe(5000, service, env), expected);          // the item exists
  EXPECT_EQ(probe(5000, unique_service(), env), expected); // no item: still not "no session"
  EXPECT_EQ(probe(5000, service, env, "{}"), expected);    // no write attempt that would prompt
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
}

// Works on the session's shared keyring, so each test uses its own service name and removes its
// item at the end.
class SessionKeyring : public ::testing::Test {
protected:
  void SetUp() override {
    if (!have_session_bus()) GTEST_SKIP() << "needs scripts/test-env.sh (session bus with gnome-keyring)";
  }
  void TearDown() override {
    // GoogleTest runs TearDown after a skipped SetUp too, hence the second check for a bus. The
    // item may already be gone, which remove accepts.
    if (have_session_bus()) (void)store->remove({service, ".session"});
  }
  std::string service = unique_service();
  std::shared_ptr<platform::CredentialStore> store = platform::make_secret_service_store();
};

TEST_F(SessionKeyring, ItemRoundTripUnderServiceAndAccountAttributes) {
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
  // The read succeeds with an empty optional: value() opens the Result, has_value() asks about the
  // item.
  EXPECT_FALSE(store->read(key).value().has_value());
  EXPECT_TRUE(store->remove(key).ok());
}

TEST_F(SessionKeyring, PlainFileMigratesAndTheNextStartSignsIn) {
  char tmpl[] = "/tmp/kelvane-keyring-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  AppPaths paths{root / service, {}, {}};
  fs::create_directories(paths.data_dir);
  const std::string token = "eyJSECRET-ID-TOKEN";
  std::ofstream(paths.data_dir / ".session")
      << Json{{"userSession", {{"idToken", token}, {"refreshToken", "r-secret"}, {"userId", "u-1"}}}}.dump(2);
  {
    // The block ends the first set of stores, so the second set below has no loaded copy and must
    // read the keyring.
    testing::MemoryStores stores;
    stores.set_backend(".session", make_session_store(paths, service, platform::make_secret_service_store()));
    ::testing::internal::CaptureStdout();
    auto s = getUserSession(stores);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(s.ok() && s.value()) << (s.ok() ? "no session" : s.error());
    EXPECT_TRUE(is_logged_in(*s.value()));
    EXPECT_EQ(out.find(token), std::string::npos);
  }
  // Reading the session was enough to move the file into the keyring and delete it; no save was
  // called.
  EXPECT_FALSE(fs::exists(paths.data_dir / ".session"));
  // a later process finds the record in the keyring alone
  testing::MemoryStores stores;
  stores.set_backend(".session", make_session_store(paths, service, platform::make_secret_service_store()));
  ::testing::internal::CaptureStdout();
  auto again = getUserSession(stores);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(again.ok() && again.value());
  EXPECT_EQ(again.value()->id_token, token);
  fs::remove_all(root);
}

} // namespace
} // namespace kelvane::session
