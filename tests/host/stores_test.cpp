// Stores: plain JSON files per path, the ".session" rule, and the store plugin's resource ids.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "host/file_stores.hpp"
#include "host/headless/headless_app.hpp"
#include "host/fixture.hpp"

using namespace kelvane;
using host::FileStores;

namespace {

// Keeps the store in memory and counts saves, so a test can see what reached the backend. It has
// no locking and is meant for use from one thread.
class MemoryBackend final : public host::StoreBackend {
public:
  Result<Json> load() override { return stored; }
  Result<void> save(const Json& object) override {
    // The whole object is handed over on each save and replaces the former one; nothing is merged.
    stored = object;
    ++saves;
    return {};
  }
  Json stored = Json::object();
  int saves = 0;
};

} // namespace

TEST(HostStores, PersistAsJsonFilesAndReloadInANewProcess) {
  test::TempPaths dirs;
  {
    // The scope destroys this object before the next one is made, so the values read below can
    // only come from the file.
    FileStores stores(dirs.paths().data_dir);
    ASSERT_TRUE(stores.set("prefs.json", "theme", "dark").ok());
    ASSERT_TRUE(stores.set("prefs.json", "count", 3).ok());
    ASSERT_TRUE(stores.save("prefs.json").ok());
  }
  FileStores again(dirs.paths().data_dir);
  EXPECT_EQ(again.get("prefs.json", "theme").value(), "dark");
  EXPECT_EQ(again.get("prefs.json", "count").value(), 3);
  // A missing key is a successful null, not an error; errors are kept for stores that cannot be
  // read.
  EXPECT_TRUE(again.get("prefs.json", "missing").value().is_null());
  // No temporary file is left beside it.
  int files = 0;
  // is_regular_file() adds 1 for each file, so a leftover beside prefs.json would make the sum 2.
  for (auto& e : std::filesystem::directory_iterator(dirs.paths().data_dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(HostStores, SessionStoreNeverBecomesAPlainFile) {
  test::TempPaths dirs;
  FileStores stores(dirs.paths().data_dir);
  // Until a backend is set, set, save and get are all refused for this name, so a secret is
  // neither held nor written.
  EXPECT_FALSE(stores.set(".session", "userSession", {{"idToken", "secret"}}).ok());
  EXPECT_FALSE(stores.save(".session").ok());
  EXPECT_FALSE(stores.get(".session", "userSession").ok());
  EXPECT_FALSE(std::filesystem::exists(dirs.paths().data_dir / ".session"));

  // Shared with the store, so the test can look into it after the save.
  auto backend = std::make_shared<MemoryBackend>();
  stores.set_backend(".session", backend);
  ASSERT_TRUE(stores.set(".session", "userSession", {{"idToken", "t"}}).ok());
  ASSERT_TRUE(stores.save(".session").ok());
  EXPECT_EQ(backend->saves, 1);
  // The backend gets the full object with the key at its top level, as a file store would write
  // it.
  EXPECT_EQ(backend->stored["userSession"]["idToken"], "t");
  EXPECT_FALSE(std::filesystem::exists(dirs.paths().data_dir / ".session"));
}

TEST(HostStores, StoreNamesCannotLeaveTheDataDirectory) {
  test::TempPaths dirs;
  FileStores stores(dirs.paths().data_dir);
  // A name has to be a single plain file name: parent steps, absolute paths, separators of either
  // kind, the dot names, the empty name and spaces are refused.
  for (const char* bad : {"../escape.json", "/tmp/abs.json", "a/b.json", "..", ".", "", "x\\y", "a b"}) {
    EXPECT_FALSE(stores.set(bad, "k", 1).ok()) << bad;
  }
  // The data directory lies directly under the root, so "../escape.json" would have landed here.
  EXPECT_FALSE(std::filesystem::exists(dirs.root() / "escape.json"));
}

TEST(HostStores, CorruptFileIsAnErrorAndIsNotOverwritten) {
  test::TempPaths dirs;
  std::filesystem::create_directories(dirs.paths().data_dir);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // store reads it.
  std::ofstream(dirs.paths().data_dir / "prefs.json") << "{not json";
  FileStores stores(dirs.paths().data_dir);
  EXPECT_FALSE(stores.get("prefs.json", "k").ok());
  // Saving has to fail as well; otherwise an empty store would replace a file that might still be
  // repaired by hand.
  EXPECT_FALSE(stores.save("prefs.json").ok());
  std::ifstream in(dirs.paths().data_dir / "prefs.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "{not json");
}

TEST(HostStores, ConcurrentWritersLoseNothing) {
  test::TempPaths dirs;
  FileStores stores(dirs.paths().data_dir);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // The writer's number is captured by value, because the loop changes t while the threads run.
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // The keys are distinct, such as "2:17", so no writer replaces another's value. A failed
        // ASSERT ends only this writer, and the final count then falls short.
        ASSERT_TRUE(stores.set("race.json", std::to_string(t) + ":" + std::to_string(i), i).ok());
        // Saves at 0, 50, 100 and 150, so files are written while other threads are still setting
        // values.
        if (i % 50 == 0) {
          ASSERT_TRUE(stores.save("race.json").ok());
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  // The values set after the last save inside the loops may not be in the file yet.
  ASSERT_TRUE(stores.save("race.json").ok());
  FileStores again(dirs.paths().data_dir);
  // Read by a new object from the file: 4 writers with 200 keys each make 800.
  EXPECT_EQ(again.snapshot("race.json").value().size(), 800u);
}

TEST(HostStores, PluginSharesOneStorePerPathAcrossWindows) {
  test::TempPaths dirs;
  host::headless::HeadlessApp app(dirs.paths());
  auto rid = app.invoke("main", "plugin:store|load", {{"path", "prefs.json"}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  // Loading a path that is already open gives the same id, also from another window, so both work
  // on one store.
  EXPECT_EQ(app.invoke("auth", "plugin:store|load", {{"path", "prefs.json"}}).value(), rid.value());
  EXPECT_EQ(app.invoke("auth", "plugin:store|get_store", {{"path", "prefs.json"}}).value(), rid.value());
  // Unlike load, get_store does not open anything: a path not loaded yet gives null.
  EXPECT_TRUE(app.invoke("auth", "plugin:store|get_store", {{"path", "other.json"}}).value().is_null());

  ASSERT_TRUE(app.invoke("main", "plugin:store|set", {{"rid", rid.value()}, {"key", "a"}, {"value", {{"x", 1}}}}).ok());
  // The answer is a pair of value and found flag, so a key that is missing, [null, false], differs
  // from one that holds null.
  EXPECT_EQ(app.invoke("auth", "plugin:store|get", {{"rid", rid.value()}, {"key", "a"}}).value(),
            Json::array({{{"x", 1}}, true}));
  EXPECT_EQ(app.invoke("auth", "plugin:store|get", {{"rid", rid.value()}, {"key", "b"}}).value(),
            Json::array({nullptr, false}));
  EXPECT_EQ(app.invoke("main", "plugin:store|keys", {{"rid", rid.value()}}).value(), Json::array({"a"}));
  EXPECT_EQ(app.invoke("main", "plugin:store|length", {{"rid", rid.value()}}).value(), 1);
  EXPECT_EQ(app.invoke("main", "plugin:store|delete", {{"rid", rid.value()}, {"key", "a"}}).value(), true);
  EXPECT_EQ(app.invoke("main", "plugin:store|has", {{"rid", rid.value()}, {"key", "a"}}).value(), false);
  // An id that was never handed out is refused, not treated as an empty store.
  EXPECT_FALSE(app.invoke("main", "plugin:store|get", {{"rid", 999}, {"key", "a"}}).ok());
  // Nothing on disk until save.
  EXPECT_FALSE(std::filesystem::exists(dirs.paths().data_dir / "prefs.json"));
  ASSERT_TRUE(app.invoke("main", "plugin:store|save", {{"rid", rid.value()}}).ok());
  EXPECT_TRUE(std::filesystem::exists(dirs.paths().data_dir / "prefs.json"));

  // This host has no backend for the session store, so loading it fails already, and the error has
  // to name the store.
  auto session = app.invoke("main", "plugin:store|load", {{"path", ".session"}});
  ASSERT_FALSE(session.ok());
  EXPECT_NE(session.error().find(".session"), std::string::npos);
}
