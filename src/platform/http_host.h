// The --serve host: the page and its bridge on 127.0.0.1 only.
//
// Routes
//   GET  anything else                 embedded assets (no token), with the
//                                      page's fallback to index.html
//   POST /__ipc/invoke/<command>       a program command; body = JSON args
//   POST /__ipc/plugin/<operation>     a host operation the page may call
//   GET  /__ipc/events                 backend events, as a text/event-stream:
//                                      one block "data: {"event":NAME,"payload":P}\n\n"
//                                      per event, ": keep-alive" comments between
// A command or operation answers 200 with {"ok":<result>} or {"err":"<text>"};
// an operation outside the grants answers {"err":"Command <op> not allowed by ACL"}.
// A name with characters outside the route's plain ones, another method, or another
// /__ipc/ path finds no route (404). The routes, the token check and the envelope are
// the bridge's (platform/bridge.h); this host adds its transport checks below.
//
// Every request must name the host as "127.0.0.1:PORT" or "localhost:PORT"
// (else 421). Bridge requests (/__ipc/...) must also carry the launch token
// in "X-Quillora-Token" (else 403), must not come from a foreign Origin (a
// present Origin must be "http://" + Host; else 403), and POSTs must be
// "application/json" (else 415). Refusals carry a short text body.
//
// Request heads, bodies and idle kept-alive connections are read by one thread for
// every connection; only a whole request that passed the checks above goes to a
// worker, so clients that send slowly or not at all, with or without the token, hold
// no worker. A head must arrive whole within 5 s of the wait for it (an idle
// kept-alive connection is closed after as long), a body must not pause 10 s. A body
// over its command's bound (platform/bridge.h: kMaxRequestBytes, or
// kMaxFileRequestBytes for the commands that carry file bytes) is refused by its
// Content-Length, before it is read: 413 "Request too large".
//
// Asset requests (no token) have a small pool of workers of their own and bridge
// requests another, so the page's calls never wait behind asset answers. An answer
// must be taken whole within a bound (5 s for an asset, 30 s for a bridge answer,
// each plus 1 s per MiB), else the connection is closed: a client that asks and
// never reads holds an asset worker that long at most.
//
// The token is 256 random bits per launch; startup_url() carries it in the
// fragment, which browsers never send to the server.
//
// Granted operations (browser stand-ins; anything else is refused):
//   event.listen -> listener id      event.unlisten, event.emit -> null
//   window.is_maximized -> false     window.minimize, window.toggle_maximize,
//   window.close, window.start_dragging, window.internal_toggle_maximize,
//   webview.set_zoom -> null         updater.check -> null (no update)
//   dialog.open, dialog.save, opener.open_url, updater.download,
//   updater.install -> an error saying the browser host cannot do it
//   (opener.open_url first refuses addresses outside mailto:, tel:, http:, https:
//   with "Not allowed to open url <url>")
//
// Thread safety: publish_event may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"
#include "platform/bridge.h"
#include "platform/embedded_assets.h"
#include "platform/ipc.h"

namespace quillora::platform {

#ifndef QUILLORA_SERVE_PORT
#define QUILLORA_SERVE_PORT 47615
#endif
// Fixed so the page's origin (and its local storage) survives restarts.
inline constexpr int kDefaultServePort = QUILLORA_SERVE_PORT;

using AssetLookup = std::function<std::optional<ServedAsset>(std::string_view path)>;

struct HttpHostOptions {
  int port = kDefaultServePort;  // 0 = any free port (tests)
  int port_attempts = 20;        // next ports tried when `port` is taken
  std::string token;             // empty = a fresh random token
  AssetLookup assets;            // empty = find_asset
  // Carries out /__ipc/plugin/<operation> (grants included) in place of the browser
  // stand-ins below when set; answers {"ok":result} or {"err":display text}.
  PluginFn plugin;
};

class HttpHost {
 public:
  HttpHost(DispatchFn dispatch, HttpHostOptions options = {});
  ~HttpHost();
  HttpHost(const HttpHost&) = delete;
  HttpHost& operator=(const HttpHost&) = delete;

  // Binds and starts serving on a thread of its own. On failure returns
  // false with `error` set. A taken port moves on to the next free one and
  // sets `warning`.
  bool start(std::string* error, std::string* warning = nullptr);
  void stop();
  // Blocks until stop() is called (from another thread or a signal).
  void wait();

  int port() const;
  const std::string& token() const;
  // "http://127.0.0.1:PORT/#token=..."
  std::string startup_url() const;

  // Sends an event to every open events stream.
  void publish_event(std::string_view name, const Json& payload);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillora::platform
