// Tests clients that send their request slowly, or never finish it, over real loopback sockets.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "SearchService.h"
#include "SongBook.h"
#include "Windows1251.h"
#include "support/RawHttp.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Tells whether the server has closed the connection (reading gives the end or an error).
bool closedWithin(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

class SlowClientTest : public ::testing::Test {
 protected:
  static constexpr auto kHeadTimeout = 1s;

  void SetUp() override {
    catalogue_ = std::make_unique<Catalogue>(parseSongBook(demoSongBook()));
    ServiceSettings settings;
    settings.publicHost = "music.test";
    settings.headTimeout = kHeadTimeout;
    settings.threads = 2;  // There are fewer threads than waiting clients: none may hold one.
    service_ = std::make_unique<SearchService>(*catalogue_, settings);
    port_ = service_->bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { service_->run(); });
  }

  void TearDown() override {
    service_->stop();
    thread_.join();
  }

  std::unique_ptr<Catalogue> catalogue_;
  std::unique_ptr<SearchService> service_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(SlowClientTest, AHeadNotCompleteInTimeIsDroppedThoughBytesKeepComing) {
  const int fd = testing::openLoopbackConnection(port_);
  ASSERT_GE(fd, 0);
  const std::string head = "GET / HTTP/1.1\r\nHost: music.test\r\nX-Slow: " + std::string(200, 'a');
  const auto start = Clock::now();
  bool closed = false;
  // The client sends one byte each 50 ms: far more often than any per-read time-out, never the
  // whole head.
  for (const char c : head) {
    if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1 || closedWithin(fd, 50ms)) {
      closed = true;
      break;
    }
  }
  const auto after = Clock::now() - start;
  ::close(fd);
  EXPECT_TRUE(closed) << "a dripping client was kept for "
                      << std::chrono::duration<double>(after).count() << " s";
  EXPECT_GE(after, kHeadTimeout - 100ms);
  EXPECT_LT(after, kHeadTimeout * 5);
}

TEST_F(SlowClientTest, ManyWaitingClientsDoNotDelayASearch) {
  std::vector<int> waiting;
  for (int i = 0; i < 300; ++i) {
    const int fd = testing::openLoopbackConnection(port_);
    ASSERT_GE(fd, 0);
    const std::string part = i % 2 ? "GET /search.php?searchtype=songname&wor" : "G";
    ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
    waiting.push_back(fd);
  }
  // Every search is answered while all those clients hold their connections open.
  const std::string target =
      "/search.php?searchtype=songname&words=" + encodeWindows1251("Калинка");
  for (int i = 0; i < 20; ++i) {
    const testing::RawResponse response = testing::rawGet(port_, target);
    ASSERT_EQ(response.status, 200);
    EXPECT_NE(response.body.find(encodeWindows1251("Калинка")), std::string::npos);
  }
  // And then the service drops the waiting ones.
  for (const int fd : waiting) {
    EXPECT_TRUE(closedWithin(fd, kHeadTimeout * 5));
    ::close(fd);
  }
}

}  // namespace
}  // namespace sonarix
