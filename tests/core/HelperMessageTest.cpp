/*
 * Checks that encoded helper messages come back unchanged from HelperMessageReader and that bad
 * input stops it. The encoders turn messages into one byte stream, the tests cut that stream into
 * pieces, and append returns the messages that each piece completes. A reader keeps state between
 * calls: an unfinished line or payload waits for more bytes, and once isBroken is true nothing
 * more is read. Hence a fresh reader serves each piece size and each malformed line. Payload
 * messages work only when the reader was constructed with their verb.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "HelperMessage.h"

namespace sonarix {

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands outside the unnamed
// namespace; inside it, failures would not print messages in this form.
void PrintTo(const HelperMessage& message, std::ostream* out) {
  *out << '{' << message.verb << ", \"" << message.argument << "\"}";
}

namespace {

using namespace std::string_literals;
using Messages = std::vector<HelperMessage>;

// The arguments aim at the escaping: real line feeds and carriage returns, a backslash followed by
// the letter n that must not turn into a line feed, and a backslash right before the line's end.
// The last one needs the s suffix, since a plain literal would end at its leading NUL and give an
// empty argument.
const HelperMessage kMessages[] = {
    {"show", ""},
    {"navigate", "/home/user/Музыка/temp.html"},
    {"navigate", "/tmp/a b\\c\nd\re"},
    {"failed", "\\n is not a line feed"},
    {"failed", "\\"},
    {"audible", "1"},
    {"navigate", " "},
    {"navigate", "ends in a backslash\\"},
    {"failed", "\0nul\xFF"s},
};

TEST(HelperMessage, EveryMessageComesBackWhateverPiecesTheStreamArrivesIn) {
  std::string stream;
  for (const HelperMessage& m : kMessages) stream += encodeHelperMessage(m);
  const std::vector<HelperMessage> expected(std::begin(kMessages), std::end(kMessages));
  // Pieces of one byte split every escape between two calls, and the last size hands over the
  // whole stream at once. The casts give the list a single element type, that of stream.size().
  for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7), stream.size()}) {
    HelperMessageReader reader;
    std::vector<HelperMessage> got;
    // The last piece may be shorter than the others, as substr stops at the end of the stream.
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      for (auto& m : reader.append(std::string_view(stream).substr(at, piece))) got.push_back(m);
    }
    EXPECT_EQ(got, expected) << "pieces of " << piece;
    EXPECT_FALSE(reader.isBroken());
  }
}

TEST(HelperMessage, OneMessageIsOneLine) {
  EXPECT_EQ(encodeHelperMessage({"show", ""}), "show\n");
  // The line feed becomes a backslash and an n, and the backslash is doubled, so the only real
  // line feed left is the one that ends the message.
  EXPECT_EQ(encodeHelperMessage({"navigate", "/a\nb\\c"}), "navigate /a\\nb\\\\c\n");
  HelperMessageReader reader;
  EXPECT_TRUE(reader.append("quit").empty()) << "a line is complete with its line feed only";
  EXPECT_EQ(reader.append("\n"), (Messages{{"quit", ""}}));
}

TEST(HelperMessage, AMalformedLineBreaksTheStream) {
  const std::string_view lines[] = {
      "\n",               // The line has no verb.
      "Show\n",           // A verb is in small letters
      "sh0w\n",           // ... and letters only.
      " show\n",          // Nothing comes before the verb.
      "show \n",          // A space announces an argument.
      "navigate a\\x\n",  // The escape is unknown.
      "navigate a\\\n",   // A backslash ends the line.
      "navigate a\rb\n",  // A carriage return stands alone.
  };
  for (const std::string_view line : lines) {
    HelperMessageReader reader;
    EXPECT_TRUE(reader.append(line).empty()) << line;
    EXPECT_TRUE(reader.isBroken()) << line;
    // The well-formed message checks that the broken state lasts into later calls.
    EXPECT_TRUE(reader.append("show\n").empty()) << "nothing is read after a broken line";
  }
  HelperMessageReader reader;
  // The break happens inside a single call: show is returned, SHOW breaks the stream and hide is
  // dropped although it is well formed.
  EXPECT_EQ(reader.append("show\nSHOW\nhide\n"), (Messages{{"show", ""}}))
      << "the messages before the broken line count";
}

TEST(HelperMessage, AnOverlongLineBreaksTheStreamBeforeItEnds) {
  HelperMessageReader reader;
  // With the 9 bytes of the verb and its space, the text is 9 bytes over the limit and holds no
  // line feed.
  const std::string argument(HelperMessageReader::kMaxLineBytes, 'a');
  EXPECT_TRUE(reader.append("navigate " + argument).empty());
  EXPECT_TRUE(reader.isBroken()) << "without waiting for a line feed that may never come";

  HelperMessageReader longest;
  // The line is exactly kMaxLineBytes long: 9 bytes for the verb and space, the argument, and 1
  // for the line feed.
  const std::string fits(HelperMessageReader::kMaxLineBytes - 1 - 9, 'b');
  EXPECT_EQ(longest.append("navigate " + fits + "\n"), (Messages{{"navigate", fits}}));
  EXPECT_FALSE(longest.isBroken());
}

// Payload messages carry bytes of any kind and length, lines and escapes
// included, among ordinary lines, whatever pieces the stream arrives in.
TEST(HelperMessage, PayloadMessagesCarryAnyBytesAmongLines) {
  // Three times the line limit and nothing but line feeds: neither the limit nor the line ends may
  // apply inside a payload.
  const std::string big(3 * HelperMessageReader::kMaxLineBytes, '\n');
  const Messages expected = {{"data", "line\nfeed \\n \r\0\xFF"s},
                             {"show", ""},
                             {"data", ""},
                             {"data", big},
                             {"hide", ""}};
  // The head line gives the size in bytes, here 3 with the line feed counted, and the payload
  // follows unescaped with nothing after it.
  EXPECT_EQ(encodePayloadMessage("data", "ab\n"), "data 3\nab\n");
  std::string stream;
  for (const HelperMessage& m : expected)
    stream += m.verb == "data" ? encodePayloadMessage(m.verb, m.argument) : encodeHelperMessage(m);
  for (const std::size_t piece :
       {std::size_t(1), std::size_t(5), std::size_t(4096), stream.size()}) {
    // The verb list must match the verbs encoded as payloads above, or the reader would take the
    // payload bytes for lines.
    HelperMessageReader reader({"data"});
    Messages got;
    for (std::size_t at = 0; at < stream.size(); at += piece)
      for (auto& m : reader.append(std::string_view(stream).substr(at, piece))) got.push_back(m);
    EXPECT_EQ(got, expected) << "pieces of " << piece;
    EXPECT_FALSE(reader.isBroken());
  }
  HelperMessageReader plain;
  EXPECT_EQ(plain.append("data 3\nab\n"), (Messages{{"data", "3"}, {"ab", ""}}))
      << "a reader not told of the verb reads a line";
}

TEST(HelperMessage, APayloadOfABrokenSizeBreaksTheStream) {
  const std::string tooMany = std::to_string(HelperMessageReader::kMaxPayloadBytes + 1);
  // The size must be plain digits with nothing around them. The last number does not even fit in
  // 32 bits. The suffixes make every element a std::string, as the list needs one type.
  for (const std::string& head : {"data\n"s, "data -1\n"s, "data 1x\n"s, "data +1\n"s, "data 1 \n"s,
                                  "data " + tooMany + "\n", "data 9999999999\n"s}) {
    HelperMessageReader reader({"data"});
    EXPECT_TRUE(reader.append(head + "show\n").empty()) << head;
    EXPECT_TRUE(reader.isBroken()) << head;
  }
  // The largest size is still accepted. Only two of its bytes arrive, so no message is complete
  // yet and the stream is not broken.
  HelperMessageReader largest({"data"});
  EXPECT_TRUE(
      largest.append("data " + std::to_string(HelperMessageReader::kMaxPayloadBytes) + "\nab")
          .empty());
  EXPECT_FALSE(largest.isBroken()) << "a payload waits for its bytes, past the longest line";
}

}  // namespace
}  // namespace sonarix
