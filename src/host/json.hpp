#pragma once
#include <nlohmann/json.hpp>

namespace kelvane {
using Json = nlohmann::json;
// Wherever key order is part of a wire form (events, records printed to pages).
using OrderedJson = nlohmann::ordered_json;
} // namespace kelvane
