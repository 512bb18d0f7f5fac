// Shutting the network down aborts what is in flight and refuses what comes after.
#include "api/net.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/client.hpp"
#include "api/net_internal.hpp"
#include "api/websocket.hpp"
#include "support/http_server.hpp"
#include "support/live_server.hpp"

namespace lapdeck::api {
namespace {

using namespace std::chrono_literals;

// A step that timed out queues its cancel behind its own completion; by the time the cancel runs
// the caller may have freed the stream it closes.
TEST(Await, NeverCancelsAStepThatHasFinished) {
  for (int i = 0; i < 50; ++i) {
    auto cancels = std::make_shared<std::atomic<int>>(0);
    net::Await(
        net::Clock::now() - 1ms, [](net::Completion done) { done({}, 0); },
        [cancels] { cancels->fetch_add(1); });
    // This one runs after whatever the first left queued on the network thread.
    net::Await(net::Clock::now() + 5s, [](net::Completion done) { done({}, 0); }, {});
    ASSERT_EQ(cancels->load(), 0) << "round " << i;
  }
}

// The order matters: both connections must be up and waiting before the shutdown, or the test
// would only show the refusal of new calls.
TEST(ShutdownNetwork, AbortsAStalledTransferAndAWaitingReadThenRefusesEverything) {
  testing::HttpServer http;
  http.Serve("/stall", testing::Reply{.body = std::string(1000, 'x'),
                                      .fault = testing::Reply::Fault::Stall,
                                      .cutAt = 10});
  testing::LiveServer live;
  live.SetScript({testing::LiveAction::Send("hello")});
  WebSocketOptions o;
  o.useEnvironmentProxy = false;
  auto ws = WebSocket::Dial("127.0.0.1", live.port(), false, "/signalr/connect", o);
  ASSERT_TRUE(ws) << ws.error().Message();
  ASSERT_TRUE((*ws)->WriteText("subscribe"));
  // Takes the scripted "hello" off the socket, so the later Read finds no message waiting and has
  // to block.
  ASSERT_TRUE((*ws)->ReadFor(5s));

  // A 60 s limit lies far beyond the test's run time, so a timeout cannot be mistaken for the
  // abort.
  HttpClient client(60s);
  // The placeholder errors make the message checks fail if a thread never stores a result.
  std::expected<HttpResponse, Error> transfer = std::unexpected(Error("not run"));
  std::expected<std::string, Error> read = std::unexpected(Error("not run"));
  std::thread a([&] { transfer = client.Get(http.base() + "/stall"); });
  std::thread b([&] { read = (*ws)->Read(); });
  // Both wait on a silent server now.
  while (http.Requests("/stall") == 0) std::this_thread::sleep_for(5ms);
  // A counted request only proves that the server saw it; the pause lets both threads settle into
  // their waits.
  std::this_thread::sleep_for(100ms);
  ShutdownNetwork();
  // Joining comes before the ASSERTs, because a failed ASSERT returns and destroying a joinable
  // std::thread terminates the process.
  a.join();
  b.join();

  ASSERT_FALSE(transfer);
  EXPECT_EQ(transfer.error().Message(), "network is shut down");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Message(), "network is shut down");

  ShutdownNetwork();  // again: nothing to do
  auto later = client.Get(http.base() + "/stall");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().Message(), "network is shut down");
  auto dial = WebSocket::Dial("127.0.0.1", live.port(), false, "/signalr/connect", o);
  ASSERT_FALSE(dial);
  EXPECT_EQ(dial.error().Message(), "network is shut down");
  (*ws)->Close();
}

}  // namespace
}  // namespace lapdeck::api
