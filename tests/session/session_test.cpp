/*
 * Tests how a signed-in session is stored, read, printed and moved from the old plain file, with a
 * fake credential store in place of the system's. A test prepares the credential item or the plain
 * file, opens new stores over them and then reads through getUserSession or the stores. Loading
 * happens at the first access, and that is also when the plain file is taken over. The stores keep
 * what they loaded, so checking what was really persisted needs a second set of stores or a look
 * at the fake itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/credentials/fake/fake_credentials.hpp"
#include "session/session.hpp"
#include "session/session_store.hpp"
#include "session/test_stores.hpp"

namespace kelvane::session {
namespace {
namespace fs = std::filesystem;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr const char* identifier = "dev.kelvane.test";
const platform::CredentialKey item_key{identifier, ".session"};

// Token values that must never appear in any output.
constexpr const char* access = "eyJACCESS.payload.sig";
constexpr const char* id = "eyJIDTOKEN.payload.sig";
constexpr const char* refresh = "REFRESH-opaque-value";

class SessionStore : public ::testing::Test {
protected:
  SessionStore() {
    char tmpl[] = "/tmp/kelvane-session-XXXXXX";
    root = ::mkdtemp(tmpl);
    paths.data_dir = root / identifier;
    fs::create_directories(paths.data_dir);
    credentials = std::make_shared<platform::FakeCredentialStore>();
  }
  ~SessionStore() override { fs::remove_all(root); }

  // A fresh process view: new stores over the same credential item.
  std::unique_ptr<testing::MemoryStores> open_stores() {
    // The backend is given the current credentials pointer, so a test that replaces credentials
    // has to do it before this call.
    auto stores = std::make_unique<testing::MemoryStores>();
    stores->set_backend(".session", make_session_store(paths, identifier, credentials));
    return stores;
  }
  void store_item(const std::string& text) { ASSERT_TRUE(credentials->write(item_key, text).ok()); }
  fs::path plain_file() const { return paths.data_dir / ".session"; }

  fs::path root;
  AppPaths paths;
  std::shared_ptr<platform::FakeCredentialStore> credentials;
};

// Takes bare members without the outer braces: "userId":"u" becomes
// {"userSession":{"userId":"u"}}.
std::string record(const std::string& fields) { return R"({"userSession":{)" + fields + "}}"; }

TEST_F(SessionStore, ReadsTheRecordTable) {
  const std::string tokens = std::string(R"("idToken":")") + id + R"(","refreshToken":")" + refresh + R"(")";
  struct Case {
    std::string item;   // "" = no credential item at all
    std::string outcome; // "none", "error", "in", "out"
  };
  // Signed in takes an ID token, a refresh token and a user ID, not empty; a missing or empty user
  // ID gives "out". Null counts as absent and unknown members are ignored. expireAt has to be an
  // integer in range: 1.5, a string and 18446744073709551615, beyond a signed 64-bit number, are
  // errors.
  const Case cases[] = {
      {"", "none"},
      {"{}", "none"},
      {"[1,2]", "none"},                       // the item is not a JSON object: store does not open
      {"not json", "none"},
      {record(tokens + R"(,"userId":"u-1")"), "in"},
      {record(tokens + R"(,"userId":"")"), "out"},
      {record(tokens), "out"},
      {record(tokens + R"(,"userId":"u-1","expireAt":1)"), "in"}, // long expired: still signed in
      {record(tokens + R"(,"userId":"u-1","expireAt":null,"accessToken":null)"), "in"},
      {record(tokens + R"(,"userId":"u-1","workspaceId":42,"other":{"x":[1]})"), "in"},
      {record(tokens + R"(,"userId":"u-1","expireAt":1.5)"), "error"},
      {record(tokens + R"(,"userId":"u-1","expireAt":"1700000000")"), "error"},
      {record(tokens + R"(,"userId":"u-1","expireAt":18446744073709551615)"), "error"},
      {record(tokens + R"(,"userId":42)"), "error"},
      {record(R"("idToken":true)"), "error"},
      {R"({"userSession":"text"})", "error"},
      {R"({"userSession":[]})", "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // A new fake for each case, so no item or state carries over from the one before.
    credentials = std::make_shared<platform::FakeCredentialStore>();
    if (!c.item.empty()) store_item(c.item);
    auto stores = open_stores();
    CaptureStdout();
    auto r = getUserSession(*stores);
    const std::string out = GetCapturedStdout();
    if (c.outcome == "error") {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "Failed to parse session!");
      EXPECT_EQ(out, "");
      if (!c.item.empty()) {
        EXPECT_EQ(credentials->peek(item_key), c.item); // left unchanged
      }
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    if (c.outcome == "none") {
      EXPECT_FALSE(r.value().has_value());
      EXPECT_EQ(out, "");
      continue;
    }
    ASSERT_TRUE(r.value().has_value());
    EXPECT_EQ(is_logged_in(*r.value()), c.outcome == "in");
    // The first Session is the printed label, the second the start of the debug form.
    EXPECT_TRUE(out.starts_with("Session Session {\n")) << out;
    EXPECT_TRUE(out.ends_with("}\n")) << out;
  }
}

TEST_F(SessionStore, ParsedRecordKeepsEveryFieldAndTheDebugFormMasksTokensAndPersonalData) {
  // workspaceId is not part of Session and is dropped. The user ID carries quotes and a line
  // break: printed raw, it could close its own string and start a line that looks like a real one.
  Json value = {{"accessToken", access}, {"expireAt", -5}, {"idToken", id}, {"refreshToken", refresh},
                {"userId", "u-\"1\"\nforged: line"}, {"username", "a@example.com"}, {"workspaceId", 3}};
  auto s = parse_session(value);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value(), (Session{access, -5, id, refresh, "u-\"1\"\nforged: line", "a@example.com"}));
  const std::string form = debug_form(s.value());
  // expireAt is shown as it is; the other present fields become ***, so not even their length
  // shows.
  EXPECT_EQ(form, "Session {\n"
                  "    accessToken: Some(\"***\"),\n"
                  "    expireAt: Some(-5),\n"
                  "    idToken: Some(\"***\"),\n"
                  "    refreshToken: Some(\"***\"),\n"
                  "    userId: Some(\"***\"),\n"
                  "    username: Some(\"***\"),\n"
                  "}");
  EXPECT_EQ(debug_form(Session{}).find("Some"), std::string::npos);

  // End to end: what getUserSession prints never holds a token, the user id or the e-mail.
  store_item(Json{{"userSession", value}}.dump());
  auto stores = open_stores();
  CaptureStdout();
  ASSERT_TRUE(getUserSession(*stores).ok());
  const std::string out = GetCapturedStdout();
  // Searching for "forged" finds the user ID even if its quotes and line break were escaped on the
  // way out.
  for (const char* secret : {access, id, refresh, "a@example.com", "forged"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
  }
  // Proves that something was printed; with empty output the searches above would pass for
  // nothing.
  EXPECT_NE(out.find("Session {"), std::string::npos);
}

TEST_F(SessionStore, LoggedInNeedsThreeNonEmptyFields) {
  struct Case {
    Session s;
    bool in;
  };
  // The order is access token, expiry, ID token, refresh token, user ID, user name. The second row
  // is still signed in with an empty access token and expiry 0, since neither counts.
  const Case cases[] = {
      {{std::nullopt, std::nullopt, "i", "r", "u", std::nullopt}, true},
      {{"", 0, "i", "r", "u", ""}, true},
      {{"a", 1, "", "r", "u", "n"}, false},
      {{"a", 1, "i", "", "u", "n"}, false},
      {{"a", 1, "i", "r", "", "n"}, false},
      {{"a", 1, std::nullopt, "r", "u", "n"}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_logged_in(c.s), c.in) << debug_form(c.s);
}

TEST_F(SessionStore, SaveAndReopenRoundTripThroughTheItem) {
  {
    auto stores = open_stores();
    // set changes the loaded copy in memory; it is save that hands the object to the backend and
    // so to the credential item.
    ASSERT_TRUE(stores->set(".session", "userSession", Json{{"idToken", id}, {"userId", "u"}}).ok());
    ASSERT_TRUE(stores->save(".session").ok());
  }
  EXPECT_FALSE(fs::exists(plain_file()));
  auto stores = open_stores();
  auto v = stores->get(".session", "userSession");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value(), (Json{{"idToken", id}, {"userId", "u"}}));
}

TEST_F(SessionStore, AnEmptiedStoreLeavesNoItem) {
  auto backend = make_session_store(paths, identifier, credentials);
  ASSERT_TRUE(backend->save(Json{{"userSession", {{"idToken", id}, {"userId", "u"}}}}).ok());
  ASSERT_TRUE(credentials->peek(item_key));
  // Sign-out deletes the record and saves what is left: nothing.
  ASSERT_TRUE(backend->save(Json::object()).ok());
  // Saving an empty object removes the item rather than storing "{}".
  EXPECT_FALSE(credentials->peek(item_key));
  EXPECT_TRUE(backend->save(Json::object()).ok()); // nothing left to remove is no failure
  EXPECT_TRUE(open_stores()->get(".session", "userSession").value().is_null());
}

TEST_F(SessionStore, PlainFileIsTakenOverIntoTheItemAndDeleted) {
  const Json old_record = {{"idToken", id}, {"refreshToken", refresh}, {"userId", "old"}};
  // theme is in both places with different values, userSession in the file alone, which lets the
  // check at the end tell overwriting from filling in.
  std::ofstream(plain_file()) << Json{{"userSession", old_record}, {"theme", "dark"}}.dump(2);
  // The item is the newer copy: its keys win; the file fills in the rest.
  store_item(R"({"theme":"light"})");
  auto stores = open_stores();
  auto v = stores->get(".session", "userSession");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v.value(), old_record);
  EXPECT_FALSE(fs::exists(plain_file()));
  EXPECT_EQ(Json::parse(*credentials->peek(item_key)), (Json{{"userSession", old_record}, {"theme", "light"}}));
}

TEST_F(SessionStore, WithoutACredentialStoreNothingIsReadOrWrittenAnywhere) {
  const std::string plain = Json{{"userSession", {{"idToken", id}}}}.dump();
  std::ofstream(plain_file()) << plain;
  credentials->unavailable = "Credential store unavailable: no D-Bus session bus (test)";
  auto stores = open_stores();
  CaptureStdout();
  auto r = getUserSession(*stores);
  EXPECT_EQ(GetCapturedStdout(), "");
  ASSERT_TRUE(r.ok());
  // Reading treats the unavailable store as no session, while set passes the store's error on.
  EXPECT_FALSE(r.value().has_value());
  auto set = stores->set(".session", "userSession", Json{{"idToken", id}});
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error(), "Credential store unavailable: no D-Bus session bus (test)");
  EXPECT_EQ(credentials->writes, 0);
  // the plain file is neither used nor deleted nor rewritten
  std::ifstream in(plain_file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), plain);
  // The one entry is the plain file, so no temporary or backup copy was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(paths.data_dir), fs::directory_iterator()), 1);
}

TEST_F(SessionStore, AnUnusablePlainFileStaysAndTheItemStillOpens) {
  std::ofstream(plain_file()) << "[\"not an object\"]";
  store_item(record(R"("userId":"u")"));
  auto stores = open_stores();
  ::testing::internal::CaptureStderr();
  auto v = stores->get(".session", "userSession");
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value(), (Json{{"userId", "u"}}));
  EXPECT_TRUE(fs::exists(plain_file()));
}

TEST_F(SessionStore, AFailedMigrationKeepsThePlainFile) {
  std::ofstream(plain_file()) << R"({"userSession":{"userId":"u"}})";
  // Reads still come from the fake and find no item, so writing the migrated record is the step
  // that fails.
  struct FailingWrites : platform::FakeCredentialStore {
    Result<void> write(const platform::CredentialKey&, std::string_view) override {
      return fail("Credential store unavailable: the keyring is locked");
    }
  };
  credentials = std::make_shared<FailingWrites>();
  auto stores = open_stores();
  auto v = stores->get(".session", "userSession");
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error(), "Credential store unavailable: the keyring is locked");
  // The file is still the sole copy of the session, so deleting it would sign the user out.
  EXPECT_TRUE(fs::exists(plain_file()));
}

} // namespace
} // namespace kelvane::session
