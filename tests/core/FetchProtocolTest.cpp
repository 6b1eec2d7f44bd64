/*
 * Checks the text form of fetch results, commands and numbers. FetchEnd values go through
 * encodeFetchEnd and back, and commands are joined into one stream that the reader from
 * fetchCommandReader must split again. Malformed ends and numbers must give no value.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "FetchProtocol.h"

namespace sonarix {
namespace {

using Ending = FetchEnd::Ending;
using Stage = FetchEnd::Stage;

TEST(FetchProtocol, EveryEndComesBackAsItWas) {
  // The messages include empty ones and one with leading, doubled and trailing spaces, so the
  // decoder must take the rest of the text as it stands and not split it into words.
  const FetchEnd ends[] = {
      {Ending::Success, Stage::Answer, false, ""},
      {Ending::Failure, Stage::Answer, true, "HTTP status 404"},
      {Ending::ConnectionFailed, Stage::Connection, true, "Couldn't connect to server"},
      {Ending::HostNotFound, Stage::Lookup, false, "Could not resolve host: x.invalid"},
      {Ending::Error, Stage::Lookup, true, "Name lookup timed out"},
      {Ending::Dropped, Stage::Answer, false, ""},
      {Ending::Error, Stage::Answer, false, " two  spaces "},
      {Ending::Unauthorized, Stage::Answer, false, "HTTP status 401"},
      {Ending::ForeignPeer, Stage::Connection, true,
       "The server at ::1 port 8053 belongs to another user"},
  };
  for (const FetchEnd& end : ends) {
    const std::string argument = encodeFetchEnd(end);
    EXPECT_EQ(decodeFetchEnd(argument), end) << argument;
  }
  // Pins the text itself: ending, stage, flag as 0 or 1, then the message. The round trip alone
  // would still pass if both directions changed together.
  EXPECT_EQ(encodeFetchEnd({Ending::ConnectionFailed, Stage::Connection, true, "why"}),
            "noconnection connection 1 why");
}

// The socket path and the key may hold any bytes, and never stand in a line of
// the protocol's text: they come as payloads, as the URL does.
TEST(FetchProtocol, TheUrlTheSocketAndTheKeyComeAsPayloads) {
  using namespace std::string_literals;
  // The s suffix keeps the key's bytes after the NUL, and \xCA is a byte that is not valid UTF-8
  // by itself.
  const HelperMessage commands[] = {
      {std::string(fetch_command::kSocket), "/run/user/1000/sonarix/search.sock"},
      {std::string(fetch_command::kSocket), ""},
      {std::string(fetch_command::kKey), "key with\nline\r\nends, a \\ and a \0 byte"s},
      {std::string(fetch_command::kKey), ""},
      {std::string(fetch_command::kGet), "http://localhost:8053/search.php?words=\xCA"},
  };
  std::string stream;
  for (const HelperMessage& command : commands) {
    const std::string message = encodePayloadMessage(command.verb, command.argument);
    // The payload starts after the first line end, so line ends within it must arrive unescaped.
    EXPECT_EQ(message.substr(message.find('\n') + 1), command.argument) << "the bytes as they are";
    stream += message;
  }
  // A command without a payload comes last; it is read correctly only if the reader found the
  // exact end of each payload before it.
  stream += encodeHelperMessage({std::string(fetch_command::kAbort), {}});
  HelperMessageReader reader = fetchCommandReader();
  const std::vector<HelperMessage> read = reader.append(stream);
  ASSERT_EQ(read.size(), std::size(commands) + 1);
  for (std::size_t i = 0; i < std::size(commands); ++i) EXPECT_EQ(read[i], commands[i]) << i;
  EXPECT_EQ(read.back().verb, fetch_command::kAbort);
  EXPECT_FALSE(reader.isBroken());
}

TEST(FetchProtocol, AMalformedEndIsRefused) {
  // Covers missing fields, a flag other than 0 or 1, unknown names, trailing characters and a
  // capital letter: the names are case-sensitive.
  for (const std::string_view argument :
       {"", "success", "success answer", "success answer 2", "fine answer 0", "success nowhere 0",
        "success answer 0x", "Success answer 0"})
    EXPECT_FALSE(decodeFetchEnd(argument)) << argument;
}

TEST(FetchProtocol, NumbersAreWholeAndBounded) {
  EXPECT_EQ(decodeFetchNumber("0"), 0);
  EXPECT_EQ(decodeFetchNumber("-1"), -1);
  EXPECT_EQ(decodeFetchNumber("268435456"), 268435456);
  // Eighteen digits are accepted, while the nineteen-digit number below is refused even though it
  // would fit in 64 bits.
  EXPECT_EQ(decodeFetchNumber("999999999999999999"), 999999999999999999LL);
  // A sign needs digits after it and only a single minus is taken; spaces and hexadecimal are
  // refused, not skipped or cut short.
  for (const std::string_view text :
       {"", "-", "+1", " 1", "1 ", "1x", "0x10", "1234567890123456789", "--1"})
    EXPECT_FALSE(decodeFetchNumber(text)) << text;
}

}  // namespace
}  // namespace sonarix
