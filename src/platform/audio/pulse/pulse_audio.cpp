#include "platform/audio/pulse/pulse_audio.hpp"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <stdexcept>

namespace kelvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Capture slices of about 10 ms: small enough that a stalled consumer costs whole slices
// out of a deep queue, large enough to keep per-slice cost low.
constexpr pa_usec_t fragment_usec = 10'000;

std::string context_error(pa_context* ctx) {
  return ctx ? pa_strerror(pa_context_errno(ctx)) : "Connection failure";
}

SampleFormat from_pulse(pa_sample_format_t format) {
  switch (format) {
  case PA_SAMPLE_U8: return SampleFormat::u8;
  case PA_SAMPLE_S16LE:
  case PA_SAMPLE_S16BE: return SampleFormat::i16;
  case PA_SAMPLE_S24LE:
  case PA_SAMPLE_S24BE: return SampleFormat::i24;
  case PA_SAMPLE_S32LE:
  case PA_SAMPLE_S32BE: return SampleFormat::i32;
  case PA_SAMPLE_FLOAT32LE:
  case PA_SAMPLE_FLOAT32BE: return SampleFormat::f32;
  default: return SampleFormat::other;
  }
}

// Streams always carry little-endian samples; the server converts a big-endian device.
std::optional<pa_sample_format_t> to_pulse(SampleFormat format) {
  switch (format) {
  case SampleFormat::u8: return PA_SAMPLE_U8;
  case SampleFormat::i16: return PA_SAMPLE_S16LE;
  case SampleFormat::i24: return PA_SAMPLE_S24LE;
  case SampleFormat::i32: return PA_SAMPLE_S32LE;
  case SampleFormat::f32: return PA_SAMPLE_FLOAT32LE;
  default: return std::nullopt;
  }
}

StreamConfig config_of(const pa_sample_spec& spec) {
  return {spec.channels, spec.rate, from_pulse(spec.format)};
}

std::string text_or(const char* text, const char* fallback) {
  return text ? std::string(text) : std::string(fallback ? fallback : "");
}

} // namespace

// The main loop and the current connection. Everything below runs with the main-loop lock
// held; libpulse callbacks run on the main-loop thread, which holds it too.
struct PulseAudioHost::Core {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* ctx = nullptr;

  Core() {
    loop = pa_threaded_mainloop_new();
    if (!loop || pa_threaded_mainloop_start(loop) < 0) {
      if (loop) pa_threaded_mainloop_free(loop);
      throw std::runtime_error("cannot start the PulseAudio main loop");
    }
  }

  ~Core() {
    pa_threaded_mainloop_lock(loop);
    drop_context();
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }

  void drop_context() {
    if (!ctx) return;
    pa_context_set_state_callback(ctx, nullptr, nullptr);
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
    ctx = nullptr;
  }

  void signal() { pa_threaded_mainloop_signal(loop, 0); }

  // Waits on the loop until done() holds or the deadline passes; false on timeout.
  template <class Done>
  bool wait_until(Clock::time_point deadline, Done done) {
    struct Timer {
      Core* core;
      bool fired = false;
    } timer{this};
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return done();
    timeval tv{};
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, static_cast<pa_usec_t>(left.count()));
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    pa_time_event* event = api->time_new(
        api, &tv,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
          auto* t = static_cast<Timer*>(data);
          t->fired = true;
          t->core->signal();
        },
        &timer);
    while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop);
    api->time_free(event);
    return done();
  }

  // A ready connection, made anew when there is none or the server went away.
  Result<pa_context*> connected(Clock::time_point deadline) {
    if (ctx) {
      auto state = pa_context_get_state(ctx);
      if (state == PA_CONTEXT_READY) return ctx;
      if (!PA_CONTEXT_IS_GOOD(state)) drop_context();
    }
    if (!ctx) {
      ctx = pa_context_new(pa_threaded_mainloop_get_api(loop), "Kelvane");
      if (!ctx) return fail("Cannot create a PulseAudio context");
      pa_context_set_state_callback(
          ctx, [](pa_context*, void* data) { static_cast<Core*>(data)->signal(); }, this);
      if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::string error = context_error(ctx);
        drop_context();
        return fail(error);
      }
    }
    bool settled = wait_until(deadline, [&] {
      auto state = pa_context_get_state(ctx);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) {
      drop_context();
      return fail("Timed out connecting to the sound server");
    }
    if (pa_context_get_state(ctx) != PA_CONTEXT_READY) {
      std::string error = context_error(ctx);
      drop_context();
      return fail(error);
    }
    return ctx;
  }

  // What the server reports in one round trip.
  struct Snapshot {
    std::string default_sink;
    std::string default_source;
    struct Sink {
      std::string name, description, monitor;
      pa_sample_spec spec;
    };
    struct Source {
      std::string name, description;
      pa_sample_spec spec;
      bool is_monitor;
    };
    std::vector<Sink> sinks;
    std::vector<Source> sources;
  };

  Result<Snapshot> snapshot(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    auto c = connected(deadline);
    if (!c) return c.failure();

    struct Query {
      Core* core;
      Snapshot snap;
      int pending = 3;
      std::optional<std::string> error;
      void finish(pa_context* context, int eol) {
        if (eol < 0 && !error) error = context_error(context);
        --pending;
        core->signal();
      }
    } query{this, {}, 3, {}};

    pa_operation* ops[3] = {
        pa_context_get_server_info(
            ctx,
            [](pa_context* context, const pa_server_info* info, void* data) {
              auto* q = static_cast<Query*>(data);
              if (info) {
                q->snap.default_sink = text_or(info->default_sink_name, "");
                q->snap.default_source = text_or(info->default_source_name, "");
              }
              q->finish(context, info ? 1 : -1);
            },
            &query),
        pa_context_get_sink_info_list(
            ctx,
            [](pa_context* context, const pa_sink_info* info, int eol, void* data) {
              auto* q = static_cast<Query*>(data);
              if (eol) return q->finish(context, eol);
              q->snap.sinks.push_back({text_or(info->name, ""),
                                       text_or(info->description, info->name),
                                       text_or(info->monitor_source_name, ""), info->sample_spec});
            },
            &query),
        pa_context_get_source_info_list(
            ctx,
            [](pa_context* context, const pa_source_info* info, int eol, void* data) {
              auto* q = static_cast<Query*>(data);
              if (eol) return q->finish(context, eol);
              q->snap.sources.push_back({text_or(info->name, ""),
                                         text_or(info->description, info->name), info->sample_spec,
                                         info->monitor_of_sink != PA_INVALID_INDEX});
            },
            &query),
    };
    for (auto* op : ops) {
      if (!op) {
        query.error = context_error(ctx);
        --query.pending;
      }
    }
    bool done = wait_until(deadline, [&] { return query.pending == 0; });
    for (auto* op : ops) {
      if (!op) continue;
      // After a cancel under the lock no callback of this query runs any more.
      if (!done) pa_operation_cancel(op);
      pa_operation_unref(op);
    }
    if (!done) return fail("Timed out waiting for the sound server");
    if (query.error) return fail(*query.error);
    return std::move(query.snap);
  }
};

namespace {

class Locked {
public:
  explicit Locked(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(loop); }
  ~Locked() { pa_threaded_mainloop_unlock(m_loop); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

private:
  pa_threaded_mainloop* m_loop;
};

AudioDevice sink_device(const PulseAudioHost::Core::Snapshot::Sink& sink) {
  AudioDevice d;
  d.name = sink.description;
  d.id = sink.name;
  d.record_id = sink.monitor; // resolved explicitly; @DEFAULT_MONITOR@ is unreliable
  d.can_play = true;
  d.default_output = config_of(sink.spec);
  return d;
}

AudioDevice source_device(const PulseAudioHost::Core::Snapshot::Source& source) {
  AudioDevice d;
  d.name = source.description;
  d.id = source.name;
  d.record_id = source.name;
  d.can_record = true;
  d.default_input = config_of(source.spec);
  return d;
}

class PulseInputStream final : public InputStream {
public:
  PulseInputStream(std::shared_ptr<PulseAudioHost::Core> core, std::chrono::milliseconds timeout,
                   std::size_t frame_bytes, DataCallback on_data, ErrorCallback on_error)
      : m_core(std::move(core)), m_timeout(timeout), m_frame(frame_bytes),
        m_on_data(std::move(on_data)), m_on_error(std::move(on_error)) {
    m_carry.reserve(m_frame);
  }

  ~PulseInputStream() override {
    if (!m_stream) return;
    // Under the lock no callback is running; cleared callbacks cannot run later.
    Locked lock(m_core->loop);
    release();
  }

  Result<void> build(const std::string& source, const pa_sample_spec& spec) {
    auto deadline = Clock::now() + m_timeout;
    Locked lock(m_core->loop);
    auto c = m_core->connected(deadline);
    if (!c) return c.failure();
    m_ctx = pa_context_ref(c.value());
    m_stream = pa_stream_new(m_ctx, "Kelvane capture", &spec, nullptr);
    if (!m_stream) return fail(context_error(m_ctx));
    pa_stream_set_state_callback(m_stream, &PulseInputStream::on_state, this);
    pa_stream_set_read_callback(m_stream, &PulseInputStream::on_read, this);

    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr); // (uint32_t)-1: server's choice
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_usec, &spec));
    // Without ADJUST_LATENCY the server ignores fragsize and sends 2-second bursts. DONT_MOVE:
    // a vanished device ends the stream (reported) instead of silently recording another.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                                PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, source.c_str(), &attr, flags) < 0) {
      std::string error = context_error(m_ctx);
      release();
      return fail(error);
    }
    bool settled = m_core->wait_until(deadline, [&] {
      auto state = pa_stream_get_state(m_stream);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
      std::string error = settled ? context_error(m_ctx) : "Timed out opening the stream";
      release();
      return fail(error);
    }
    m_ready = true;
    return {};
  }

  Result<void> play() override {
    auto deadline = Clock::now() + m_timeout;
    Locked lock(m_core->loop);
    if (!m_stream || m_failed) return fail("The stream is no longer available");
    struct Done {
      PulseAudioHost::Core* core;
      bool done = false;
      bool ok = false;
    } result{m_core.get()};
    pa_operation* op = pa_stream_cork(
        m_stream, 0,
        [](pa_stream*, int success, void* data) {
          auto* r = static_cast<Done*>(data);
          r->done = true;
          r->ok = success != 0;
          r->core->signal();
        },
        &result);
    if (!op) return fail(context_error(m_ctx));
    bool done = m_core->wait_until(deadline, [&] { return result.done; });
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!done) return fail("Timed out starting the stream");
    if (!result.ok) return fail(context_error(m_ctx));
    return {};
  }

private:
  void release() {
    if (m_stream) {
      pa_stream_set_state_callback(m_stream, nullptr, nullptr);
      pa_stream_set_read_callback(m_stream, nullptr, nullptr);
      if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) pa_stream_disconnect(m_stream);
      pa_stream_unref(m_stream);
      m_stream = nullptr;
    }
    if (m_ctx) {
      pa_context_unref(m_ctx);
      m_ctx = nullptr;
    }
  }

  static void on_state(pa_stream* stream, void* data) {
    auto* self = static_cast<PulseInputStream*>(data);
    self->m_core->signal();
    if (!self->m_ready || self->m_failed) return;
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
      self->m_failed = true;
      self->m_on_error(context_error(self->m_ctx));
    }
  }

  static void on_read(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseInputStream*>(data);
    const void* bytes = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
      // A hole (no data, size > 0) carries nothing to record.
      if (bytes && !self->m_failed) {
        self->deliver({static_cast<const std::uint8_t*>(bytes), size});
      }
      pa_stream_drop(stream);
    }
  }

  // Hands on whole frames only; a split frame waits for the rest of its bytes.
  void deliver(std::span<const std::uint8_t> bytes) {
    if (!m_carry.empty()) {
      std::size_t take = std::min(m_frame - m_carry.size(), bytes.size());
      m_carry.insert(m_carry.end(), bytes.begin(), bytes.begin() + take);
      bytes = bytes.subspan(take);
      if (m_carry.size() < m_frame) return;
      m_on_data(m_carry);
      m_carry.clear();
    }
    std::size_t whole = bytes.size() - bytes.size() % m_frame;
    if (whole > 0) m_on_data(bytes.first(whole));
    m_carry.assign(bytes.begin() + whole, bytes.end());
  }

  std::shared_ptr<PulseAudioHost::Core> m_core;
  std::chrono::milliseconds m_timeout;
  std::size_t m_frame;
  DataCallback m_on_data;
  ErrorCallback m_on_error;
  std::vector<std::uint8_t> m_carry;
  pa_context* m_ctx = nullptr;
  pa_stream* m_stream = nullptr;
  bool m_ready = false;
  bool m_failed = false;
};

} // namespace

PulseAudioHost::PulseAudioHost(std::chrono::milliseconds timeout) : m_timeout(timeout) {
  try {
    m_core = std::make_shared<Core>();
  } catch (const std::exception&) {
    // Left without a main loop: every call reports the failure instead of throwing.
  }
}

namespace {
const char* const no_loop = "Cannot start the PulseAudio main loop";
}

PulseAudioHost::~PulseAudioHost() = default;

Result<std::vector<AudioDevice>> PulseAudioHost::devices() {
  if (!m_core) return fail(no_loop);
  Locked lock(m_core->loop);
  auto snap = m_core->snapshot(m_timeout);
  if (!snap) return snap.failure();
  std::vector<AudioDevice> list;
  for (const auto& sink : snap.value().sinks) list.push_back(sink_device(sink));
  for (const auto& source : snap.value().sources) {
    if (!source.is_monitor) list.push_back(source_device(source));
  }
  return list;
}

Result<std::optional<AudioDevice>> PulseAudioHost::default_input_device() {
  if (!m_core) return fail(no_loop);
  Locked lock(m_core->loop);
  auto snap = m_core->snapshot(m_timeout);
  if (!snap) return snap.failure();
  for (const auto& source : snap.value().sources) {
    // A monitor may be the default source when no real input exists; it still records.
    if (source.name == snap.value().default_source) {
      return std::optional<AudioDevice>(source_device(source));
    }
  }
  return std::optional<AudioDevice>();
}

Result<std::optional<AudioDevice>> PulseAudioHost::default_output_device() {
  if (!m_core) return fail(no_loop);
  Locked lock(m_core->loop);
  auto snap = m_core->snapshot(m_timeout);
  if (!snap) return snap.failure();
  for (const auto& sink : snap.value().sinks) {
    if (sink.name == snap.value().default_sink) return std::optional<AudioDevice>(sink_device(sink));
  }
  return std::optional<AudioDevice>();
}

Result<std::unique_ptr<InputStream>> PulseAudioHost::open_input(const AudioDevice& device,
                                                                const StreamConfig& config,
                                                                DataCallback on_data,
                                                                ErrorCallback on_error) {
  if (!m_core) return fail(no_loop);
  if (device.record_id.empty()) return fail("The device has no input side to record");
  auto format = to_pulse(config.format);
  if (!format) {
    return fail("Sample format " + std::string(to_string(config.format)) + " is not supported");
  }
  pa_sample_spec spec{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
  if (config.channels == 0 || config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
    return fail("Invalid stream configuration: " + describe(config));
  }
  auto stream = std::make_unique<PulseInputStream>(m_core, m_timeout, config.frame_bytes(),
                                                   std::move(on_data), std::move(on_error));
  auto built = stream->build(device.record_id, spec);
  if (!built) return built.failure();
  return std::unique_ptr<InputStream>(std::move(stream));
}

} // namespace kelvane::platform
