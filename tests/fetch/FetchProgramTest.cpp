// The fetch program itself, spoken to over its pipes as the tray program does.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include <string>

#include "support/LoopbackServer.h"

namespace sonarix {
namespace {

using test::LoopbackServer;
using test::ScriptedAnswer;

const QString kFetchProgram = QStringLiteral(SONARIX_TEST_FETCH_PROGRAM);
constexpr int kEndingWaitMs = 20000;

// The fetch program itself: its input's end or a command it does not know ends
// it; every get is answered by one end, a get dropped by the next or by an
// abort included.
TEST(FetchProgram, EndsWithItsInputOrAtNonsenseAndAnswersEveryGetOnce) {
  const std::string endings[] = {"", "nonsense\n", "timeout x\n", "proxy 80\n", "get 5\nab"};
  for (const std::string& last : endings) {
    SCOPED_TRACE(last);
    QProcess fetch;
    fetch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fetch.start(kFetchProgram, {});
    ASSERT_TRUE(fetch.waitForStarted());
    fetch.write(last.data(), qint64(last.size()));
    fetch.closeWriteChannel();
    EXPECT_TRUE(fetch.waitForFinished(5000)) << "still running";
  }

  LoopbackServer server;
  server.answer("/stall", ScriptedAnswer::stallBeforeAnswer());
  server.answer("/page", ScriptedAnswer::status(200, "page"));
  QProcess fetch;
  fetch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  fetch.start(kFetchProgram, {});
  const auto get = [&](const std::string& path) {
    const std::string url = server.url(path);
    const std::string command = "get " + std::to_string(url.size()) + "\n" + url;
    fetch.write(command.data(), qint64(command.size()));
  };
  get("/stall");
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, kEndingWaitMs));
  get("/stall");
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 2; }, kEndingWaitMs));
  fetch.write("abort\n");
  get("/page");
  QByteArray reports;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        reports += fetch.readAllStandardOutput();
        return reports.endsWith("end success answer 0\n");
      },
      kEndingWaitMs))
      << reports.toStdString();
  EXPECT_EQ(
      reports.toStdString(),
      "end dropped answer 0\nend dropped answer 0\nhead 4\ndata 4\npageend success answer 0\n");
  fetch.write("abort\n");  // nothing runs: nothing to answer
  fetch.closeWriteChannel();
  ASSERT_TRUE(fetch.waitForFinished(5000));
  EXPECT_EQ(fetch.exitCode(), 0);
  EXPECT_TRUE(fetch.readAllStandardOutput().isEmpty());
}

}  // namespace
}  // namespace sonarix
