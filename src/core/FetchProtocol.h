#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "HelperMessage.h"

namespace sonarix {

/// The messages between the tray program and its fetch process (the program
/// "sonarix-fetch", which runs the HTTP requests), in the helper processes'
/// framing (HelperMessage.h); a URL and a block of a page may hold any bytes
/// and come as payload messages. Every get is answered by exactly one end, the last report
/// about it, even when it was dropped: the reports that follow an end belong to
/// the next get.
namespace fetch_command {
/// Payload: the URL to get, its bytes sent exactly as given. A get still under
/// way is dropped first.
inline constexpr std::string_view kGet = "get";
/// The proxy of the gets that follow: "<port> <host>"; no argument: none.
inline constexpr std::string_view kProxy = "proxy";
/// Milliseconds for the name lookup, the connection and each wait for the answer.
inline constexpr std::string_view kTimeout = "timeout";
/// The largest body accepted, in bytes.
inline constexpr std::string_view kLimit = "limit";
/// Drops the get under way, if any (its end says "dropped").
inline constexpr std::string_view kAbort = "abort";
/// Payload: the path of the Unix socket through which the gets that follow
/// reach the origin of their URL (the redirections within that origin
/// included); empty: they connect over TCP.
inline constexpr std::string_view kSocket = "socket";
/// Payload: the access key that the gets that follow send to the origin of
/// their URL, and to no other (as "Authorization: Bearer KEY"); empty: none.
/// A payload, so that the key never stands in a line of the protocol's text.
inline constexpr std::string_view kKey = "key";
}  // namespace fetch_command

namespace fetch_report {
/// The first block of an answer's body comes next (an answer to a redirection
/// replaces the body of the one before); the argument: its announced length, -1
/// when none was announced.
inline constexpr std::string_view kHead = "head";
/// Payload: one block of the body, as it arrived.
inline constexpr std::string_view kData = "data";
/// How the get ended (encodeFetchEnd()).
inline constexpr std::string_view kEnd = "end";
/// The get under way still waits for its answer, which is coming too slowly to
/// tell of (a head arriving a little at a time): sent each time a wait of the
/// time-out passes with something heard meanwhile, so that a process that sends
/// nothing about a get for twice the time-out is known to be stuck.
inline constexpr std::string_view kWaiting = "waiting";
}  // namespace fetch_report

/// A reader of what the fetch process reports.
inline HelperMessageReader fetchReportReader() { return HelperMessageReader({std::string(fetch_report::kData)}); }
/// A reader of what the fetch process is asked.
inline HelperMessageReader fetchCommandReader() {
  return HelperMessageReader({std::string(fetch_command::kGet), std::string(fetch_command::kSocket),
                              std::string(fetch_command::kKey)});
}

/// How a get ended, as the HTTP client tells it. Unauthorized: the answer was
/// 401, a failure of its own kind. ForeignPeer: the server reached on a
/// loopback address belongs to another user of the computer, and the request
/// was not sent.
struct FetchEnd {
  enum class Ending {
    Success,
    Failure,
    ConnectionFailed,
    HostNotFound,
    Error,
    Dropped,
    Unauthorized,
    ForeignPeer
  };
  enum class Stage { Lookup, Connection, Answer };
  Ending ending = Ending::Error;
  Stage stage = Stage::Answer;
  /// The last answer had no body of its own: what the body held is of no use.
  bool bodyStale = false;
  /// Why it ended without success (libcurl's words); may be empty.
  std::string why;
  friend bool operator==(const FetchEnd&, const FetchEnd&) = default;
};

/// The argument of an end report: "<ending> <stage> <stale 0|1>", then a space and why.
std::string encodeFetchEnd(const FetchEnd& end);
/// nullopt when argument is no end report's.
std::optional<FetchEnd> decodeFetchEnd(std::string_view argument);

/// A whole decimal number of at most 18 digits with an optional minus sign, or nullopt.
std::optional<long long> decodeFetchNumber(std::string_view text);

}  // namespace sonarix
