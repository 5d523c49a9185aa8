// Where a page's download lands: a fresh name beside existing files, never a path outside the folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/gtk/web_view_policy.hpp"

namespace fs = std::filesystem;
using kelvane::host::gtk::reserve_download_file;

class DownloadFile : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelvane-downloads-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  void put(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  fs::path dir;
};

TEST_F(DownloadFile, TakesTheNextFreeNameAndLeavesExistingFilesAlone) {
  put("generated_code_3.txt", "kept");
  put("generated_code_3 (1).txt", "kept too");
  auto file = reserve_download_file(dir, "generated_code_3.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filename(), "generated_code_3 (2).txt");
  EXPECT_TRUE(fs::exists(*file)); // reserved: a second download cannot take the same name
  EXPECT_EQ(reserve_download_file(dir, "generated_code_3.txt")->filename(), "generated_code_3 (3).txt");
  std::string kept;
  std::getline(std::ifstream(dir / "generated_code_3.txt"), kept);
  EXPECT_EQ(kept, "kept");
}

TEST_F(DownloadFile, NamesStayInsideTheFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"../../etc/passwd", "passwd"}, {"a/b/notes.md", "notes.md"}, {"..", "download"},
      {"", "download (1)"},            {".profile", ".profile"},    {"README", "README"},
  };
  for (const auto& [suggested, expected] : cases) {
    auto file = reserve_download_file(dir, suggested);
    ASSERT_TRUE(file) << suggested;
    EXPECT_EQ(file->parent_path(), dir) << suggested;
    EXPECT_EQ(file->filename(), expected) << suggested;
  }
  put("README (1)", "");
  EXPECT_EQ(reserve_download_file(dir, "README")->filename(), "README (2)");
}

TEST_F(DownloadFile, NothingWhenTheFolderCannotTakeFiles) {
  EXPECT_FALSE(reserve_download_file(dir / "missing", "a.txt"));
}
