#include "BrowserProtocol.h"

#include <algorithm>

namespace sonarix {
namespace {

bool IsVerb(std::string_view verb) {
  return !verb.empty() && std::all_of(verb.begin(), verb.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string encodeBrowserMessage(const BrowserMessage& message) {
  std::string line = message.verb;
  if (!message.argument.empty()) {
    line += ' ';
    for (const char c : message.argument) {
      switch (c) {
        case '\\': line += "\\\\"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c;
      }
    }
  }
  line += '\n';
  return line;
}

std::vector<BrowserMessage> BrowserMessageReader::append(std::string_view bytes) {
  std::vector<BrowserMessage> messages;
  if (broken_) return messages;
  pending_.append(bytes);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = pending_.find('\n', start);
    if (end == std::string::npos) break;
    if (end - start + 1 > kMaxLineBytes) {
      broken_ = true;
      break;
    }
    std::optional<BrowserMessage> message = decode(std::string_view(pending_).substr(start, end - start));
    if (!message) {
      broken_ = true;
      break;
    }
    messages.push_back(std::move(*message));
    start = end + 1;
  }
  pending_.erase(0, start);
  if (pending_.size() >= kMaxLineBytes) broken_ = true;
  if (broken_) pending_.clear();
  return messages;
}

std::optional<BrowserMessage> BrowserMessageReader::decode(std::string_view line) {
  const std::size_t space = line.find(' ');
  BrowserMessage message;
  message.verb = std::string(line.substr(0, space));
  if (!IsVerb(message.verb)) return std::nullopt;
  if (space == std::string_view::npos) return message;
  const std::string_view escaped = line.substr(space + 1);
  if (escaped.empty()) return std::nullopt;  // the encoder writes no space before an empty argument
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\r') return std::nullopt;
    if (c != '\\') {
      message.argument += c;
      continue;
    }
    if (++i == escaped.size()) return std::nullopt;
    switch (escaped[i]) {
      case '\\': message.argument += '\\'; break;
      case 'n': message.argument += '\n'; break;
      case 'r': message.argument += '\r'; break;
      default: return std::nullopt;
    }
  }
  return message;
}

}  // namespace sonarix
