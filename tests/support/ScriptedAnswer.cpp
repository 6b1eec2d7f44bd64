#include "support/ScriptedAnswer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace sonarix::test {

namespace {

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Whatever";
  }
}

std::string headOf(int status, const std::string& contentType, long long contentLength,
                   const std::vector<std::string>& headerLines) {
  char line[64];
  std::snprintf(line, sizeof line, "HTTP/1.0 %d %s\r\n", status, reason(status));
  std::string head = line;
  head += "Content-Type: " + contentType + "\r\n";
  if (contentLength >= 0) head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  for (const auto& header : headerLines) head += header + "\r\n";
  return head + "\r\n";
}

std::vector<std::string> split(const std::string& body, int blocks) {
  std::vector<std::string> parts;
  const size_t count = size_t(std::max(blocks, 1));
  const size_t size = body.size() / count;
  for (size_t i = 0; i < count; ++i) {
    const size_t from = i * size;
    parts.push_back(body.substr(from, i + 1 == count ? std::string::npos : size));
  }
  return parts;
}

}  // namespace

ScriptedAnswer& ScriptedAnswer::send(std::string bytes) {
  steps_.push_back({Step::Kind::Send, std::move(bytes), 0});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::pause(int milliseconds) {
  steps_.push_back({Step::Kind::Pause, {}, milliseconds});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::awaitRelease() {
  steps_.push_back({Step::Kind::AwaitRelease, {}, 0});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::stall() {
  steps_.push_back({Step::Kind::Stall, {}, 0});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::reset() {
  steps_.push_back({Step::Kind::Reset, {}, 0});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::stream(std::string pattern, long long length) {
  steps_.push_back({Step::Kind::Stream, std::move(pattern), 0, length});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::trickle(std::string bytes, int pauseMs) {
  steps_.push_back({Step::Kind::Trickle, std::move(bytes), pauseMs});
  return *this;
}

std::string ScriptedAnswer::head(int status, long long contentLength,
                                 const std::vector<std::string>& headerLines) {
  return headOf(status, "text/html; charset=windows-1251", contentLength, headerLines);
}

ScriptedAnswer ScriptedAnswer::ok(const std::string& body, int blocks, int pauseMs) {
  ScriptedAnswer answer;
  answer.send(head(200, static_cast<long long>(body.size())));
  bool first = true;
  for (auto& part : split(body, blocks)) {
    if (!first) answer.pause(pauseMs);
    first = false;
    answer.send(std::move(part));
  }
  return answer;
}

ScriptedAnswer ScriptedAnswer::okInLockstep(const std::string& body, int blocks) {
  ScriptedAnswer answer;
  bool first = true;
  for (auto& part : split(body, blocks)) {
    if (first)
      answer.send(head(200, static_cast<long long>(body.size())) + part);
    else
      answer.awaitRelease().send(std::move(part));
    first = false;
  }
  return answer;
}

ScriptedAnswer ScriptedAnswer::content(const std::string& contentType, const std::string& body,
                                       const std::vector<std::string>& headerLines) {
  return raw(headOf(200, contentType, static_cast<long long>(body.size()), headerLines) + body);
}

ScriptedAnswer ScriptedAnswer::status(int status, const std::string& body,
                                      const std::vector<std::string>& headerLines) {
  return raw(head(status, static_cast<long long>(body.size()), headerLines) + body);
}

ScriptedAnswer ScriptedAnswer::redirect(int status, const std::string& location) {
  return ScriptedAnswer::status(status, "<html>Moved</html>", {"Location: " + location});
}

ScriptedAnswer ScriptedAnswer::raw(std::string bytes) {
  ScriptedAnswer answer;
  answer.send(std::move(bytes));
  return answer;
}

ScriptedAnswer ScriptedAnswer::chunked(const std::vector<std::string>& chunks, int pauseMs) {
  ScriptedAnswer answer;
  answer.send(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n");
  for (const auto& chunk : chunks) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    answer.pause(pauseMs).send(size + chunk + "\r\n");
  }
  answer.pause(pauseMs).send("0\r\n\r\n");
  return answer;
}

ScriptedAnswer ScriptedAnswer::drip(const std::string& body, int pauseMs) {
  ScriptedAnswer answer;
  answer.send(head(200, -1));
  for (char byte : body) answer.pause(pauseMs).send(std::string(1, byte));
  return answer;
}

ScriptedAnswer ScriptedAnswer::stallBeforeAnswer() {
  ScriptedAnswer answer;
  answer.stall();
  return answer;
}

ScriptedAnswer ScriptedAnswer::stallMidBody(const std::string& sent, long long fullLength) {
  ScriptedAnswer answer;
  answer.send(head(200, fullLength) + sent).stall();
  return answer;
}

ScriptedAnswer ScriptedAnswer::resetMidBody(const std::string& sent, long long fullLength) {
  ScriptedAnswer answer;
  answer.send(head(200, fullLength) + sent).pause(50).reset();
  return answer;
}

ScriptedAnswer ScriptedAnswer::closeAtOnce() {
  return {};
}

}  // namespace sonarix::test
