/*
 * Writes messages in their wire form and reads them back from a stream that may be cut at any
 * byte. The reader gathers bytes in pending_ and is in one of two states: looking for the end of a
 * line, or, while payload_ is set, waiting for payloadSize_ raw bytes. The first malformed or
 * oversized line sets broken_, which is never cleared, because the start of the next message can
 * no longer be known.
 */
#include "HelperMessage.h"

#include <algorithm>
#include <string>

namespace sonarix {
namespace {

bool isVerb(std::string_view verb) {
  return !verb.empty() &&
         std::all_of(verb.begin(), verb.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string encodeHelperMessage(const HelperMessage& message) {
  std::string line = message.verb;
  if (!message.argument.empty()) {
    line += ' ';
    for (const char c : message.argument) {
      switch (c) {
        case '\\':
          line += "\\\\";
          break;
        case '\n':
          line += "\\n";
          break;
        case '\r':
          line += "\\r";
          break;
        default:
          line += c;
      }
    }
  }
  line += '\n';
  return line;
}

std::string encodePayloadMessage(std::string_view verb, std::string_view bytes) {
  std::string message(verb);
  message += ' ';
  message += std::to_string(bytes.size());
  message += '\n';
  message += bytes;
  return message;
}

bool HelperMessageReader::carriesPayload(const std::string& verb) const {
  return std::find(payloadVerbs_.begin(), payloadVerbs_.end(), verb) != payloadVerbs_.end();
}

std::vector<HelperMessage> HelperMessageReader::append(std::string_view bytes) {
  std::vector<HelperMessage> messages;
  if (broken_) return messages;
  pending_.append(bytes);
  std::size_t start = 0;
  for (;;) {
    // This comes before the search for a line feed, since a payload may itself contain line feeds.
    // A payload of size 0 completes at once, without further input.
    if (payload_) {
      if (pending_.size() - start < payloadSize_) break;
      payload_->argument.assign(pending_, start, payloadSize_);
      start += payloadSize_;
      messages.push_back(std::move(*payload_));
      payload_.reset();
      continue;
    }
    const std::size_t end = pending_.find('\n', start);
    if (end == std::string::npos) break;
    if (end - start + 1 > kMaxLineBytes) {
      broken_ = true;
      break;
    }
    std::optional<HelperMessage> message =
        decode(std::string_view(pending_).substr(start, end - start));
    if (!message) {
      broken_ = true;
      break;
    }
    start = end + 1;
    if (carriesPayload(message->verb)) {
      // The argument is the payload's size: digits only, no sign, no spaces.
      const std::string& size = message->argument;
      // The limit of nine digits and the digit check run before std::stoul, which would throw on
      // text without a number or on a value out of range.
      if (size.empty() || size.size() > 9 ||
          !std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          std::stoul(size) > kMaxPayloadBytes) {
        broken_ = true;
        break;
      }
      payloadSize_ = std::stoul(size);
      payload_ = HelperMessage{std::move(message->verb), {}};
      continue;
    }
    messages.push_back(std::move(*message));
  }
  // Consumed bytes are erased once per call, and an unfinished line or payload stays for the next
  // piece. Messages completed before a break are still returned.
  pending_.erase(0, start);
  // With kMaxLineBytes bytes held and no line feed among them, the line is too long however it
  // ends. A pending payload is exempt, as it may be far larger.
  if (!payload_ && pending_.size() >= kMaxLineBytes) broken_ = true;
  if (broken_) {
    pending_.clear();
    payload_.reset();
  }
  return messages;
}

std::optional<HelperMessage> HelperMessageReader::decode(std::string_view line) {
  const std::size_t space = line.find(' ');
  HelperMessage message;
  message.verb = std::string(line.substr(0, space));
  if (!isVerb(message.verb)) return std::nullopt;
  if (space == std::string_view::npos) return message;
  const std::string_view escaped = line.substr(space + 1);
  if (escaped.empty()) return std::nullopt;  // the encoder writes no space before an empty argument
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    // The encoder escapes a carriage return, so a raw one cannot come from it.
    if (c == '\r') return std::nullopt;
    if (c != '\\') {
      message.argument += c;
      continue;
    }
    // Steps past the backslash, so that an escaped backslash followed by n gives a backslash and
    // the letter n, not a line feed. A backslash that ends the line is refused.
    if (++i == escaped.size()) return std::nullopt;
    switch (escaped[i]) {
      case '\\':
        message.argument += '\\';
        break;
      case 'n':
        message.argument += '\n';
        break;
      case 'r':
        message.argument += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return message;
}

}  // namespace sonarix
