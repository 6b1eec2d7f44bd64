#include "support/ScriptedAnswer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace sonarix::test {

namespace {

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Whatever";
  }
}

std::string HeadOf(int status, const std::string& contentType, long long contentLength,
                   const std::vector<std::string>& headerLines) {
  char line[64];
  std::snprintf(line, sizeof line, "HTTP/1.0 %d %s\r\n", status, Reason(status));
  std::string head = line;
  head += "Content-Type: " + contentType + "\r\n";
  if (contentLength >= 0) head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  for (const auto& header : headerLines) head += header + "\r\n";
  return head + "\r\n";
}

std::vector<std::string> Split(const std::string& body, int blocks) {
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

ScriptedAnswer& ScriptedAnswer::Send(std::string bytes) {
  steps_.push_back({Step::Kind::Send, std::move(bytes), 0});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::Pause(int milliseconds) {
  steps_.push_back({Step::Kind::Pause, {}, milliseconds});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::AwaitRelease() {
  steps_.push_back({Step::Kind::AwaitRelease, {}, 0});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::Stall() {
  steps_.push_back({Step::Kind::Stall, {}, 0});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::Reset() {
  steps_.push_back({Step::Kind::Reset, {}, 0});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::Stream(std::string pattern, long long length) {
  steps_.push_back({Step::Kind::Stream, std::move(pattern), 0, length});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::Trickle(std::string bytes, int pauseMs) {
  steps_.push_back({Step::Kind::Trickle, std::move(bytes), pauseMs});
  return *this;
}

std::string ScriptedAnswer::Head(int status, long long contentLength,
                                 const std::vector<std::string>& headerLines) {
  return HeadOf(status, "text/html; charset=windows-1251", contentLength, headerLines);
}

ScriptedAnswer ScriptedAnswer::Ok(const std::string& body, int blocks, int pauseMs) {
  ScriptedAnswer answer;
  answer.Send(Head(200, static_cast<long long>(body.size())));
  bool first = true;
  for (auto& part : Split(body, blocks)) {
    if (!first) answer.Pause(pauseMs);
    first = false;
    answer.Send(std::move(part));
  }
  return answer;
}

ScriptedAnswer ScriptedAnswer::OkInLockstep(const std::string& body, int blocks) {
  ScriptedAnswer answer;
  bool first = true;
  for (auto& part : Split(body, blocks)) {
    if (first)
      answer.Send(Head(200, static_cast<long long>(body.size())) + part);
    else
      answer.AwaitRelease().Send(std::move(part));
    first = false;
  }
  return answer;
}

ScriptedAnswer ScriptedAnswer::Content(const std::string& contentType, const std::string& body,
                                       const std::vector<std::string>& headerLines) {
  return Raw(HeadOf(200, contentType, static_cast<long long>(body.size()), headerLines) + body);
}

ScriptedAnswer ScriptedAnswer::Status(int status, const std::string& body,
                                      const std::vector<std::string>& headerLines) {
  return Raw(Head(status, static_cast<long long>(body.size()), headerLines) + body);
}

ScriptedAnswer ScriptedAnswer::Redirect(int status, const std::string& location) {
  return Status(status, "<html>Moved</html>", {"Location: " + location});
}

ScriptedAnswer ScriptedAnswer::Raw(std::string bytes) {
  ScriptedAnswer answer;
  answer.Send(std::move(bytes));
  return answer;
}

ScriptedAnswer ScriptedAnswer::Chunked(const std::vector<std::string>& chunks, int pauseMs) {
  ScriptedAnswer answer;
  answer.Send(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n");
  for (const auto& chunk : chunks) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    answer.Pause(pauseMs).Send(size + chunk + "\r\n");
  }
  answer.Pause(pauseMs).Send("0\r\n\r\n");
  return answer;
}

ScriptedAnswer ScriptedAnswer::Drip(const std::string& body, int pauseMs) {
  ScriptedAnswer answer;
  answer.Send(Head(200, -1));
  for (char byte : body) answer.Pause(pauseMs).Send(std::string(1, byte));
  return answer;
}

ScriptedAnswer ScriptedAnswer::StallBeforeAnswer() {
  ScriptedAnswer answer;
  answer.Stall();
  return answer;
}

ScriptedAnswer ScriptedAnswer::StallMidBody(const std::string& sent, long long fullLength) {
  ScriptedAnswer answer;
  answer.Send(Head(200, fullLength) + sent).Stall();
  return answer;
}

ScriptedAnswer ScriptedAnswer::ResetMidBody(const std::string& sent, long long fullLength) {
  ScriptedAnswer answer;
  answer.Send(Head(200, fullLength) + sent).Pause(50).Reset();
  return answer;
}

ScriptedAnswer ScriptedAnswer::CloseAtOnce() { return {}; }

}  // namespace sonarix::test
