#pragma once
#include <vector>

#include "platform/screen/screen.hpp"

namespace kelvane::platform::screen {

// In-memory screen for unit tests: answers what it was given and records what was asked.
class FakeScreen final : public Screen {
public:
  Result<std::vector<Display>> display_list = std::vector<Display>{};
  Result<Image> picture = fail("no picture");
  std::vector<Bounds> requested;

  Result<std::vector<Display>> displays() override { return display_list; }
  Result<Image> image(const Bounds& bounds) override {
    requested.push_back(bounds);
    return picture;
  }
};

} // namespace kelvane::platform::screen
