/*
 * Supplies the test doubles around a transcription run: a sink that records messages by channel, a
 * console that records its lines, and captures that play prepared audio. A run opens a capture
 * through the opener, reads buffers from its queue and ends the capture by destroying the stream.
 * The recorders can be read from the test while a run is writing to them, as their lists are
 * guarded by a mutex. The audio and layout settings are plain fields without a lock, so they must
 * be set before a run opens its capture.
 */
#pragma once
// Drives transcription runs against the in-process speech stand-in with synthetic captures.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/stt/run_slot.hpp"
#include "platform/audio/audio.hpp"
#include "tools/speech_standin/standin.hpp"
#include "speech_audio.hpp"
#include "wav_text.hpp"

namespace kelvane::audio::stt::testing {

// Records what a page would receive, per channel id.
class RecordingSink : public host::ChannelSink {
public:
  // The message is recorded even after close(); only the return value tells the sender that the
  // page is gone. A test can thus see whether anything was still sent.
  bool deliver(std::uint64_t channel_id, std::string json_text) override {
    std::lock_guard lock(m_mutex);
    m_messages.emplace_back(channel_id, std::move(json_text));
    return m_open;
  }
  // Returns copies in order of arrival, so a test can go on using them while more messages come
  // in.
  std::vector<std::string> on(std::uint64_t id) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [cid, text] : m_messages) {
      if (cid == id) out.push_back(text);
    }
    return out;
  }
  void close() {
    std::lock_guard lock(m_mutex);
    m_open = false;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::uint64_t, std::string>> m_messages;
  bool m_open = true;
};

class RecordingConsole {
public:
  // The callbacks point back to this object, so it must outlive each console made from it.
  Console console() {
    return Console{[this](std::string_view l) { add("out", l); }, [this](std::string_view l) { add("err", l); }};
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  // Works on a snapshot from lines(), which takes the lock itself. Taking the lock here as well
  // would deadlock, as the mutex is not recursive.
  bool has(const std::string& line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  bool has_prefix(const std::string& prefix) const { return count_prefix(prefix) > 0; }
  std::size_t count_prefix(const std::string& prefix) const {
    auto all = lines();
    return std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }

private:
  // Both streams go into one list, which keeps their order relative to each other. The prefix
  // tells them apart, as in "err: to connect".
  void add(const char* stream, std::string_view line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::string(stream) + ": " + std::string(line));
  }
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// A capture fed by a thread at real time, 10 ms a slice, as a device delivers: the WAV header
// of `layout`, then `speech` (raw samples in that layout) if set, then silence — or, with
// `end_after_speech`, the end of the queue (the device went away). Counts the captures open
// at once.
class SyntheticCaptures {
public:
  std::string speech;
  RawLayout layout;
  bool end_after_speech = false;

  CaptureOpener opener() {
    return [this](Source source, const std::optional<std::string>&, boost::asio::any_io_executor ex)
               -> Result<CaptureStream> {
      auto queue = std::make_shared<AudioQueue>(ex, audio_queue_capacity);
      auto header = layout.floating ? wav_header_text(static_cast<std::uint16_t>(layout.channels), layout.rate, 32,
                                                      SampleKind::floating)
                                    : wav_header_text(static_cast<std::uint16_t>(layout.channels), layout.rate);
      // Queued before playback can start, so the header always comes ahead of the samples.
      queue->try_send(boost::system::error_code{}, AudioBuffer(header.begin(), header.end()));
      {
        std::lock_guard lock(m_mutex);
        m_sources.push_back(source);
      }
      auto feeder = std::make_shared<Feeder>();
      int now = ++m_open;
      int seen = m_peak.load();
      // Raises the peak to the new count unless another thread has already set it as high. A
      // failed exchange reloads the current peak into seen, and the loop then checks again.
      while (now > seen && !m_peak.compare_exchange_weak(seen, now)) {
      }
      // Bytes in 10 ms. 48 kHz mono f32 gives 480 × 1 × 4 = 1920, and 44.1 kHz stereo f32 gives
      // 441 × 2 × 4 = 3528.
      const std::size_t slice = layout.rate / 100 * layout.channels * (layout.floating ? 4 : 2);
      // The audio and the end flag are copied when the capture opens, so a test may change them
      // for the next capture while this one plays.
      auto play = [feeder, queue, speech = speech, slice, end = end_after_speech] {
        feeder->thread = std::thread([feeder, queue, speech, slice, end] {
          // Sleeping until a fixed schedule, not for a fixed time, keeps the average rate right
          // even when a pass through the loop runs late.
          auto due = std::chrono::steady_clock::now();
          for (std::size_t at = 0; !feeder->stop; at += slice) {
            if (end && at >= speech.size()) {
              queue->close();
              return;
            }
            // Zero bytes are silence in both s16 and f32, so one buffer serves either layout.
            AudioBuffer buffer(slice, 0);
            if (at < speech.size()) {
              // The last piece of speech may be shorter than a slice. It is sent short and not
              // padded, so the total length stays exact.
              buffer.resize(std::min(slice, speech.size() - at));
              std::copy_n(speech.begin() + static_cast<std::ptrdiff_t>(at), buffer.size(), buffer.begin());
            }
            // The result is ignored: a slice the queue cannot take is lost and the schedule goes
            // on, so a slow reader never holds up the feeder.
            queue->try_send(boost::system::error_code{}, std::move(buffer));
            due += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(due);
          }
        });
        return Result<void>{};
      };
      auto stream = std::make_unique<Stream>(std::move(play), [this, feeder] {
        // The flag has to be set before the join, or the thread would play silence forever. The
        // count drops only after the thread has ended. A stream that was never played has no
        // thread to join.
        feeder->stop = true;
        if (feeder->thread.joinable()) feeder->thread.join();
        --m_open;
      });
      return CaptureStream{queue, std::move(stream), std::make_shared<std::atomic<std::uint64_t>>(0)};
    };
  }
  int peak_open() const { return m_peak; }
  int open_now() const { return m_open; }
  std::vector<Source> sources() const {
    std::lock_guard lock(m_mutex);
    return m_sources;
  }

private:
  // Shared by the play function, the thread and the release function, so it lives until the last
  // of them is gone.
  struct Feeder {
    std::atomic<bool> stop{false};
    std::thread thread;
  };
  // Plays by starting the feeder; destroying it stops the feeder, as closing a device stream does.
  class Stream final : public platform::InputStream {
  public:
    Stream(std::function<Result<void>()> play, std::function<void()> release)
        : m_play(std::move(play)), m_release(std::move(release)) {}
    ~Stream() override { m_release(); }
    Result<void> play() override { return m_play(); }

  private:
    std::function<Result<void>()> m_play;
    std::function<void()> m_release;
  };
  std::atomic<int> m_open{0}, m_peak{0};
  mutable std::mutex m_mutex;
  std::vector<Source> m_sources;
};

} // namespace kelvane::audio::stt::testing
