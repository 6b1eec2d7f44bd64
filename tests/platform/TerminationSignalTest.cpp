// SIGTERM turned into a signal of the event loop, and the handler it replaced
// given back.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>
#include <stdexcept>

#include "TerminationSignal.h"

namespace sonarix {
namespace {

TEST(TerminationSignalTest, OneSignalPerBurstDeliveredByTheEventLoop) {
  TerminationSignal watch;
  QSignalSpy received(&watch, &TerminationSignal::received);
  std::raise(SIGTERM);
  std::raise(SIGTERM);
  EXPECT_EQ(received.count(), 0);  // nothing runs inside the signal handler
  ASSERT_TRUE(received.wait(5000));
  EXPECT_EQ(received.count(), 1);
  EXPECT_THROW(TerminationSignal(), std::logic_error);
}

TEST(TerminationSignalTest, PreviousHandlerIsBackAfterwards) {
  const auto previous = std::signal(SIGTERM, SIG_IGN);
  { TerminationSignal watch; }
  EXPECT_EQ(std::signal(SIGTERM, previous), SIG_IGN);
}

}  // namespace
}  // namespace sonarix
