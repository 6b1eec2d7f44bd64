#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "HelperMessage.h"

namespace sonarix {

/// Names the messages between the tray program and its fetch process (the program
/// "sonarix-fetch", which runs the HTTP requests), sent in the helper processes' framing
/// (HelperMessage.h); a URL and a block of a page may hold any bytes, so they come as
/// payload messages. Every get is answered by exactly one end, the last report about it,
/// even when it was dropped: the reports that follow an end belong to the next get.
namespace fetch_command {
/// Gets the URL that comes as the payload, its bytes sent exactly as given. A get still
/// under way is dropped first.
inline constexpr std::string_view kGet = "get";
/// Sets the proxy of the gets that follow ("<port> <host>"); without an argument they use
/// none.
inline constexpr std::string_view kProxy = "proxy";
/// Sets the milliseconds allowed for the name lookup, the connection and each wait for the
/// answer.
inline constexpr std::string_view kTimeout = "timeout";
/// Sets the largest body accepted, in bytes.
inline constexpr std::string_view kLimit = "limit";
/// Drops the get under way, if any (its end says "dropped").
inline constexpr std::string_view kAbort = "abort";
/// Carries as its payload the path of the Unix socket through which the gets that
/// follow reach the origin of their URL (the redirections within that origin included);
/// when it is empty they connect over TCP.
inline constexpr std::string_view kSocket = "socket";
/// Carries as its payload the access key that the gets that follow send to the origin
/// of their URL, and to no other (as "Authorization: Bearer KEY"); empty means none. It
/// comes as a payload so that the key never stands in a line of the protocol's text.
inline constexpr std::string_view kKey = "key";
}  // namespace fetch_command

namespace fetch_report {
/// The first block of an answer's body comes next (an answer to a redirection
/// replaces the body of the one before); the argument gives its announced length, or -1
/// when none was announced.
inline constexpr std::string_view kHead = "head";
/// Carries one block of the body as its payload, as the block arrived.
inline constexpr std::string_view kData = "data";
/// Tells how the get ended (encodeFetchEnd()).
inline constexpr std::string_view kEnd = "end";
/// Tells that the get under way still waits for its answer, which is coming too slowly to
/// tell of (a head arriving a little at a time). The process sends it each time a wait of
/// the time-out passes with something heard meanwhile, so that a process that sends
/// nothing about a get for twice the time-out is known to be stuck.
inline constexpr std::string_view kWaiting = "waiting";
}  // namespace fetch_report

/// Returns a reader of what the fetch process reports.
inline HelperMessageReader fetchReportReader() {
  return HelperMessageReader({std::string(fetch_report::kData)});
}
/// Returns a reader of what the fetch process is asked.
inline HelperMessageReader fetchCommandReader() {
  return HelperMessageReader({std::string(fetch_command::kGet), std::string(fetch_command::kSocket),
                              std::string(fetch_command::kKey)});
}

/// Tells how a get ended, as the HTTP client reports it. Unauthorized means that the
/// answer was 401, a failure of its own kind; ForeignPeer means that the server reached
/// on a loopback address belongs to another user of the computer, and the request was
/// not sent.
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
  /// Whether the last answer had no body of its own, so that what the body holds is of
  /// no use.
  bool bodyStale = false;
  /// Says why the get ended without success, in libcurl's words; it may be empty.
  std::string why;
  friend bool operator==(const FetchEnd&, const FetchEnd&) = default;
};

/// Returns the argument of an end report: "<ending> <stage> <stale 0|1>", then a space and
/// why.
std::string encodeFetchEnd(const FetchEnd& end);
/// Reads the argument of an end report; returns nullopt when argument is not one.
std::optional<FetchEnd> decodeFetchEnd(std::string_view argument);

/// Reads a whole decimal number of at most 18 digits with an optional minus sign; returns
/// nullopt for any other text.
std::optional<long long> decodeFetchNumber(std::string_view text);

}  // namespace sonarix
