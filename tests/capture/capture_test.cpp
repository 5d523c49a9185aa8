#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "capture/capture.hpp"
#include "capture/png_probe.hpp"
#include "platform/screen/fake/fake_screen.hpp"

namespace kelvane::capture {
namespace {
using platform::screen::Bounds;
using platform::screen::ChannelOrder;
using platform::screen::Display;
using platform::screen::FakeScreen;
using platform::screen::Image;
using testing::decode_base64;
using testing::decode_png;

using Bytes = std::vector<std::uint8_t>;

// 2x2 pixels, 4 bytes of junk padding per row (stride 12). Source channel bytes are
// distinct per pixel so a swapped or shifted byte shows.
Image padded(ChannelOrder order, Bytes row0, Bytes row1) {
  Image img;
  img.width = 2;
  img.height = 2;
  img.stride = 12;
  img.order = order;
  img.pixels = row0;
  img.pixels.insert(img.pixels.end(), {0xee, 0xee, 0xee, 0xee});
  img.pixels.insert(img.pixels.end(), row1.begin(), row1.end());
  img.pixels.insert(img.pixels.end(), {0xee, 0xee, 0xee, 0xee});
  return img;
}

TEST(CapturePixels, DropsRowPaddingAndReordersToRgba) {
  struct Case {
    const char* name;
    ChannelOrder order;
    Bytes expected; // 2x2 RGBA, rows packed
  };
  // Every source: pixel n carries bytes (n1, n2, n3, n4) in memory order.
  const Bytes row0 = {0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24};
  const Bytes row1 = {0x31, 0x32, 0x33, 0x34, 0x41, 0x42, 0x43, 0x44};
  const Case cases[] = {
      {"bgra", ChannelOrder::bgra,
       {0x13, 0x12, 0x11, 0x14, 0x23, 0x22, 0x21, 0x24, 0x33, 0x32, 0x31, 0x34, 0x43, 0x42, 0x41, 0x44}},
      {"bgrx", ChannelOrder::bgrx,
       {0x13, 0x12, 0x11, 0xff, 0x23, 0x22, 0x21, 0xff, 0x33, 0x32, 0x31, 0xff, 0x43, 0x42, 0x41, 0xff}},
      {"rgba", ChannelOrder::rgba,
       {0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0x31, 0x32, 0x33, 0x34, 0x41, 0x42, 0x43, 0x44}},
      {"xrgb", ChannelOrder::xrgb,
       {0x12, 0x13, 0x14, 0xff, 0x22, 0x23, 0x24, 0xff, 0x32, 0x33, 0x34, 0xff, 0x42, 0x43, 0x44, 0xff}},
  };
  for (const auto& c : cases) {
    auto out = to_rgba(padded(c.order, row0, row1));
    ASSERT_TRUE(out.ok()) << c.name << ": " << out.error();
    EXPECT_EQ(out.value().width, 2) << c.name;
    EXPECT_EQ(out.value().height, 2) << c.name;
    EXPECT_EQ(out.value().pixels, c.expected) << c.name;
  }
}

TEST(CapturePixels, ChecksTheBufferAgainstItsGeometry) {
  Image tight = padded(ChannelOrder::bgra, Bytes(8, 1), Bytes(8, 2));
  tight.pixels.resize(12 + 8); // the last row without its padding is still whole
  EXPECT_TRUE(to_rgba(tight).ok());

  struct Case {
    const char* name;
    void (*spoil)(Image&);
  };
  const Case bad[] = {
      {"last row cut", [](Image& i) { i.pixels.resize(12 + 7); }},
      {"stride under a row", [](Image& i) { i.stride = 7; }},
      {"no width", [](Image& i) { i.width = 0; }},
      {"negative height", [](Image& i) { i.height = -1; }},
      {"stride overflowing", [](Image& i) { i.stride = SIZE_MAX / 2; }},
  };
  for (const auto& c : bad) {
    Image img = padded(ChannelOrder::bgra, Bytes(8, 1), Bytes(8, 2));
    c.spoil(img);
    EXPECT_FALSE(to_rgba(img).ok()) << c.name;
  }
}

TEST(CaptureScreen, TakesTheFirstDisplayOnly) {
  FakeScreen screen;
  screen.display_list = std::vector<Display>{{"main", {0, 0, 2, 2}}, {"side", {2, 0, 640, 480}}};
  screen.picture = padded(ChannelOrder::bgrx, Bytes(8, 9), Bytes(8, 9));
  auto picture = capture_screen(screen);
  ASSERT_TRUE(picture.ok()) << picture.error();
  ASSERT_EQ(screen.requested.size(), 1u);
  EXPECT_EQ(screen.requested[0].x, 0);
  EXPECT_EQ(screen.requested[0].width, 2);
  EXPECT_EQ(picture.value().pixels.size(), 16u);
}

TEST(CaptureScreen, FailuresOfTheFacility) {
  FakeScreen none;
  EXPECT_EQ(capture_screen(none).error(), "No screen found");
  EXPECT_TRUE(none.requested.empty());

  FakeScreen unlisted;
  unlisted.display_list = fail("display list unavailable");
  EXPECT_FALSE(capture_screen(unlisted).ok());

  FakeScreen no_image;
  no_image.display_list = std::vector<Display>{{"main", {0, 0, 4, 4}}};
  EXPECT_FALSE(capture_screen(no_image).ok());
}

// The capture facility's failure texts as the page receives them.
TEST(Screenshot, AnswersTheFixedFailureTexts) {
  struct Case {
    const char* name;
    std::function<Result<Picture>()> capture;
    const char* answer;
  };
  const Case cases[] = {
      {"capture failed", [] { return Result<Picture>(fail("No screen found")); }, "Failed to capture screen!"},
      {"short buffer", [] { return Result<Picture>(Picture{Bytes(2 * 2 * 4 - 1), 2, 2}); },
       "Failed to convert to buffer!"},
      {"empty picture", [] { return Result<Picture>(Picture{{}, 0, 0}); }, "Failed to convert to buffer!"},
  };
  for (const auto& c : cases) {
    auto answer = screenshot_all(c.capture);
    ASSERT_FALSE(answer.ok()) << c.name;
    EXPECT_EQ(answer.error(), c.answer) << c.name;
  }
}

TEST(Screenshot, NoDisplayServerIsACaptureFailure) {
  const char* saved = std::getenv("DISPLAY");
  std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("DISPLAY", ":65000", 1); // no server listens there
  auto answer = screenshot_all([] { return capture_screen(platform::screen::open_screen); });
  if (old) setenv("DISPLAY", old->c_str(), 1);
  else unsetenv("DISPLAY");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Failed to capture screen!");
}

TEST(Screenshot, AnswerCarriesTheWholePngAndLogsOnlyItsLength) {
  // Opaque and translucent pixels, so a dropped or swapped alpha shows.
  Picture picture{{}, 3, 2};
  for (int i = 0; i < 6; ++i) {
    picture.pixels.insert(picture.pixels.end(), {std::uint8_t(40 * i), std::uint8_t(255 - 40 * i),
                                                 std::uint8_t(7 * i), std::uint8_t(i % 2 ? 0x80 : 0xff)});
  }
  using namespace std::chrono;
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  ::testing::internal::CaptureStdout();
  auto answer = screenshot_all([&] { return Result<Picture>(picture); });
  const std::string out = ::testing::internal::GetCapturedStdout();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(answer.ok()) << answer.error();

  const Json& json = answer.value();
  ASSERT_TRUE(json.is_object());
  EXPECT_EQ(json.size(), 2u);
  EXPECT_EQ(json.dump().rfind("{\"data\":", 0), 0u) << "data comes first";
  const std::string data = json.at("data").get<std::string>();
  EXPECT_EQ(data.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(data.size() % 4, 0u);
  ASSERT_TRUE(json.at("timestamp").is_number_integer());
  EXPECT_GE(json.at("timestamp").get<long long>(), before);
  EXPECT_LE(json.at("timestamp").get<long long>(), after);

  const auto file = decode_base64(data);
  EXPECT_TRUE(testing::has_png_signature(file));
  const auto png = decode_png(file);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 3u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  EXPECT_EQ(png.rgba, picture.pixels);

  EXPECT_EQ(out, "Capture base64: " + std::to_string(data.size()) + "\n");
}

TEST(CaptureBase64, StandardAlphabetPaddedOneLine) {
  // RFC 4648 section 10, plus bytes that need "+" and "/".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [plain, encoded] : cases) {
    const Bytes bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64(bytes), encoded) << plain;
  }
}

TEST(CaptureBase64, LargeInputCrossesSliceBoundariesIntact) {
  // Larger than one encoder slice and not a multiple of three, as a big PNG would be.
  Bytes big((std::size_t{3} << 24) + 100001);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  const std::string text = base64(big);
  EXPECT_EQ(text.size(), 4 * ((big.size() + 2) / 3));
  EXPECT_EQ(text.find_first_of(std::string("\n\r\0", 3)), std::string::npos);
  EXPECT_EQ(decode_base64(text), big);
}

TEST(CapturePng, RejectsAPictureItsPixelsCannotFill) {
  EXPECT_FALSE(encode_png(Picture{Bytes(15), 2, 2}).ok());
  EXPECT_FALSE(encode_png(Picture{{}, 0, 0}).ok());
}

} // namespace
} // namespace kelvane::capture
