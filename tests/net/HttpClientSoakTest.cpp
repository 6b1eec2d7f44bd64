// Many requests against a server that misbehaves on purpose, several clients
// at a time in the one event loop, each with a fetch process of its own. Each
// run meets one hostile answer chosen by a seeded generator; every run must
// end exactly once, with an ending its answer allows, within the time its
// answer allows, and neither this process nor the fetch processes may grow
// while it goes on.
//
// Environment: SONARIX_SOAK_REQUESTS (runs, default 10000), SONARIX_SOAK_SEED,
// SONARIX_SOAK_CLIENTS (clients at a time), SONARIX_SOAK_SLACK_MS (time a run
// may take beyond what its answer allows), SONARIX_SOAK_VERBOSE (1: the
// figures also tell the endings apart by libcurl's words).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "HttpClient.h"
#include "support/ClosedPort.h"
#include "support/FullBacklogPort.h"
#include "support/LoopbackServer.h"

namespace sonarix {
namespace {

using test::ClosedPort;
using test::FullBacklogPort;
using test::LoopbackServer;
using test::ScriptedAnswer;

constexpr long long kMiB = 1024 * 1024;
constexpr long long kHugeBody = 300 * kMiB;

// Endings as bits, so that an answer can allow several.
enum EndingBit : unsigned {
  kSuccess = 1,
  kFailure = 2,
  kConnectionFailed = 4,
  kInvalidHost = 8,
  kError = 16,
};
// Any ending of a request that reached the server and got some answer.
constexpr unsigned kAnswered = kSuccess | kFailure | kError;

const char* endingName(unsigned ending) {
  switch (ending) {
    case kSuccess:
      return "Success";
    case kFailure:
      return "Failure";
    case kConnectionFailed:
      return "ConnectionFailed";
    case kInvalidHost:
      return "InvalidHost";
    case kError:
      return "Error";
    default:
      return "?";
  }
}

int envInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  return std::atoi(value);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps freed blocks in a quarantine of up to 256 MiB
// (so that late uses are caught), which resident memory then counts; the heap
// in use is what a leak shows in.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Resident and peak memory of the process, the heap in use under the
// sanitizer, and the resident memory of its fetch processes added up, in KiB.
struct Memory {
  long long rss = 0;
  long long peak = 0;
  long long heap = -1;
  long long fetchRss = 0;
};

// The resident and peak memory in a process's status file.
void readStatus(const std::string& path, long long& rss, long long& peak) {
  std::ifstream status(path);
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:")
      status >> rss;
    else if (key == "VmHWM:")
      status >> peak;
    status.ignore(1 << 20, '\n');
  }
}

// The resident memory of this process's children named sonarix-fetch, added up.
long long fetchProcessesRss() {
  long long total = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || text.find("(sonarix-fetch)") == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (parent != self) continue;
    long long rss = 0, peak = 0;
    readStatus((entry.path() / "status").string(), rss, peak);
    total += rss;
  }
  return total;
}

Memory memoryNow() {
  Memory memory;
#if defined(__SANITIZE_ADDRESS__)
  memory.heap = static_cast<long long>(__sanitizer_get_current_allocated_bytes() / 1024);
#endif
  readStatus("/proc/self/status", memory.rss, memory.peak);
  memory.fetchRss = fetchProcessesRss();
  return memory;
}

double inMiB(long long kib) {
  return double(kib) / 1024.0;
}

// What one run meets, what it may end with, and how long it may take.
struct Plan {
  std::string behaviour;                 // the family, for the figures
  std::string variant;                   // its exact form, for the figures and failure reports
  ScriptedAnswer answer;                 // served at the run's own path
  std::optional<ScriptedAnswer> second;  // served at the run's path + "/b"
  unsigned allowed = kAnswered;
  std::optional<std::string> body;  // body() when the run ends with succeeded
  bool bodyMayBeCut = false;        // or the start of it
  int waits = 0;                    // time-outs the run may sit out
  int trickleMs = 0;                // time the server spends pausing between bytes
  long long streamed = 0;           // bytes the client may have to take in before it ends
  qint64 bodyLimit = HttpClient::kDefaultBodyLimit;
  int abortAfterMs = -1;  // the runner aborts the run then, if it is still under way
};

Plan named(std::string behaviour, std::string variant) {
  Plan plan;
  plan.behaviour = std::move(behaviour);
  plan.variant = std::move(variant);
  return plan;
}

// Draws the hostile answers. Every choice comes from the one seeded generator,
// so a seed names one sequence of answers.
class Planner {
 public:
  Planner(unsigned seed, const LoopbackServer& server, int refusedPort, int silentPort)
      : rng_(seed), server_(server), refusedPort_(refusedPort), silentPort_(silentPort) {}

  Plan next(const std::string& path) {
    static constexpr std::array<std::pair<int, Plan (Planner::*)(const std::string&)>, 11>
        kFamilies = {{
            {14, &Planner::statusLine},
            {10, &Planner::garbageHeaders},
            {4, &Planner::endlessHeaders},
            {8, &Planner::drip},
            {10, &Planner::resetAnywhere},
            {6, &Planner::closeEarly},
            {5, &Planner::redirectLoop},
            {5, &Planner::redirectNowhere},
            {10, &Planner::chunkedAnswer},
            {2, &Planner::bigBodyUnderALowLimit},
            {4, &Planner::plainOk},
        }};
    int total = 0;
    for (const auto& family : kFamilies) total += family.first;
    int pick = between(0, total - 1);
    Plan plan;
    for (const auto& family : kFamilies) {
      if (pick < family.first) {
        plan = (this->*family.second)(path);
        break;
      }
      pick -= family.first;
    }
    // A few runs are dropped by the program while under way: they must then stay silent.
    if (chance(3)) plan.abortAfterMs = between(0, 150);
    return plan;
  }

  // A body of 300 MiB at the default limit: form 0 with its length, 1 without,
  // 2 chunked.
  Plan bigBodyAtTheDefaultLimit(int form) {
    Plan plan = bigBody(form);
    plan.variant += "/default-limit";
    return plan;
  }

 private:
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool chance(int percent) { return between(0, 99) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[size_t(between(0, int(items.size()) - 1))];
  }

  std::string text(int size) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789 <>/=\"";
    std::string text;
    for (int i = 0; i < size; ++i) text += kLetters[between(0, int(sizeof kLetters) - 2)];
    return text;
  }

  // Any bytes but the line ends.
  std::string junkBytes(int size) {
    std::string junk;
    while (int(junk.size()) < size) {
      const char byte = char(between(0, 255));
      if (byte != '\r' && byte != '\n') junk += byte;
    }
    return junk;
  }

  std::string httpVersion() { return chance(50) ? "HTTP/1.0" : "HTTP/1.1"; }

  std::string ok(const std::string& body) {
    return ScriptedAnswer::head(200, static_cast<long long>(body.size())) + body;
  }

  Plan plainOk(const std::string&) {
    Plan plan = named("plain", "ok");
    const std::string body = text(between(0, 3000));
    plan.answer = ScriptedAnswer::raw(ok(body));
    plan.allowed = kSuccess;
    plan.body = body;
    return plan;
  }

  Plan statusLine(const std::string&) {
    Plan plan = named("status-line", "");
    const std::string body = text(between(0, 400));
    const std::string rest = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    switch (between(0, 4)) {
      case 0: {
        // A status of any size; those the rules name must end by them.
        int status = 0;
        switch (between(0, 4)) {
          case 0:
            status = between(200, 298);
            break;
          case 1:
            status = between(400, 999);
            break;
          case 2:
            status = pick<int>({299, 300, 301, 302, 303, 304, 305, 307, 308, 399});
            break;
          case 3:
            status = between(100, 199);
            break;
          default:
            status = pick<int>({0, 1, 42, 99, 1000, 2000, 12345, -200, 2147483647});
            break;
        }
        plan.variant = "number";
        plan.answer = ScriptedAnswer::raw(httpVersion() + " " + std::to_string(status) + " " +
                                          text(between(0, 20)) + "\r\n" + rest);
        if (status >= 200 && status < 299) {
          plan.allowed = kSuccess;
          plan.body = status == 204 ? std::string() : body;  // "No Content" has no body
        } else if (status >= 400 && status <= 999) {
          plan.allowed = kFailure;
        } else if (status >= 299 && status < 400) {
          plan.allowed = kError;  // 300 to 302 come without a Location
        } else if (status < 100 || status > 999) {
          plan.allowed = kError;  // libcurl takes three digits only
        }                         // 1xx: libcurl reads on for a final head; what follows decides
        break;
      }
      case 1: {
        // Not even "HTTP/": all of it is body.
        std::string junk = junkBytes(between(1, 120));
        if (junk[0] == 'H') junk[0] = 'h';
        plan.variant = "random-bytes";
        plan.answer = ScriptedAnswer::raw(junk + "\r\n" + rest);
        plan.allowed = kSuccess;
        plan.body = junk + "\r\n" + rest;
        break;
      }
      case 2: {
        const std::string line = httpVersion() + " 200 OK\r\n";
        plan.variant = "truncated-close";
        plan.answer = ScriptedAnswer::raw(line.substr(0, size_t(between(1, int(line.size()) - 1))));
        plan.allowed = kError;
        break;
      }
      case 3: {
        const std::string line = httpVersion() + " 200 OK\r\n";
        plan.variant = "truncated-stall";
        plan.answer = ScriptedAnswer::raw(line.substr(0, size_t(between(1, int(line.size()) - 1))));
        plan.answer.stall();
        plan.allowed = kError;
        plan.waits = 1;
        break;
      }
      default: {
        // No status line at all: the whole answer is the body.
        std::string page = "<" + text(between(0, 400));
        plan.variant = "none";
        plan.answer = ScriptedAnswer::raw(page);
        plan.allowed = kSuccess;
        plan.body = page;
        break;
      }
    }
    return plan;
  }

  Plan garbageHeaders(const std::string&) {
    Plan plan = named("garbage-headers", "");
    const std::string body = text(between(0, 400));
    std::string head = httpVersion() + " 200 OK\r\n";
    std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const int form = between(0, 9);
    if (form < 6) {
      plan.variant = "random-lines";
      for (int i = between(1, 20); i > 0; --i) head += junkBytes(between(1, 300)) + "\r\n";
    } else if (form < 8) {
      // Around libcurl's largest header line (100 KiB).
      plan.variant = "long-line";
      head += "X-Long: " + std::string(size_t(between(60, 140)) * 1024, 'a') + "\r\n";
    } else {
      // A length that is no length, or two of them: the body may come out cut.
      plan.variant = "odd-length";
      const std::string shorter = std::to_string(body.size() / 2);
      const std::string value =
          pick<std::string>({"-1", "abc", "", "+" + shorter, shorter + ", " + shorter,
                             "99999999999999999999", "0x10", "twice"});
      length = value == "twice" ? "Content-Length: " + shorter + "\r\n" + length
                                : "Content-Length: " + value + "\r\n";
      plan.bodyMayBeCut = true;
    }
    plan.answer = ScriptedAnswer::raw(head + length + "\r\n" + body);
    plan.allowed = kSuccess | kError;
    plan.body = body;
    return plan;
  }

  Plan endlessHeaders(const std::string&) {
    Plan plan = named("endless-headers", "");
    switch (between(0, 2)) {
      case 0:
        plan.variant = "many-lines";
        plan.answer = ScriptedAnswer::raw(httpVersion() + " 200 OK\r\n");
        plan.answer.stream("X-Endless: 0123456789abcdef\r\n", -1);
        break;
      case 1:
        plan.variant = "one-line";
        plan.answer = ScriptedAnswer::raw(httpVersion() + " 200 OK\r\nX-Endless: ");
        plan.answer.stream("a", -1);
        break;
      default:
        plan.variant = "status-line";
        plan.answer = ScriptedAnswer::raw(httpVersion() + " 200 ");
        plan.answer.stream("OK", -1);
        break;
    }
    plan.allowed = kError;
    plan.streamed = kMiB;  // what libcurl reads before it gives up, with room to spare
    return plan;
  }

  Plan drip(const std::string&) {
    Plan plan = named("drip", "");
    const std::string body = text(between(1, 40));
    const int pauseMs = between(1, 6);
    const long long length = chance(50) ? static_cast<long long>(body.size()) : -1;
    const std::string head = ScriptedAnswer::head(200, length);
    if (chance(70)) {
      plan.variant = "body";
      plan.answer = ScriptedAnswer::raw(head);
      plan.answer.trickle(body, pauseMs);
      plan.trickleMs = int(body.size()) * pauseMs;
    } else {
      plan.variant = "whole-answer";
      plan.answer.trickle(head + body, 1);
      plan.trickleMs = int(head.size() + body.size());
    }
    plan.allowed = kSuccess;
    plan.body = body;
    return plan;
  }

  Plan resetAnywhere(const std::string&) {
    Plan plan = named("reset", "");
    const std::string full = ok(text(between(0, 5000)));
    const size_t cut = chance(10) ? 0 : size_t(between(0, int(full.size()) - 1));
    plan.variant = cut == 0 ? "before-any-byte" : "at-random-point";
    plan.answer = ScriptedAnswer::raw(full.substr(0, cut));
    if (chance(50)) plan.answer.pause(between(0, 30));
    plan.answer.reset();
    plan.trickleMs = 30;
    plan.allowed = kError;
    return plan;
  }

  Plan closeEarly(const std::string&) {
    Plan plan = named("close", "");
    const int form = between(0, 2);
    if (form == 0) {
      plan.variant = "before-any-byte";
      plan.answer = ScriptedAnswer::closeAtOnce();
    } else if (form == 1) {
      // Inside the head, after a whole line.
      const std::string head = ScriptedAnswer::head(pick<int>({200, 302, 404}), between(0, 100),
                                                    {"Location: /elsewhere"});
      size_t cut = 0;
      for (int lines = between(1, 4); lines > 0; --lines) cut = head.find("\r\n", cut) + 2;
      plan.variant = "inside-the-head";
      plan.answer = ScriptedAnswer::raw(head.substr(0, cut));
    } else {
      // The announced length never comes.
      const std::string body = text(between(0, 2000));
      plan.variant = "short-body";
      const long long announced = static_cast<long long>(body.size()) + between(1, 5000);
      plan.answer = ScriptedAnswer::raw(ScriptedAnswer::head(200, announced) + body);
    }
    plan.allowed = kError;
    return plan;
  }

  Plan redirectLoop(const std::string& path) {
    Plan plan = named("redirect-loop", "");
    const int status = pick<int>({300, 301, 302});
    const bool absolute = chance(50);
    const auto to = [&](const std::string& target) {
      return absolute ? server_.url(target) : target;
    };
    if (chance(50)) {
      plan.variant = "self";
      plan.answer = ScriptedAnswer::redirect(status, to(path));
    } else {
      plan.variant = "cycle";
      plan.answer = ScriptedAnswer::redirect(status, to(path + "/b"));
      plan.second = ScriptedAnswer::redirect(pick<int>({300, 301, 302}), to(path));
    }
    plan.allowed = kError;
    return plan;
  }

  Plan redirectNowhere(const std::string& path) {
    Plan plan = named("redirect-nowhere", "");
    const int status = pick<int>({300, 301, 302});
    const bool viaSecond = chance(30);
    std::string target;
    if (chance(75)) {
      plan.variant = "refused-port";
      target = "http://127.0.0.1:" + std::to_string(refusedPort_) + "/x";
      plan.allowed = kConnectionFailed;
    } else {
      // A port whose accept queue is full: the connection is never made.
      plan.variant = "never-accepted";
      target = "http://127.0.0.1:" + std::to_string(silentPort_) + "/x";
      plan.allowed = kConnectionFailed;
      plan.waits = 1;
    }
    if (viaSecond) {
      plan.answer = ScriptedAnswer::redirect(status, path + "/b");
      plan.second = ScriptedAnswer::redirect(status, target);
    } else {
      plan.answer = ScriptedAnswer::redirect(status, target);
    }
    return plan;
  }

  std::string chunkSize(size_t size) {
    char text[32];
    std::snprintf(text, sizeof text, chance(50) ? "%zx" : "%zX", size);
    return std::string(text) + (chance(20) ? ";name=value" : "") + "\r\n";
  }

  Plan chunkedAnswer(const std::string&) {
    Plan plan = named("chunked", "");
    const std::string version = httpVersion();
    std::string head = version + " 200 OK\r\nTransfer-Encoding: chunked\r\n";
    if (chance(50)) head += "Connection: close\r\n";
    head += "\r\n";
    std::vector<std::string> chunks;
    std::string body;
    for (int i = between(1, 8); i > 0; --i) {
      chunks.push_back(text(between(1, 500)));
      body += chunks.back();
    }
    const int pauseMs = chance(50) ? 0 : between(1, 5);
    plan.answer = ScriptedAnswer::raw(head);
    const auto sendChunks = [&](size_t count) {
      for (size_t i = 0; i < count && i < chunks.size(); ++i) {
        if (pauseMs) plan.answer.pause(pauseMs);
        plan.answer.send(chunkSize(chunks[i].size()) + chunks[i] + "\r\n");
        plan.trickleMs += pauseMs;
      }
    };
    const int form = between(0, 7);
    switch (form) {
      case 0:
      case 1:
        plan.variant = "valid-" + version;
        sendChunks(chunks.size());
        plan.answer.send(std::string("0\r\n") + (chance(30) ? "X-Trailer: yes\r\n" : "") + "\r\n");
        plan.allowed = kSuccess;
        plan.body = body;
        break;
      case 2:
        plan.variant = "bad-size";
        sendChunks(chunks.size() / 2);
        plan.answer.send(pick<std::string>({"zz\r\n", "-5\r\n", " \r\n", "\r\n", "g1\r\n"}) +
                         "0123456789abcdef\r\n0\r\n\r\n");
        plan.allowed = kError;
        break;
      case 3:
        plan.variant = "short-chunk";
        sendChunks(chunks.size() / 2);
        plan.answer.send(chunkSize(1000) + text(between(0, 999)));
        plan.allowed = kError;
        break;
      case 4:
        plan.variant = "no-last-chunk";
        sendChunks(chunks.size());
        plan.allowed = kError;
        break;
      case 5:
        plan.variant = "no-last-chunk-stall";
        sendChunks(chunks.size());
        plan.answer.stall();
        plan.allowed = kError;
        plan.waits = 1;
        break;
      case 6:
        plan.variant = "missing-line-end";
        sendChunks(chunks.size() / 2);
        plan.answer.send(chunkSize(10) + "0123456789XY0\r\n\r\n");
        plan.allowed = kError;
        break;
      default:
        plan.variant = "size-overflow";
        plan.answer.send(pick<std::string>({"ffffffffffffffffff\r\n", "7fffffffffffffff\r\n",
                                            "10000000000000000\r\n"}) +
                         text(100));
        plan.allowed = kError;
        break;
    }
    return plan;
  }

  Plan bigBodyUnderALowLimit(const std::string&) {
    Plan plan = bigBody(between(0, 3));
    plan.bodyLimit = qint64(between(1, 8)) * kMiB;
    plan.variant += "/low-limit";
    return plan;
  }

  // 300 MiB announced by its length, sent without a length, or chunked without
  // end (in chunks of 4 KiB, or of 16 bytes).
  Plan bigBody(int form) {
    Plan plan = named("big-body", "");
    switch (form) {
      case 0:
        plan.variant = "length";
        plan.answer = ScriptedAnswer::raw(ScriptedAnswer::head(200, kHugeBody));
        plan.answer.stream("0123456789abcdef", kHugeBody);
        break;
      case 1:
        plan.variant = "no-length";
        plan.answer = ScriptedAnswer::raw(ScriptedAnswer::head(200, -1));
        plan.answer.stream("0123456789abcdef", kHugeBody);
        break;
      default: {
        // Chunks of 16 bytes each make a block and a signal of their own.
        const bool small = form == 3;
        plan.variant = small ? "small-chunks" : "chunked";
        plan.answer = ScriptedAnswer::raw(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        plan.answer.stream(
            small ? "10\r\n0123456789abcdef\r\n" : "1000\r\n" + std::string(4096, 'c') + "\r\n",
            -1);
        break;
      }
    }
    plan.allowed = kError;
    plan.streamed = kHugeBody;
    return plan;
  }

  std::mt19937 rng_;
  const LoopbackServer& server_;
  const int refusedPort_;
  const int silentPort_;
};

// The figures of one behaviour family.
struct Figures {
  int runs = 0;
  std::map<std::string, int> endings;  // "variant ending" -> runs
  qint64 longestMs = 0;
  qint64 longestBoundMs = 0;
};

// One client and the run it is on.
struct Lane {
  std::unique_ptr<HttpClient> client;
  QTimer* watchdog = nullptr;
  QTimer* aborter = nullptr;
  int run = -1;  // id of the run under way or last ended; -1 before the first
  Plan plan;
  std::string path;
  QElapsedTimer clock;
  int endings = 0;
  bool aborted = false;
  bool missed = false;  // the watchdog gave up on it
};

class Soak {
 public:
  Soak()
      : requests_(std::max(1, envInt("SONARIX_SOAK_REQUESTS", 10000))),
        seed_(unsigned(envInt("SONARIX_SOAK_SEED", 20240601))),
        clients_(std::max(1, envInt("SONARIX_SOAK_CLIENTS", 16))),
        slackMs_(envInt("SONARIX_SOAK_SLACK_MS", 10000)),
        verbose_(envInt("SONARIX_SOAK_VERBOSE", 0) != 0),
        warmUp_(std::min(500, requests_ / 10)),
        sampleEvery_(std::max(1, (requests_ - warmUp_) / 10)),
        planner_(seed_, server_, refused_.port(), silent_.port()) {}

  void run() {
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < clients_; ++i) {
      auto lane = std::make_unique<Lane>();
      lane->client = std::make_unique<HttpClient>(QStringLiteral(SONARIX_TEST_FETCH_PROGRAM));
      lane->client->setTimeout(kTimeOut);
      lane->watchdog = new QTimer(lane->client.get());
      lane->watchdog->setSingleShot(true);
      lane->aborter = new QTimer(lane->client.get());
      lane->aborter->setSingleShot(true);
      wire(*lane);
      lanes_.push_back(std::move(lane));
    }
    // First the 300 MiB answers at the default limit, one at a time, so that
    // the peak they leave is theirs alone.
    const Memory before = memoryNow();
    for (int form = 0; form < 3 && form < requests_; ++form)
      forced_.push_back(planner_.bigBodyAtTheDefaultLimit(form));
    runPhase(1, int(forced_.size()), -1);
    bigPeakGrowth_ = memoryNow().peak - before.rss;
    // Then the mix, every client at once; resident memory counts from the end
    // of the warm-up.
    runPhase(clients_, requests_ - made_, made_ + warmUp_);
    // Let anything still queued come out, so that a late signal is counted.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    seconds_ = double(total.elapsed()) / 1000.0;
    end_ = memoryNow();
  }

  void runPhase(int lanes, int runs, int warmUpEnd) {
    phaseEnd_ = made_ + runs;
    warmUpEnd_ = warmUpEnd;
    for (int i = 0; i < lanes && i < int(lanes_.size()); ++i) startNext(*lanes_[size_t(i)]);
    if (active_ > 0) loop_.exec();
  }

  void report() const {
    for (const auto& [name, figures] : figures_) {
      std::printf("  %-17s runs %5d  longest %5lld ms (bound %5lld ms)\n", name.c_str(),
                  figures.runs, static_cast<long long>(figures.longestMs),
                  static_cast<long long>(figures.longestBoundMs));
      for (const auto& [what, count] : figures.endings)
        std::printf("      %-40s %5d\n", what.c_str(), count);
    }
    for (const auto& line : faults_) std::printf("  FAULT %s\n", line.c_str());
    std::printf("  RSS every %d runs (MiB):", sampleEvery_);
    for (const long long kib : samples_) std::printf(" %.1f", inMiB(kib));
    std::printf("\n");
    // Reaching this line is the process surviving: no crash.
    std::printf(
        "soak: requests %d (server received %zu), crashes 0, runs not ending exactly once %d, "
        "runs over their time-out %d, wrong endings %d, wrong bodies %d, signals after the "
        "ending or abort %d, RSS start %.1f MiB end %.1f MiB (growth %+.1f MiB), ",
        made_, server_.requestsReceived(), notExactlyOnce_, overTime_, wrongEndings_, wrongBodies_,
        lateSignals_, inMiB(start_.rss), inMiB(end_.rss), inMiB(end_.rss - start_.rss));
    std::printf("fetch processes' RSS start %.1f MiB end %.1f MiB (growth %+.1f MiB), ",
                inMiB(start_.fetchRss), inMiB(end_.fetchRss),
                inMiB(end_.fetchRss - start_.fetchRss));
    if (kSanitized)
      std::printf("heap in use start %.1f MiB end %.1f MiB (growth %+.1f MiB), ",
                  inMiB(start_.heap), inMiB(end_.heap), inMiB(end_.heap - start_.heap));
    std::printf(
        "peak over the 300 MiB answers +%.1f MiB, duration %.1f s, clients %d, time-out %d ms, "
        "slack %d ms, seed %u\n",
        inMiB(bigPeakGrowth_), seconds_, clients_, kTimeOut, slackMs_, seed_);
    std::fflush(stdout);
  }

  int requests_;
  unsigned seed_;
  int clients_;
  int slackMs_;
  bool verbose_;
  int made_ = 0;
  int notExactlyOnce_ = 0;
  int overTime_ = 0;
  int wrongEndings_ = 0;
  int wrongBodies_ = 0;
  int lateSignals_ = 0;
  Memory start_;
  Memory end_;
  long long bigPeakGrowth_ = 0;     // KiB
  std::vector<long long> samples_;  // resident memory along the way, KiB
  double seconds_ = 0;

 private:
  static constexpr int kTimeOut = 400;
  static constexpr int kWatchdogMs = 20000;  // beyond the bound: the run is counted as unended
  static constexpr int kQuietMs = 50;
  // Bytes the client takes in per millisecond at the least, for the runs that stream a lot.
  static constexpr long long kBytesPerMs = 5 * 1024;

  // How long a run may take: one TimeOut for each time-out its answer makes
  // it sit out (the client's wait ends TimeOut after the last byte, or after
  // the connection attempt began), the server's pauses between bytes and half
  // as much again for their oversleeping, the bytes the client must take in
  // before it can tell at no less than 5 MiB/s, and the slack for the work
  // itself with every client and the server's threads sharing a busy machine.
  qint64 boundMs(const Plan& plan) const {
    return qint64(slackMs_) + qint64(plan.waits) * kTimeOut + plan.trickleMs * 3 / 2 +
           plan.streamed / kBytesPerMs;
  }

  void fault(const Lane& lane, const std::string& what) {
    if (faults_.size() < 40)
      faults_.push_back("run " + std::to_string(lane.run) + " " + lane.plan.behaviour + "/" +
                        lane.plan.variant + ": " + what + " (" +
                        lane.client->lastError().toStdString() + "); answer " +
                        shown(lane.plan.answer));
  }

  // The answer's first bytes, escaped.
  static std::string shown(const ScriptedAnswer& answer) {
    std::string shown;
    for (const auto& step : answer.steps()) {
      for (const char byte : step.bytes) {
        if (shown.size() > 600) return shown + "...";
        const auto code = static_cast<unsigned char>(byte);
        if (code >= 0x20 && code < 0x7F && byte != '\\') {
          shown += byte;
        } else {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
          shown += escaped;
        }
      }
      if (step.kind != ScriptedAnswer::Step::Kind::Send) shown += "<step>";
    }
    return shown;
  }

  void wire(Lane& lane) {
    HttpClient* client = lane.client.get();
    QObject::connect(client, &HttpClient::bytesReceived, [this, &lane] {
      if (lane.endings > 0 || lane.aborted) {
        ++lateSignals_;
        fault(lane, "bytesReceived after the run was over");
      }
    });
    const std::pair<void (HttpClient::*)(), unsigned> endings[] = {
        {&HttpClient::succeeded, kSuccess},
        {&HttpClient::failed, kFailure},
        {&HttpClient::connectionFailed, kConnectionFailed},
        {&HttpClient::hostNotFound, kInvalidHost},
        {&HttpClient::errorOccurred, kError},
    };
    for (const auto& [signal, bit] : endings)
      QObject::connect(client, signal, [this, &lane, bit = bit] { ended(lane, bit); });
    QObject::connect(lane.watchdog, &QTimer::timeout, [this, &lane] {
      lane.missed = true;
      ++notExactlyOnce_;
      ++overTime_;
      fault(lane, "no ending within " + std::to_string(lane.clock.elapsed()) + " ms");
      lane.client->abort();
      doneAfterAQuietSpell(lane);
    });
    QObject::connect(lane.aborter, &QTimer::timeout, [this, &lane] {
      if (lane.endings > 0) return;
      lane.aborted = true;
      ++figures_[lane.plan.behaviour].endings[lane.plan.variant + " (aborted)"];
      lane.client->abort();
      doneAfterAQuietSpell(lane);
    });
  }

  void ended(Lane& lane, unsigned ending) {
    const qint64 elapsed = lane.clock.elapsed();
    if (lane.aborted || lane.missed) {
      ++lateSignals_;
      fault(lane, std::string("On") + endingName(ending) + " after the run was dropped");
      return;
    }
    if (++lane.endings > 1) {
      ++notExactlyOnce_;
      fault(lane, std::string("a second ending: On") + endingName(ending));
      return;
    }
    lane.watchdog->stop();
    lane.aborter->stop();
    Figures& figures = figures_[lane.plan.behaviour];
    std::string key = lane.plan.variant + " " + endingName(ending);
    if (verbose_ && ending != kSuccess) {
      // Numbers aside, so that the same failure counts once.
      std::string why = lane.client->lastError().toStdString();
      why.erase(std::unique(why.begin(), why.end(),
                            [](char a, char b) { return std::isdigit(a) && std::isdigit(b); }),
                why.end());
      std::replace_if(
          why.begin(), why.end(), [](char c) { return std::isdigit(c); }, 'N');
      key += " (" + why + ")";
    }
    ++figures.endings[key];
    const qint64 bound = boundMs(lane.plan);
    if (elapsed > figures.longestMs) {
      figures.longestMs = elapsed;
      figures.longestBoundMs = bound;
    }
    if (elapsed > bound) {
      ++overTime_;
      fault(lane, "took " + std::to_string(elapsed) + " ms, bound " + std::to_string(bound));
    }
    if (lane.client->isRunning()) {
      ++notExactlyOnce_;
      fault(lane, "still running at its ending");
    }
    if (!(lane.plan.allowed & ending)) {
      ++wrongEndings_;
      fault(lane, std::string("ended with On") + endingName(ending));
    } else if (ending == kSuccess && lane.plan.body && !bodyFits(lane)) {
      ++wrongBodies_;
      fault(lane, "body of " + std::to_string(lane.client->body().size()) + " bytes, not the " +
                      std::to_string(lane.plan.body->size()) + " sent");
    }
    // Half the time the next run starts from inside the ending handler.
    if (lane.run % 2 == 0) {
      done(lane);
    } else {
      QTimer::singleShot(0, lane.client.get(), [this, &lane] { done(lane); });
    }
  }

  static bool bodyFits(const Lane& lane) {
    const std::string body = lane.client->body().toStdString();
    return lane.plan.bodyMayBeCut ? lane.plan.body->compare(0, body.size(), body) == 0
                                  : body == *lane.plan.body;
  }

  // A dropped run must stay silent: give a late signal time to show up while
  // it is still counted against that run.
  void doneAfterAQuietSpell(Lane& lane) {
    QTimer::singleShot(kQuietMs, lane.client.get(), [this, &lane] { done(lane); });
  }

  // The run of the lane is over: clean up after it and start the next.
  void done(Lane& lane) {
    server_.forget(lane.path);
    server_.forget(lane.path + "/b");
    server_.clearRequests();
    --active_;
    startNext(lane);
  }

  void startNext(Lane& lane) {
    if (made_ >= phaseEnd_) {
      if (active_ == 0) loop_.quit();
      return;
    }
    const int id = made_++;
    ++active_;
    if (id == warmUpEnd_) start_ = memoryNow();
    if (warmUpEnd_ >= 0 && id >= warmUpEnd_ && (id - warmUpEnd_) % sampleEvery_ == 0)
      samples_.push_back(memoryNow().rss);
    lane.run = id;
    lane.path = "/soak/" + std::to_string(id);
    if (!forced_.empty()) {
      lane.plan = std::move(forced_.front());
      forced_.pop_front();
    } else {
      lane.plan = planner_.next(lane.path);
    }
    lane.endings = 0;
    lane.aborted = false;
    lane.missed = false;
    ++figures_[lane.plan.behaviour].runs;
    server_.answer(lane.path, lane.plan.answer);
    if (lane.plan.second) server_.answer(lane.path + "/b", *lane.plan.second);
    lane.client->setBodyLimit(lane.plan.bodyLimit);
    lane.watchdog->start(int(boundMs(lane.plan)) + kWatchdogMs);
    if (lane.plan.abortAfterMs >= 0) lane.aborter->start(lane.plan.abortAfterMs);
    lane.clock.start();
    lane.client->get(QByteArray::fromStdString(server_.url(lane.path)));
  }

  LoopbackServer server_;
  ClosedPort refused_;
  FullBacklogPort silent_;
  const int warmUp_;
  const int sampleEvery_;
  Planner planner_;
  std::deque<Plan> forced_;  // plans that come before the generator's
  int phaseEnd_ = 0;         // id of the first run after the phase
  int warmUpEnd_ = -1;       // id of the run at whose start resident memory is taken
  std::vector<std::unique_ptr<Lane>> lanes_;
  int active_ = 0;
  QEventLoop loop_;
  std::map<std::string, Figures> figures_;
  std::vector<std::string> faults_;
};

TEST(HttpClientSoak, HostileServer) {
  Soak soak;
  soak.run();
  soak.report();
  EXPECT_EQ(soak.made_, soak.requests_);
  EXPECT_EQ(soak.notExactlyOnce_, 0);
  EXPECT_EQ(soak.overTime_, 0);
  EXPECT_EQ(soak.wrongEndings_, 0);
  EXPECT_EQ(soak.wrongBodies_, 0);
  EXPECT_EQ(soak.lateSignals_, 0);
  if (kSanitized) {
    EXPECT_LT(soak.end_.heap - soak.start_.heap, 20 * 1024) << "the heap in use grew";
  } else {
    EXPECT_LT(soak.end_.rss - soak.start_.rss, 20 * 1024) << "resident memory grew";
    EXPECT_LT(soak.end_.fetchRss - soak.start_.fetchRss, 20 * 1024)
        << "the fetch processes' resident memory grew";
    // (The sanitizer's allocator copies on every growth and keeps what was freed.)
    EXPECT_LT(soak.bigPeakGrowth_, 300 * 1024) << "a 300 MiB answer was held";
  }
}

}  // namespace
}  // namespace sonarix
