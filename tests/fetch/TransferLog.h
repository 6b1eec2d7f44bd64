#pragma once

// A libcurl transfer of the test's own, run on the test's event loop: what it
// tells its sink, in order, and what it leaves armed on its owner.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

#include "CurlTransfer.h"
#include "HttpSettings.h"
#include "TransferSink.h"

namespace sonarix::test {

/// libcurl set up once for the whole test program, as the fetch process's main does.
class CurlSetUp final : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
  void TearDown() override { curl_global_cleanup(); }
};

/// The name an ending goes by in the tests, as the HTTP client's signals go.
inline const char* endingName(FetchEnd::Ending ending) {
  switch (ending) {
    case FetchEnd::Ending::Success:
      return "Success";
    case FetchEnd::Ending::Failure:
      return "Failure";
    case FetchEnd::Ending::ConnectionFailed:
      return "ConnectionFailed";
    case FetchEnd::Ending::HostNotFound:
      return "InvalidHost";
    case FetchEnd::Ending::Error:
      return "Error";
    case FetchEnd::Ending::Dropped:
      return "Dropped";
    case FetchEnd::Ending::Unauthorized:
      return "Unauthorized";
    case FetchEnd::Ending::ForeignPeer:
      return "ForeignPeer";
  }
  return "?";
}

/// What the transfer left on its owner: notifiers that exist, timers armed.
struct Armed {
  int notifiers = 0;
  int timers = 0;
};

/// A transfer with its owner, its settings and a sink that writes everything down.
class TransferLog final : public TransferSink {
 public:
  TransferLog() : transfer(owner, settings, *this) {}

  /// Runs the event loop until the ending has come, for at most the bound.
  bool waitForEnding(int milliseconds = 60000) {
    return QTest::qWaitFor([this] { return end.has_value(); }, milliseconds);
  }

  Armed armedNow() const {
    Armed armed;
    armed.notifiers = int(owner.findChildren<QSocketNotifier*>().size());
    for (const QTimer* timer : owner.findChildren<QTimer*>())
      if (timer->isActive()) ++armed.timers;
    return armed;
  }

  std::string text() const {
    std::string text;
    for (const auto& event : events) text += (text.empty() ? "" : " ") + event;
    return text;
  }

  void bodyBegins(qint64) override { events.push_back("Head"); }
  void bodyBlock(const char* data, qsizetype size) override {
    events.push_back("Packet");
    body.append(data, std::size_t(size));
  }
  void ended(const FetchEnd& ending) override {
    events.push_back(endingName(ending.ending));
    end = ending;
    atEnding = armedNow();
  }
  void settled() override {}

  QObject owner;
  HttpSettings settings;
  std::vector<std::string> events;
  std::string body;
  std::optional<FetchEnd> end;
  Armed atEnding;
  CurlTransfer transfer;
};

}  // namespace sonarix::test
