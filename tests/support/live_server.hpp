// A loopback stand-in for the live-timing service: answers the classic negotiate (GET, refused by
// default as today) and the current one (POST), upgrades either WebSocket, takes the handshake and
// subscribe messages, then plays a script of frames, pauses, closes, drops or stalls. Optionally
// over TLS. Plus readers that turn the recordings of the shared live-timing fixtures into frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lapdeck::testing {

struct LiveAction {
  enum class Kind { Send, Pause, Close, Drop, Repeat };
  Kind kind = Kind::Send;
  std::string text;
  std::chrono::milliseconds delay{0};  // Pause: how long; Repeat: the period

  static LiveAction Send(std::string text) { return {Kind::Send, std::move(text), {}}; }
  static LiveAction Pause(std::chrono::milliseconds d) { return {Kind::Pause, {}, d}; }
  static LiveAction Close() { return {Kind::Close, {}, {}}; }  // a close frame
  static LiveAction Drop() { return {Kind::Drop, {}, {}}; }    // the TCP connection cut
  // Sends `text` every `every` until the connection or the server ends.
  static LiveAction Repeat(std::string text, std::chrono::milliseconds every) {
    return {Kind::Repeat, std::move(text), every};
  }
};

// A classic negotiate answer that carries a token.
inline const std::string kClassicNegotiateBody =
    R"({"Url":"/signalr","ConnectionToken":"tok+en/1==","ProtocolVersion":"1.5"})";

struct LiveServerOptions {
  // Classic GET /signalr/negotiate. Refused by default, as the service does today
  // (services.md, "The classic SignalR endpoint is gone": it answers 401).
  int classicStatus = 401;
  std::string classicBody;
  std::vector<std::string> classicCookies;  // Set-Cookie values, in order
  // Current POST /signalrcore/negotiate.
  int coreStatus = 200;
  std::string coreBody =
      R"({"negotiateVersion":1,"connectionId":"c1","connectionToken":"core+tok/2=","availableTransports":[]})";
  std::vector<std::string> coreCookies;
  std::string coreHandshakeReply = "{}\x1e";  // empty: never answered
  int upgradeStatus = 0;                      // non-zero: refuse the WebSocket with this status
  std::string upgradeReplyRaw;  // non-empty: these bytes answer the upgrade, then it closes
  // Non-empty: every WebSocket session plays this script (a service that fails the same way at
  // each connection) in place of the one SetScript gives.
  std::vector<LiveAction> everySession;
  size_t fragmentSize = 0;  // non-zero: send messages in fragments this big; 0: each in one frame
  // TLS when both are set.
  std::string certPem;
  std::string keyPem;
};

// A service where only the classic endpoint serves (the current negotiate answers 404): the one the
// client falls back to. Its frames are the classic ones.
LiveServerOptions ClassicOnlyService();

struct LiveRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order

  std::vector<std::string> Values(std::string_view name) const;  // without case
};

// Listens on 127.0.0.1 at an ephemeral port from construction to destruction; the destructor
// cuts every connection. Every method is safe to call from any thread.
class LiveServer {
 public:
  explicit LiveServer(LiveServerOptions options = {});
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  uint16_t port() const;

  // The script of the next WebSocket session, played once it has subscribed. After the last step
  // the session stalls: it keeps reading and sends nothing.
  void SetScript(std::vector<LiveAction> script);
  // Appends to the running session's script (or to the next one's).
  void Push(LiveAction action);

  std::vector<LiveRequest> Requests() const;  // HTTP requests and upgrades, in order
  std::vector<std::string> Messages() const;  // WebSocket messages received, in order
  // Waits until `n` messages were received or `limit` passed; true when they were.
  bool WaitForMessages(size_t n, std::chrono::milliseconds limit) const;
  // True once a session has played its whole script (or was cut).
  bool WaitScriptDone(std::chrono::milliseconds limit) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A loopback HTTP CONNECT proxy: opens the tunnel (its reply written in two pieces) and relays
// bytes both ways, or refuses every tunnel with `refuseStatus`.
class ConnectProxy {
 public:
  explicit ConnectProxy(int refuseStatus = 0);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  uint16_t port() const;
  std::vector<LiveRequest> Requests() const;  // the CONNECT requests, in order

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// One line of JSON text, as a frame is sent.
std::string MinifyJson(std::string_view json);

// A self-signed certificate and key for "localhost" (DNS name) made with OpenSSL.
struct TestCertificate {
  std::string certPem;
  std::string keyPem;
};
// Valid from `validFrom` to `validUntil` seconds from now; the subject is `commonName` (else the
// DNS name).
TestCertificate MakeSelfSignedCertificate(const std::string& dnsName = "localhost",
                                          long validFrom = -3600, long validUntil = 3600L * 24,
                                          const std::string& commonName = "");

// Recordings of the shared fixtures as classic frames (one WebSocket message each).
// Raw frames: every line after the recorder's log lines.
std::vector<std::string> ClassicFramesFromRawFile(const std::string& path);
// "<ns>:<topic>:<json>" lines; the first one the subscribe result.
std::vector<std::string> ClassicFramesFromCapture(const std::string& path);
// The same frames with the time each was captured, in milliseconds since the Unix epoch.
std::vector<std::pair<int64_t, std::string>> TimedClassicFramesFromCapture(const std::string& path);
// TimingData.jsonStream: offset + delta lines; the first one the initial table.
std::vector<std::string> ClassicFramesFromJsonStream(const std::string& path);
// Runs of feed frames joined into frames of up to `perFrame` feed messages each (the service, too,
// puts several in one frame), so that a whole recording replays in fewer messages. Every other
// frame (the "R" reply, keep-alives, init) stays as it was, in its place.
std::vector<std::string> GroupClassicFrames(const std::vector<std::string>& frames,
                                            size_t perFrame);
// The same frames as the current endpoint sends them: the "R" reply as a type-3 completion of
// invocation "1", every "M" element as a type-1 "feed" record, records of one frame kept together.
std::vector<std::string> CoreFramesFromClassic(const std::vector<std::string>& frames);

}  // namespace lapdeck::testing
