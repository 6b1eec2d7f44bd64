#pragma once

#include <string>
#include <vector>

namespace sonarix::test {

/// Tells LoopbackServer what to do with one request: the steps run in order,
/// then the connection is closed normally (unless a step ended it otherwise).
class ScriptedAnswer final {
 public:
  struct Step {
    enum class Kind {
      Send,          // Writes `bytes`.
      Pause,         // Waits `milliseconds`.
      AwaitRelease,  // Waits for LoopbackServer::release().
      Stall,         // Sends nothing more until the client goes away.
      Reset,         // Ends the connection with a TCP reset (SO_LINGER 0).
      Stream,        // Writes `length` bytes (negative: without end) repeating `bytes`.
      Trickle,       // Writes `bytes` one at a time, `milliseconds` before each.
    };
    Kind kind;
    std::string bytes;
    int milliseconds = 0;
    long long length = 0;
  };

  ScriptedAnswer& send(std::string bytes);
  ScriptedAnswer& pause(int milliseconds);
  ScriptedAnswer& awaitRelease();
  ScriptedAnswer& stall();
  ScriptedAnswer& reset();
  /// Writes `length` bytes made of `pattern` over and over, generated as they
  /// go out (no buffer of that size); a negative length goes on until the
  /// client goes away.
  ScriptedAnswer& stream(std::string pattern, long long length);
  /// Writes `bytes` one byte at a time, `pauseMs` before each.
  ScriptedAnswer& trickle(std::string bytes, int pauseMs);

  /// Returns the status line and header lines up to the blank line; a negative
  /// length leaves Content-Length out.
  static std::string head(int status, long long contentLength,
                          const std::vector<std::string>& headerLines = {});

  /// Answers 200 with Content-Length, the body in `blocks` parts `pauseMs` apart.
  static ScriptedAnswer ok(const std::string& body, int blocks = 1, int pauseMs = 10);
  /// Answers 200 in blocks, each after the first waiting for LoopbackServer::release().
  static ScriptedAnswer okInLockstep(const std::string& body, int blocks);
  /// Answers 200 with this Content-Type (in place of HTML in Windows-1251),
  /// Content-Length and the body, in one write.
  static ScriptedAnswer content(const std::string& contentType, const std::string& body,
                                const std::vector<std::string>& headerLines = {});
  /// Answers any status with Content-Length and a body, in one write.
  static ScriptedAnswer status(int status, const std::string& body = {},
                               const std::vector<std::string>& headerLines = {});
  /// Answers with a redirection and a short body.
  static ScriptedAnswer redirect(int status, const std::string& location);
  /// Answers with exactly these bytes, in one write.
  static ScriptedAnswer raw(std::string bytes);
  /// Answers in HTTP/1.1 chunks, one chunk per write.
  static ScriptedAnswer chunked(const std::vector<std::string>& chunks, int pauseMs = 10);
  /// Answers 200 without Content-Length, the body one byte at a time `pauseMs` apart.
  static ScriptedAnswer drip(const std::string& body, int pauseMs);
  /// Reads the request and never answers.
  static ScriptedAnswer stallBeforeAnswer();
  /// Sends the head with the full length and `sent` bytes of the body, then nothing.
  static ScriptedAnswer stallMidBody(const std::string& sent, long long fullLength);
  /// Sends the head with the full length and `sent` bytes of the body, then a reset.
  static ScriptedAnswer resetMidBody(const std::string& sent, long long fullLength);
  /// Closes the connection before sending any byte.
  static ScriptedAnswer closeAtOnce();

  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

}  // namespace sonarix::test
