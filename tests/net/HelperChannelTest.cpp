// A helper process's end of its pipe, on a pair of pipes of the test's own:
// the commands come out whatever pieces they arrive in, and the channel closes
// once, at the end of its input, at input that breaks the framing, or when a
// command is refused, the commands after it not told; what it sends is the
// framing's bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QTest>

#include <string>
#include <vector>

#include "HelperChannel.h"

namespace sonarix {

// Stays outside the unnamed namespace: gtest finds it by argument-dependent lookup in
// HelperMessage's own namespace, to print messages when a comparison fails.
void PrintTo(const HelperMessage& message, std::ostream* out) {
  *out << '{' << message.verb << ", \"" << message.argument << "\"}";
}

namespace {

using Messages = std::vector<HelperMessage>;

// Owns both descriptors. The read end alone is non-blocking, so reading an empty pipe returns at
// once even while the write end is open.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    closeWrite();
    ::close(fds_[0]);
  }
  int read() const { return fds_[0]; }
  int write() const { return fds_[1]; }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void closeWrite() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    // The -1 lets a test close the write end early without the destructor closing that number
    // again.
    fds_[1] = -1;
  }
  std::string drain() const {
    std::string bytes;
    char buffer[4096];
    // Stops at the end of the input (0) or when the pipe is empty for now (-1).
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, std::size_t(n));
    return bytes;
  }

 private:
  int fds_[2] = {-1, -1};
};

// The pipes are declared before the channel because it is built from their descriptors; they are
// also destroyed after it.
struct Channel {
  Channel() : channel(commands.read(), reports.write(), HelperMessageReader({"get"})) {
    QObject::connect(&channel, &HelperChannel::received, [this](const HelperMessage& command) {
      received.push_back(command);
      // Refuses from inside the signal, while later commands of the same write may already have
      // been read.
      if (command.verb == refused) channel.refuse();
    });
    QObject::connect(&channel, &HelperChannel::closed, [this] { ++closings; });
  }
  Pipe commands;
  Pipe reports;
  HelperChannel channel;
  std::string refused = "nonsense";
  Messages received;
  int closings = 0;
};

TEST(HelperChannel, CommandsComeOutWhateverPiecesTheyArriveIn) {
  // The payload holds its newline as it is, while the argument of navigate has it escaped as a
  // backslash and an n.
  const std::string stream =
      "show\n" + encodePayloadMessage("get", "a\nb") + "navigate /tmp/a\\nb\n";
  const Messages expected = {{"show", ""}, {"get", "a\nb"}, {"navigate", "/tmp/a\nb"}};
  // Pieces of 4 split the first command from its newline: "show", then "\nget".
  for (const std::size_t piece : {std::size_t(1), std::size_t(4), stream.size()}) {
    SCOPED_TRACE(piece);
    Channel c;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      c.commands.send(stream.substr(at, piece));
      // Runs the event loop between pieces; without it they would pile up in the pipe and be read
      // together.
      QTest::qWait(5);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.received.size() == expected.size(); }, 5000));
    EXPECT_EQ(c.received, expected);
    EXPECT_EQ(c.closings, 0);
  }
}

TEST(HelperChannel, ClosesOnceAtTheEndOfItsInputAtBrokenFramingOrARefusedCommand) {
  struct Case {
    const char* name;
    std::string bytes;
    bool closeInput;
    Messages told;
  };
  // "Show" fails by its capital letter and "get x" by a size that is no number, while "nonsense"
  // is well framed and is turned down only by the receiver. The hide after each must not be told.
  const Case cases[] = {
      {"end of the input", "show\n", true, {{"show", ""}}},
      {"broken framing", "show\nShow\nhide\n", false, {{"show", ""}}},
      {"broken payload size", "show\nget x\nhide\n", false, {{"show", ""}}},
      {"refused command", "show\nnonsense\nhide\n", false, {{"show", ""}, {"nonsense", ""}}},
      {"refused, then the end", "nonsense\nhide\n", true, {{"nonsense", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Channel channel;
    channel.commands.send(c.bytes);
    if (c.closeInput) channel.commands.closeWrite();
    ASSERT_TRUE(QTest::qWaitFor([&] { return channel.closings > 0; }, 5000));
    if (!c.closeInput) channel.commands.send("hide\n");  // read no more
    // Gives a second closing or a late command time to appear before the counts are checked.
    QTest::qWait(50);
    EXPECT_EQ(channel.closings, 1);
    EXPECT_EQ(channel.received, c.told);
  }
}

TEST(HelperChannel, ReportsAreTheFramingsBytes) {
  Channel c;
  c.channel.send("ready");
  c.channel.send("failed", "a\nb\\");
  c.channel.sendPayload("data", std::string("x\0\n", 3));
  // The length is given because the payload's zero byte would end a plain literal early: 6 bytes
  // for ready, 14 for failed, 7 for the data line and 3 of payload make 30.
  EXPECT_EQ(c.reports.drain(), std::string("ready\nfailed a\\nb\\\\\ndata 3\nx\0\n", 30));
}

}  // namespace
}  // namespace sonarix
