// The client whose requests run in the fetch process, against the faults of that
// process: missing, ending by itself, killed in the middle of a request, talking
// nonsense. Each ends the request under way as a connection that could not be
// made, leaves no process behind, and the next request gets a new process.
// Beside them: when the process starts and ends, and that this process never
// loads libcurl.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "support/LoopbackServer.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ScriptedAnswer;

const QString kFetchProgram = QStringLiteral(SONARIX_TEST_FETCH_PROGRAM);
constexpr int kEndingWaitMs = 20000;

struct Child {
  pid_t pid;
  std::string name;
  char state;
};

// The processes this one started that are still there, zombies included.
std::vector<Child> children() {
  std::vector<Child> children;
  const QStringList entries =
      QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool number = false;
    const pid_t pid = pid_t(entry.toInt(&number));
    if (!number) continue;
    std::ifstream stat("/proc/" + entry.toStdString() + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid())
      children.push_back({pid, text.substr(open + 1, close - open - 1), state});
  }
  return children;
}

bool noChildLeft() {
  return QTest::qWaitFor([] { return children().empty(); }, 5000);
}

// The one fetch process running, or 0.
pid_t fetchChild() {
  for (const Child& child : children())
    if (child.name == "sonarix-fetch" && child.state != 'Z') return child.pid;
  return 0;
}

bool mapped(const char* name) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// Every signal of a client, by name, in order.
struct Events {
  explicit Events(HttpClient& client) {
    QObject::connect(&client, &HttpClient::bytesReceived, [this] { names.push_back("Packet"); });
    const std::pair<void (HttpClient::*)(), const char*> kinds[] = {
        {&HttpClient::succeeded, "Success"},
        {&HttpClient::failed, "Failure"},
        {&HttpClient::connectionFailed, "ConnectionFailed"},
        {&HttpClient::hostNotFound, "InvalidHost"},
        {&HttpClient::errorOccurred, "Error"}};
    for (const auto& [signal, name] : kinds)
      QObject::connect(&client, signal, [this, name = name] {
        names.push_back(name);
        ++endings;
      });
  }
  bool waitForEndings(int count) {
    return QTest::qWaitFor([&] { return endings >= count; }, kEndingWaitMs);
  }
  std::vector<std::string> names;
  int endings = 0;
};

// A stand-in fetch program: a shell script in a folder of the test's own.
class FakeFetchProgram {
 public:
  explicit FakeFetchProgram(const char* script) {
    path_ = dir_.filePath(QStringLiteral("sonarix-fetch"));
    QFile file(path_);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.write(script);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  const QString& path() const { return path_; }

 private:
  QTemporaryDir dir_;
  QString path_;
};

// Each fault ends the request as a connection that could not be made: the
// error report's "no connection", as when the fetch program finds no usable libcurl.
TEST(FetchProcess, AFaultOfTheProcessEndsTheRequestAsNoConnection) {
  struct Fault {
    const char* name;
    const char* script;  // nullptr: the real program
    bool missing = false;
  };
  const Fault faults[] = {
      {"no such program", nullptr, true},
      {"ends at once", "exit 3\n"},
      {"crashes at the request", "read -r line\nkill -SEGV $$\n"},
      {"answers nonsense", "read -r line\necho 'What is this?'\nexec sleep 60\n"},
      {"reports a block of a broken length", "read -r line\nprintf 'data 12x\\n'\nexec sleep 60\n"},
      {"reports an end of its own kind",
       "read -r line\nprintf 'end fine answer 0\\n'\nexec sleep 60\n"},
      {"drops the request unasked",
       "read -r a; read -r b; read -r c; read -r d\nprintf 'end dropped answer 0\\n'\nexec sleep "
       "60\n"},
  };
  LoopbackServer server;
  server.setDefaultAnswer(ScriptedAnswer::status(200, "page"));
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    std::unique_ptr<FakeFetchProgram> fake;
    QString program = QStringLiteral("/nonexistent/sonarix-fetch");
    if (!fault.missing) {
      fake = std::make_unique<FakeFetchProgram>(fault.script);
      program = fake->path();
    }
    HttpClient client(program, nullptr);
    Events events(client);
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      client.get(QByteArray::fromStdString(server.url("/page")));
      EXPECT_TRUE(client.isRunning());
      EXPECT_TRUE(events.names.size() == size_t(run - 1)) << "get returns before any signal";
      ASSERT_TRUE(events.waitForEndings(run));
      QTest::qWait(50);
      EXPECT_EQ(events.names, std::vector<std::string>(size_t(run), "Error"));
      EXPECT_FALSE(client.isRunning());
      EXPECT_EQ(client.lastStage(), HttpClient::Stage::Connection)
          << client.lastError().toStdString();
      EXPECT_TRUE(client.body().isEmpty());
      EXPECT_FALSE(client.lastError().isEmpty());
    }
    EXPECT_TRUE(noChildLeft()) << "a process is left (or not reaped)";
  }
}

// A fetch process that tells nothing of a request for twice the time-out is
// stuck: killed, its request ends as no connection. One whose answer comes
// slowly, even a head arriving byte by byte with nothing to report, says that
// the request goes on, and is left to finish it.
TEST(FetchProcess, AStuckProcessIsKilledAndASlowAnswerIsWaitedFor) {
  constexpr int kTimeOutMs = 300;
  LoopbackServer server;
  server.answer("/slow", ScriptedAnswer().trickle(ScriptedAnswer::head(200, 4), 50).send("page"));
  {
    SCOPED_TRACE("a head that takes several time-outs");
    HttpClient client(kFetchProgram, nullptr);
    client.setTimeout(kTimeOutMs);
    Events events(client);
    client.get(QByteArray::fromStdString(server.url("/slow")));
    ASSERT_TRUE(events.waitForEndings(1));
    EXPECT_EQ(events.names, (std::vector<std::string>{"Packet", "Success"}))
        << client.lastError().toStdString();
    EXPECT_EQ(client.body(), QByteArray("page"));
  }
  {
    SCOPED_TRACE("a process that goes silent");
    FakeFetchProgram silent("read -r line\nexec sleep 60\n");
    HttpClient client(silent.path(), nullptr);
    client.setTimeout(kTimeOutMs);
    Events events(client);
    client.get(QByteArray::fromStdString(server.url("/slow")));
    ASSERT_TRUE(events.waitForEndings(1));
    EXPECT_EQ(events.names, std::vector<std::string>{"Error"});
    EXPECT_EQ(client.lastStage(), HttpClient::Stage::Connection)
        << client.lastError().toStdString();
  }
  EXPECT_TRUE(noChildLeft()) << "a process is left (or not reaped)";
}

TEST(FetchProcess, KilledInTheMiddleOfARequestThenTheNextRequestGetsANewProcess) {
  LoopbackServer server;
  server.answer("/stall", ScriptedAnswer::stallBeforeAnswer());
  server.answer("/page", ScriptedAnswer::ok(std::string(20000, 'x'), 4));
  HttpClient client(kFetchProgram, nullptr);
  client.setTimeout(10000);
  Events events(client);

  client.get(QByteArray::fromStdString(server.url("/stall")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, kEndingWaitMs));
  const pid_t first = fetchChild();
  ASSERT_NE(first, 0);
  ::kill(first, SIGKILL);
  ASSERT_TRUE(events.waitForEndings(1));
  EXPECT_EQ(events.names, std::vector<std::string>{"Error"});
  EXPECT_EQ(client.lastStage(), HttpClient::Stage::Connection);
  EXPECT_TRUE(noChildLeft()) << "the killed process is not reaped";

  client.get(QByteArray::fromStdString(server.url("/page")));
  ASSERT_TRUE(events.waitForEndings(2));
  EXPECT_EQ(events.names.back(), "Success") << client.lastError().toStdString();
  EXPECT_EQ(client.body().toStdString(), std::string(20000, 'x'));
  const pid_t second = fetchChild();
  EXPECT_NE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_FALSE(mapped("libcurl")) << "libcurl was loaded into this process";
}

// The process starts with prepare() or the first request, stays until it is
// released (a request under way keeps it), and goes with the client.
TEST(FetchProcess, StartsWhenARequestIsLikelyAndEndsWhenReleased) {
  LoopbackServer server;
  server.setDefaultAnswer(ScriptedAnswer::status(200, "page"));
  server.answer("/stall", ScriptedAnswer::stallBeforeAnswer());
  auto client = std::make_unique<HttpClient>(kFetchProgram, nullptr);
  Events events(*client);
  int released = 0;
  QObject::connect(client.get(), &HttpClient::released, [&released] { ++released; });
  QTest::qWait(50);
  EXPECT_EQ(fetchChild(), 0) << "started before anything asked for it";

  client->prepare();
  ASSERT_TRUE(QTest::qWaitFor([] { return fetchChild() != 0; }, 5000));
  EXPECT_TRUE(client->isLoaded());
  client->release();
  EXPECT_TRUE(noChildLeft()) << "an unused process is not ended when released";
  EXPECT_TRUE(QTest::qWaitFor([&released] { return released == 1; }, 5000))
      << "its end is not told";
  EXPECT_FALSE(client->isLoaded());

  client->get(QByteArray::fromStdString(server.url("/a")));
  ASSERT_TRUE(events.waitForEndings(1));
  EXPECT_EQ(events.names.back(), "Success");
  EXPECT_EQ(client->body(), QByteArray("page"));
  QTest::qWait(300);
  EXPECT_NE(fetchChild(), 0) << "ended by itself after the request";
  client->release();
  EXPECT_TRUE(noChildLeft()) << "not ended once released after a request";
  EXPECT_TRUE(client->body().isEmpty()) << "the last answer's body stays once released";

  client->get(QByteArray::fromStdString(server.url("/stall")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 2; }, kEndingWaitMs));
  client->release();
  QTest::qWait(300);
  EXPECT_NE(fetchChild(), 0) << "ended while a request runs";
  EXPECT_TRUE(client->isRunning());
  client->abort();
  client->release();
  EXPECT_TRUE(noChildLeft()) << "not ended once released with no request under way";

  client->prepare();
  ASSERT_TRUE(QTest::qWaitFor([] { return fetchChild() != 0; }, 5000));
  client.reset();
  EXPECT_TRUE(children().empty()) << "the process outlives its client";
  EXPECT_FALSE(mapped("libcurl")) << "libcurl was loaded into this process";
}

}  // namespace
}  // namespace sonarix
