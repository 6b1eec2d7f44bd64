#pragma once

#include <string>
#include <vector>

namespace sonarix::test {

/// What LoopbackServer does with one request: steps run in order, then the
/// connection is closed normally (unless a step ended it otherwise).
class ScriptedAnswer final {
 public:
  struct Step {
    enum class Kind {
      Send,          // write bytes
      Pause,         // wait milliseconds
      AwaitRelease,  // wait for LoopbackServer::Release()
      Stall,         // send nothing more until the client goes away
      Reset,         // end the connection with a TCP reset (SO_LINGER 0)
      Stream,        // write `length` bytes (negative: without end) repeating `bytes`
      Trickle,       // write `bytes` one at a time, `milliseconds` before each
    };
    Kind kind;
    std::string bytes;
    int milliseconds = 0;
    long long length = 0;
  };

  ScriptedAnswer& Send(std::string bytes);
  ScriptedAnswer& Pause(int milliseconds);
  ScriptedAnswer& AwaitRelease();
  ScriptedAnswer& Stall();
  ScriptedAnswer& Reset();
  /// Writes `length` bytes made of `pattern` over and over, generated as they
  /// go out (no buffer of that size); a negative length goes on until the
  /// client goes away.
  ScriptedAnswer& Stream(std::string pattern, long long length);
  /// Writes `bytes` one byte at a time, `pauseMs` before each.
  ScriptedAnswer& Trickle(std::string bytes, int pauseMs);

  /// Status line and header lines up to the blank line; a negative length
  /// leaves Content-Length out.
  static std::string Head(int status, long long contentLength,
                          const std::vector<std::string>& headerLines = {});

  /// 200 with Content-Length, the body in `blocks` parts `pauseMs` apart.
  static ScriptedAnswer Ok(const std::string& body, int blocks = 1, int pauseMs = 10);
  /// 200 whose blocks after the first each wait for LoopbackServer::Release().
  static ScriptedAnswer OkInLockstep(const std::string& body, int blocks);
  /// 200 with this Content-Type (in place of HTML in Windows-1251),
  /// Content-Length and the body, in one write.
  static ScriptedAnswer Content(const std::string& contentType, const std::string& body,
                                const std::vector<std::string>& headerLines = {});
  /// Any status with Content-Length and a body, in one write.
  static ScriptedAnswer Status(int status, const std::string& body = {},
                               const std::vector<std::string>& headerLines = {});
  /// A redirection answer with a short body.
  static ScriptedAnswer Redirect(int status, const std::string& location);
  /// Exactly these bytes, in one write.
  static ScriptedAnswer Raw(std::string bytes);
  /// HTTP/1.1 chunked answer, one chunk per write.
  static ScriptedAnswer Chunked(const std::vector<std::string>& chunks, int pauseMs = 10);
  /// 200 without Content-Length, the body one byte at a time `pauseMs` apart.
  static ScriptedAnswer Drip(const std::string& body, int pauseMs);
  /// Reads the request and never answers.
  static ScriptedAnswer StallBeforeAnswer();
  /// Head with the full length, `sent` bytes of the body, then silence.
  static ScriptedAnswer StallMidBody(const std::string& sent, long long fullLength);
  /// Head with the full length, `sent` bytes of the body, then a reset.
  static ScriptedAnswer ResetMidBody(const std::string& sent, long long fullLength);
  /// Closes the connection before sending any byte.
  static ScriptedAnswer CloseAtOnce();

  const std::vector<Step>& Steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

}  // namespace sonarix::test
