#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "settings/settings.hpp"

namespace kelvane::settings {
namespace {

std::string file_text(const char* opacity, const char* prot, const char* steps) {
  return std::string("{\n  \"opacity\": ") + opacity + ",\n  \"contentProtected\": " + prot +
         ",\n  \"blackholeStepsShows\": " + steps + "\n}";
}

TEST(SettingsFormat, FileTextForTableOfOpacities) {
  struct Case {
    float opacity;
    const char* text;
  };
  for (auto [opacity, text] : {Case{1.0f, "1.0"}, Case{0.35f, "0.35"}, Case{0.1f, "0.1"},
                               Case{0.29f, "0.29"}, Case{0.0f, "0.0"}, Case{1e-7f, "0.0000001"}}) {
    SCOPED_TRACE(text);
    auto json = to_json(Settings{opacity, true, false});
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(json.value(), file_text(text, "true", "false"));
  }
  EXPECT_EQ(to_json(default_settings).value(), file_text("1.0", "false", "true"));
}

TEST(SettingsFormat, EveryWrittenOpacityReadsBackBitForBit) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> bits(0, 0x3f800000u); // 0.0 .. 1.0 as IEEE bits
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t b = bits(rng);
    float f;
    std::memcpy(&f, &b, sizeof f);
    Settings s{f, false, true};
    auto text = to_json(s).value();
    auto back = from_json(text);
    ASSERT_TRUE(back.ok()) << text;
    std::uint32_t rb;
    std::memcpy(&rb, &back.value().opacity, sizeof rb);
    ASSERT_EQ(rb, b) << text;
    auto shown = format_opacity(f);
    ASSERT_NE(shown.find('.'), std::string::npos) << shown;
    ASSERT_EQ(shown.find_first_of("eE"), std::string::npos) << shown;
  }
}

TEST(SettingsFormat, SerialisingANonFiniteOpacityFails) {
  auto r = to_json(Settings{std::numeric_limits<float>::infinity(), false, true});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to serialize settings: "));
}

TEST(SettingsParse, AcceptsValidFilesAndIgnoresExtraKeys) {
  struct Case {
    const char* text;
    Settings expected;
  };
  const Case cases[] = {
      {R"({"opacity":0.5,"contentProtected":true,"blackholeStepsShows":false})", {0.5f, true, false}},
      // key order is free, integers are numbers, extra keys (even duplicated ones) are ignored
      {R"({"blackholeStepsShows":true,"x":[1,{"y":null}],"x":2,"contentProtected":false,"opacity":1})",
       {1.0f, false, true}},
      // the range is not a parse concern
      {R"({"opacity":2.0,"contentProtected":false,"blackholeStepsShows":true})", {2.0f, false, true}},
      {" \n{\"opacity\":-0.5,\"contentProtected\":false,\"blackholeStepsShows\":true}\n ", {-0.5f, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = from_json(c.text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), c.expected);
  }
}

TEST(SettingsParse, RejectsMissingDuplicatedMistypedAndNonJson) {
  const char* cases[] = {
      "",
      "not json",
      "{",
      "null",
      "[1.0,false,true]",
      R"({"opacity":1.0})",
      R"({"contentProtected":false,"blackholeStepsShows":true})",
      R"({"opacity":1.0,"contentProtected":false})",
      R"({"opacity":1.0,"opacity":0.5,"contentProtected":false,"blackholeStepsShows":true})",
      R"({"opacity":1.0,"contentProtected":false,"blackholeStepsShows":true,"contentProtected":true})",
      R"({"opacity":"1.0","contentProtected":false,"blackholeStepsShows":true})",
      R"({"opacity":null,"contentProtected":false,"blackholeStepsShows":true})",
      R"({"opacity":1.0,"contentProtected":0,"blackholeStepsShows":true})",
      R"({"opacity":1.0,"contentProtected":false,"blackholeStepsShows":"true"})",
      R"({"opacity":1.0,"contentProtected":false,"blackholeStepsShows":true} trailing)",
      R"({"opacity":1e999,"contentProtected":false,"blackholeStepsShows":true})",
      "{\"opacity\":1.0,\"contentProtected\":false,\"blackholeStepsShows\":true,\"k\":\"\xff\"}",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto r = from_json(text);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Failed to parse settings JSON: ")) << r.error();
  }
}

TEST(SettingsParse, HugeOpacitySaturatesInsteadOfWrapping) {
  auto r = from_json(R"({"opacity":1e300,"contentProtected":false,"blackholeStepsShows":true})");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(opacity_in_range(r.value().opacity));
}

} // namespace
} // namespace kelvane::settings
