#pragma once
#include <string_view>

namespace kelvane::host::gtk {

// The script world that owns the native message handler. Page scripts, iframes and foreign
// pages never see it; only the relay below runs there, and only in our own top frames.
inline constexpr const char* bridge_world = "kelvane-bridge";
inline constexpr const char* bridge_handler = "kelvane";

// Runs in the bridge world: forwards the page's invocations to the native handler and hands
// answers and channel batches back to the page as window events carrying JSON text:
//   page -> "kelvane:invoke"  detail '{"id": <number|string>, "cmd": "...", "args": {...}}'
//   page <- "kelvane:reply"   detail '{"id": ..., "ok": true, "value": ...}' or '{"id", "ok": false, "error": "..."}'
//   page <- "kelvane:channel" detail '[{"id": <channel id>, "message": <JSON value>}, ...]' in send order
inline constexpr std::string_view relay_script = R"JS((() => {
  const handler = window.webkit.messageHandlers.kelvane;
  const answer = (text) => window.dispatchEvent(new CustomEvent('kelvane:reply', { detail: text }));
  // The host answers a message it refused (not JSON, too large, too deep) without an id: it
  // cannot trust one from it. This side knows what it forwarded and puts the id back, so the
  // caller's promise settles.
  const forwardedId = (text) => {
    let id;
    try { id = JSON.parse(text).id; } catch (_) { return null; }
    return typeof id === 'string' || (typeof id === 'number' && Number.isFinite(id)) ? id : null;
  };
  const noId = '{"id":null,';
  window.addEventListener('kelvane:invoke', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const settle = (reply) => {
      if (typeof reply === 'string' && reply.startsWith(noId)) {
        const id = forwardedId(text);
        if (id !== null) reply = '{"id":' + JSON.stringify(id) + ',' + reply.slice(noId.length);
      }
      answer(reply);
    };
    handler.postMessage(text).then(settle, (error) => {
      settle(JSON.stringify({ id: null, ok: false, error: String(error && error.message || error) }));
    });
  });
  window.__kelvaneRelay = Object.freeze({
    deliver(batch) { window.dispatchEvent(new CustomEvent('kelvane:channel', { detail: batch })); },
  });
})();)JS";

// Runs in the page's world before its scripts. Sets <html data-kelvane-platform="linux"> and
// window.__KELVANE_BRIDGE__, a small client of the events above (the UI has its own):
//   os                       the os plugin's answers (platform, arch, family, ...), synchronous
//   invoke(cmd, args)        a promise of the command's JSON answer; rejects with the error string
//   channel(onMessage)       {id, ref, close()}: pass `ref` ("__CHANNEL__:<id>") as an argument;
//                            onMessage gets each message's JSON value in send order
// Its call ids are strings and its channel ids start high, so it never collides with the UI's.
// @OS@ is replaced by the os plugin's object, @CONFIG@ by the UI's configuration in force (the
// built-in one or the user's file), which the UI prefers over the one it was built with.
inline constexpr std::string_view page_script = R"JS((() => {
  if (window.__KELVANE_BRIDGE__) return;
  Object.defineProperty(window, '__KELVANE_RUNTIME_CONFIG__', { value: Object.freeze(@CONFIG@) });
  const os = @OS@;
  if (document.documentElement) document.documentElement.setAttribute('data-kelvane-platform', os.platform);
  const pending = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextChannel = 1000000000;
  window.addEventListener('kelvane:reply', (event) => {
    if (typeof event.detail !== 'string') return;
    let reply;
    try { reply = JSON.parse(event.detail); } catch (_) { return; }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value); else call.reject(reply.error);
  });
  window.addEventListener('kelvane:channel', (event) => {
    if (typeof event.detail !== 'string' || channels.size === 0) return;
    for (const { id, message } of JSON.parse(event.detail)) {
      const onMessage = channels.get(id);
      if (onMessage) {
        try { onMessage(message); } catch (error) { console.error(error); }
      }
    }
  });
  const bridge = {
    os: Object.freeze(os),
    invoke(cmd, args = {}) {
      return new Promise((resolve, reject) => {
        const id = 'b' + nextCall++;
        let text;
        try { text = JSON.stringify({ id, cmd, args }); } catch (error) { reject(String(error)); return; }
        pending.set(id, { resolve, reject });
        window.dispatchEvent(new CustomEvent('kelvane:invoke', { detail: text }));
      });
    },
    channel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return Object.freeze({ id, ref: '__CHANNEL__:' + id, close() { channels.delete(id); } });
    },
  };
  Object.defineProperty(window, '__KELVANE_BRIDGE__', { value: Object.freeze(bridge), enumerable: false });
})();)JS";

} // namespace kelvane::host::gtk
