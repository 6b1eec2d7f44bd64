#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "FetchProtocol.h"

namespace sonarix {
namespace {

using Ending = FetchEnd::Ending;
using Stage = FetchEnd::Stage;

TEST(FetchProtocol, EveryEndComesBackAsItWas) {
  const FetchEnd ends[] = {
      {Ending::Success, Stage::Answer, false, ""},
      {Ending::Failure, Stage::Answer, true, "HTTP status 404"},
      {Ending::ConnectionFailed, Stage::Connection, true, "Couldn't connect to server"},
      {Ending::HostNotFound, Stage::Lookup, false, "Could not resolve host: x.invalid"},
      {Ending::Error, Stage::Lookup, true, "Name lookup timed out"},
      {Ending::Dropped, Stage::Answer, false, ""},
      {Ending::Error, Stage::Answer, false, " two  spaces "},
  };
  for (const FetchEnd& end : ends) {
    const std::string argument = encodeFetchEnd(end);
    EXPECT_EQ(decodeFetchEnd(argument), end) << argument;
  }
  EXPECT_EQ(encodeFetchEnd({Ending::ConnectionFailed, Stage::Connection, true, "why"}), "noconnection connection 1 why");
}

TEST(FetchProtocol, AMalformedEndIsRefused) {
  for (const std::string_view argument : {"", "success", "success answer", "success answer 2", "fine answer 0",
                                          "success nowhere 0", "success answer 0x", "Success answer 0"})
    EXPECT_FALSE(decodeFetchEnd(argument)) << argument;
}

TEST(FetchProtocol, NumbersAreWholeAndBounded) {
  EXPECT_EQ(decodeFetchNumber("0"), 0);
  EXPECT_EQ(decodeFetchNumber("-1"), -1);
  EXPECT_EQ(decodeFetchNumber("268435456"), 268435456);
  EXPECT_EQ(decodeFetchNumber("999999999999999999"), 999999999999999999LL);
  for (const std::string_view text : {"", "-", "+1", " 1", "1 ", "1x", "0x10", "1234567890123456789", "--1"})
    EXPECT_FALSE(decodeFetchNumber(text)) << text;
}

}  // namespace
}  // namespace sonarix
