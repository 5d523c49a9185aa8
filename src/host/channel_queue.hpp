#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "host/channel.hpp"

namespace kelvane::host {

// One window's channel FIFO. Senders on any thread append; the first message after a drain
// calls `wake` (once per batch), which must schedule take() on the main thread.
class ChannelQueue final : public ChannelSink {
public:
  using Message = std::pair<std::uint64_t, std::string>;

  explicit ChannelQueue(std::function<void()> wake) : m_wake(std::move(wake)) {}

  bool deliver(std::uint64_t channel_id, std::string json_text) override {
    bool wake = false;
    {
      std::lock_guard lock(m_mutex);
      if (m_closed) return false;
      m_queue.emplace_back(channel_id, std::move(json_text));
      wake = !m_scheduled;
      m_scheduled = true;
    }
    if (wake) m_wake();
    return true;
  }

  // Everything queued so far that is JSON, in send order. Text that is not JSON is dropped
  // here, for every host: the page parses each batch whole, so it must never be handed text
  // it cannot parse.
  std::vector<Message> take() {
    std::vector<Message> batch;
    {
      std::lock_guard lock(m_mutex);
      batch.swap(m_queue);
      m_scheduled = false;
    }
    std::erase_if(batch, [](const Message& m) { return !Json::accept(m.second); });
    return batch;
  }

  std::shared_ptr<void> when_closed(std::function<void()> gone) override {
    auto watch = std::make_shared<std::function<void()>>(std::move(gone));
    {
      std::lock_guard lock(m_mutex);
      if (!m_closed) {
        std::erase_if(m_watches, [](const auto& w) { return w.expired(); });
        m_watches.push_back(watch);
        return watch;
      }
    }
    (*watch)();
    return nullptr;
  }

  // The page is gone: queued messages are dropped, later sends fail quietly, and whoever
  // watches the page hears of it.
  void close() {
    std::vector<std::weak_ptr<std::function<void()>>> watches;
    {
      std::lock_guard lock(m_mutex);
      if (m_closed) return;
      m_closed = true;
      m_queue.clear();
      watches.swap(m_watches);
    }
    for (const auto& w : watches) {
      if (auto gone = w.lock()) (*gone)();
    }
  }

private:
  std::function<void()> m_wake;
  std::mutex m_mutex;
  std::vector<Message> m_queue;
  bool m_scheduled = false;
  bool m_closed = false;
  std::vector<std::weak_ptr<std::function<void()>>> m_watches;
};

} // namespace kelvane::host
