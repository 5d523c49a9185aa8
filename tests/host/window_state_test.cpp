/*
 * Saves window geometry under a window name and reads it back through a new WindowStateFile on the
 * same path, so the values must have gone through the file. Unusable contents must read as nothing
 * saved.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "host/window_state.hpp"

namespace kelvane::host {
namespace {

class WindowState : public ::testing::Test {
protected:
  std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "window-state";
  std::filesystem::path file = dir / "windows.json";
  void SetUp() override {
    // The directory name is fixed, so a file left by an earlier run would break the check that
    // nothing is saved yet.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void write(const std::string& text) { std::ofstream(file) << text; }
};

TEST_F(WindowState, KeepsEachWindowsGeometry) {
  WindowStateFile state(file);
  EXPECT_FALSE(state.load("main")) << "nothing saved yet";
  ASSERT_TRUE(state.save("main", {-40, 30, 1300, 800, true}));
  ASSERT_TRUE(state.save("auth", {10, 20, 950, 550, false}));
  auto main = WindowStateFile(file).load("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->x, -40);
  EXPECT_EQ(main->width, 1300);
  EXPECT_TRUE(main->maximized);
  EXPECT_EQ(WindowStateFile(file).load("auth")->height, 550);
}

// A damaged or foreign file never stops a window from opening: the definition's size applies.
TEST_F(WindowState, ABadFileReadsAsNothingSaved) {
  // Syntax, root type, entry type, zero width, fractional width, missing y and oversized width are
  // tried one at a time, so one skipped check shows up alone.
  const char* cases[] = {
      "not json",
      "[1, 2]",
      R"({"main": "big"})",
      R"({"main": {"x": 1, "y": 2, "width": 0, "height": 700}})",
      R"({"main": {"x": 1, "y": 2, "width": 1.5, "height": 700}})",
      R"({"main": {"x": 1, "width": 900, "height": 700}})",
      R"({"main": {"x": 1, "y": 2, "width": 90000000, "height": 700}})",
  };
  for (const char* text : cases) {
    write(text);
    EXPECT_FALSE(WindowStateFile(file).load("main")) << text;
  }
  // ... and the next save replaces it.
  ASSERT_TRUE(WindowStateFile(file).save("main", {1, 2, 900, 700, false}));
  EXPECT_EQ(WindowStateFile(file).load("main")->width, 900);
}

} // namespace
} // namespace kelvane::host
