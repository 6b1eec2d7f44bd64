#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonarix {

/// Holds one message between the tray program and one of its helper processes (the
/// browser process, the fetch process): a verb, and an argument of UTF-8 text
/// that may be empty. On the wire a message is one line: the verb, a space and
/// the argument when there is one, and a line feed; in the argument a backslash,
/// a line feed and a carriage return are written "\\", "\n" and "\r". Each
/// helper's protocol (BrowserProtocol.h, FetchProtocol.h) names its own verbs.
struct HelperMessage {
  std::string verb;
  std::string argument;
  friend bool operator==(const HelperMessage&, const HelperMessage&) = default;
};

/// Returns the wire form of message: one line, line feed included. The verb must be
/// one or more of the letters a to z.
std::string encodeHelperMessage(const HelperMessage& message);

/// Returns the wire form of a message whose argument is bytes of any kind and length (a
/// block of a page, say): the verb, a space, the number of bytes in decimal and a
/// line feed, then the bytes themselves. Only a reader told that the verb carries
/// such bytes reads it.
std::string encodePayloadMessage(std::string_view verb, std::string_view bytes);

/// Reads messages out of a byte stream that arrives in pieces of any size.
class HelperMessageReader final {
 public:
  /// Limits a line to this many bytes, line feed included; a longer one breaks the stream.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;
  /// Limits what a payload message carries to this many bytes; more breaks the stream.
  static constexpr std::size_t kMaxPayloadBytes = 16 * 1024 * 1024;

  /// Makes a reader that reads the messages of payloadVerbs as encodePayloadMessage()
  /// writes them.
  explicit HelperMessageReader(std::vector<std::string> payloadVerbs = {})
      : payloadVerbs_(std::move(payloadVerbs)) {}

  /// Takes the next piece of the stream and returns the messages it completed, in
  /// order. Once the stream is broken it returns nothing more.
  std::vector<HelperMessage> append(std::string_view bytes);

  /// Whether a line was malformed or too long: then the other side does not speak
  /// the protocol, and nothing it sends can be trusted.
  bool isBroken() const { return broken_; }

 private:
  std::optional<HelperMessage> decode(std::string_view line);
  bool carriesPayload(const std::string& verb) const;

  std::vector<std::string> payloadVerbs_;
  std::string pending_;
  std::optional<HelperMessage> payload_;  // holds a message whose head is read, its bytes awaited
  std::size_t payloadSize_ = 0;
  bool broken_ = false;
};

}  // namespace sonarix
