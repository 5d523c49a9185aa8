// The speech stand-in as a service: what it accepts on the connection request, and what it
// refuses on the wire. Driven by a bare WebSocket client so that every byte is ours.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "audio/stt/protocol.hpp"
#include "tools/speech_standin/standin.hpp"
#include "wav_text.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace speech = kelvane::tools::speech;
namespace p = kelvane::audio::stt::protocol;
using tcp = asio::ip::tcp;
using kelvane::audio::stt::testing::wav_header_text;

namespace {

const std::string target = "/speech/recognition/conversation/cognitiveservices/v1"
                           "?language=en-GB&format=simple&profanity=masked&storeAudio=false";

std::unique_ptr<speech::Standin> start_standin() {
  speech::Options options;
  options.script = speech::Script::parse(kelvane::Json{{"connections", {{{"steps", kelvane::Json::array()}}}}}).value();
  options.expected_key = "the-key";
  options.expected_token = "the-token";
  options.verbose = false;
  return std::move(speech::Standin::start(std::move(options))).value();
}

struct Client {
  asio::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  websocket::response_type response;
  beast::error_code ec;

  Client(std::uint16_t port, const std::string& query, const p::Headers& headers) {
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      req.set("X-ConnectionId", p::new_id());
      for (const auto& [name, value] : headers) req.set(name, value);
    }));
    ws.handshake(response, "127.0.0.1", target + query, ec);
  }
  void text(const std::string& path, const std::string& id, const std::string& body) {
    ws.text(true);
    ws.write(asio::buffer(p::encode_text({{"Path", path}, {"X-RequestId", id}, {"Content-Type", "application/json"}}, body)));
  }
  void audio(const std::string& id, const std::string& bytes, bool wav = false) {
    p::Headers h{{"Path", "audio"}, {"X-RequestId", id}};
    if (wav) h.emplace_back("Content-Type", "audio/x-wav");
    ws.binary(true);
    ws.write(asio::buffer(p::encode_binary(h, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})));
  }
  // Opens a turn: speech.config, speech.context and the RIFF header message.
  void open_turn(const std::string& id, const std::string& wav_header) {
    text("speech.config", id, R"({"context":{}})");
    text("speech.context", id, "{}");
    audio(id, wav_header, true);
  }
  // Reads until the service closes; its close code (0 when it did not).
  int close_code() {
    beast::flat_buffer buffer;
    beast::error_code read_ec;
    while (!read_ec) ws.read(buffer, read_ec);
    return read_ec == websocket::error::closed ? ws.reason().code : 0;
  }
};

} // namespace

TEST(SpeechStandin, AcceptsTheKeyOrATokenAsHeaderOrInTheQuery) {
  auto standin = start_standin();
  struct Case {
    const char* name;
    std::string query;
    p::Headers headers;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"key header", "", {{"Ocp-Apim-Subscription-Key", "the-key"}}, 101},
      {"key in the query (the public SDK's browser form)", "&Ocp-Apim-Subscription-Key=the-key", {}, 101},
      {"bearer token header", "", {{"Authorization", "Bearer the-token"}}, 101},
      {"bearer token in the query", "&Authorization=Bearer%20the-token", {}, 101},
      {"wrong key", "", {{"Ocp-Apim-Subscription-Key", "other"}}, 401},
      {"wrong token", "", {{"Authorization", "Bearer other"}}, 401},
      {"no credentials", "", {}, 401},
  };
  for (const auto& c : cases) {
    Client client(standin->port(), c.query, c.headers);
    EXPECT_EQ(client.response.result_int(), c.status) << c.name;
  }
  const auto seen = standin->observations();
  EXPECT_EQ(seen.upgrades, 4);
  EXPECT_EQ(seen.key_in_url, 2);
  EXPECT_EQ(seen.bearer_tokens, 2);
  EXPECT_EQ(seen.violations.size(), 3u) << "each refused request is a client fault";
}

TEST(SpeechStandin, RefusesAudioThatIsNot16kMonoS16AtRealTime) {
  auto standin = start_standin();
  const p::Headers key{{"Ocp-Apim-Subscription-Key", "the-key"}};
  {
    // The device's own format, as our client sent it before: closed with 1007.
    Client client(standin->port(), "", key);
    client.open_turn(p::new_id(), wav_header_text(2, 48000));
    EXPECT_EQ(client.close_code(), 1007);
  }
  const auto after_format = standin->observations().violations;
  ASSERT_EQ(after_format.size(), 1u);
  EXPECT_NE(after_format[0].find("48000 Hz, 2 channel(s)"), std::string::npos) << after_format[0];
  {
    // The right header, but ten seconds of samples at once: more bytes than the header says.
    Client client(standin->port(), "", key);
    const std::string id = p::new_id();
    client.open_turn(id, wav_header_text(1, 16000));
    for (int i = 0; i < 100; ++i) client.audio(id, std::string(3200, '\0'));
    client.ws.close(websocket::close_code::normal);
  }
  ASSERT_TRUE(standin->wait_until([](const speech::Observations& o) { return o.closed_by_client >= 1; },
                                  std::chrono::seconds(5)));
  const auto after_rate = standin->observations().violations;
  ASSERT_EQ(after_rate.size(), 2u);
  EXPECT_NE(after_rate[1].find("faster than real time"), std::string::npos) << after_rate[1];
}
