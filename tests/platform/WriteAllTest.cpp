// All of the bytes written to a pipe or a stream socket, however large, and a
// reader that has gone told as a failure: on a socket without SIGPIPE, which
// would end the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "WriteAll.h"

namespace sonarix {
namespace {

struct Channel {
  const char* name;
  bool socket;
};

const Channel kChannels[] = {{"socket pair", true}, {"pipe", false}};

// Makes the channel: fds[0] reads, fds[1] writes.
void open(const Channel& channel, int fds[2]) {
  if (channel.socket)
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  else
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
}

TEST(WriteAll, EveryByteReachesTheReader) {
  // More than a pipe's or a socket's buffer holds: the writes go on as the reader takes.
  std::string bytes;
  for (int i = 0; i < 1 << 20; ++i) bytes += char('a' + i % 26);
  for (const Channel& channel : kChannels) {
    SCOPED_TRACE(channel.name);
    int fds[2];
    open(channel, fds);
    std::string received;
    std::thread reader([&] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, size_t(n));
    });
    EXPECT_TRUE(writeAll(fds[1], bytes));
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(received, bytes);
  }
}

// A socket's gone reader raises no SIGPIPE, whose default ends the process (the
// test would not get past the write); a helper process ignores SIGPIPE for its pipe.
TEST(WriteAll, AGoneReaderFailsTheWrite) {
  const struct {
    const Channel& channel;
    void (*sigpipe)(int);
  } cases[] = {{kChannels[0], SIG_DFL}, {kChannels[1], SIG_IGN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel.name);
    const auto previous = std::signal(SIGPIPE, c.sigpipe);
    int fds[2];
    open(c.channel, fds);
    ::close(fds[0]);
    EXPECT_FALSE(writeAll(fds[1], "line\n"));
    ::close(fds[1]);
    std::signal(SIGPIPE, previous);
  }
}

TEST(WriteAll, NothingToWriteSucceedsAtOnce) {
  for (const Channel& channel : kChannels) {
    SCOPED_TRACE(channel.name);
    int fds[2];
    open(channel, fds);
    EXPECT_TRUE(writeAll(fds[1], ""));
    for (const int fd : fds) ::close(fd);
  }
}

}  // namespace
}  // namespace sonarix
