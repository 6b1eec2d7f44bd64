#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonarix {

/// One message between the tray program and its browser process: a verb, and an
/// argument of UTF-8 text that may be empty. On the wire a message is one line:
/// the verb, a space and the argument when there is one, and a line feed; in the
/// argument a backslash, a line feed and a carriage return are written "\\", "\n"
/// and "\r".
struct BrowserMessage {
  std::string verb;
  std::string argument;
  friend bool operator==(const BrowserMessage&, const BrowserMessage&) = default;
};

/// What the tray program asks of the browser process.
namespace browser_command {
/// Loads the local file at the argument's path (a file-system path, not a URL).
inline constexpr std::string_view Navigate = "navigate";
/// Shows the window, sized and centred, if it is hidden; a visible window is left
/// as it is (neither raised nor restored nor moved).
inline constexpr std::string_view Show = "show";
/// Hides the window; the page stays loaded.
inline constexpr std::string_view Hide = "hide";
/// Ends the browser process; a running download is cancelled and leaves no file.
inline constexpr std::string_view Quit = "quit";
}  // namespace browser_command

/// What the browser process tells the tray program.
namespace browser_report {
/// The engine is up and takes commands (sent once, first).
inline constexpr std::string_view Ready = "ready";
/// The window went from hidden to visible (a minimised window counts as visible).
inline constexpr std::string_view Shown = "shown";
/// The window went from visible to hidden (the user closed it, or a hide command).
inline constexpr std::string_view Hidden = "hidden";
/// The page plays sound now ("1") or has gone silent ("0").
inline constexpr std::string_view Audible = "audible";
/// A download the user accepted runs ("1"), or none runs any more ("0").
inline constexpr std::string_view Downloading = "downloading";
/// The page of the last navigate command has loaded.
inline constexpr std::string_view Loaded = "loaded";
/// The page of the last navigate command could not be opened; the argument says why.
inline constexpr std::string_view Failed = "failed";
}  // namespace browser_report

/// The wire form of message: one line, line feed included. The verb must be
/// one or more of the letters a to z.
std::string encodeBrowserMessage(const BrowserMessage& message);

/// The wire form of a message whose argument is bytes of any kind and length (a
/// block of a page, say): the verb, a space, the number of bytes in decimal and a
/// line feed, then the bytes themselves. Only a reader told that the verb carries
/// such bytes reads it.
std::string encodePayloadMessage(std::string_view verb, std::string_view bytes);

/// Reads messages out of a byte stream that arrives in pieces of any size.
class BrowserMessageReader final {
 public:
  /// The longest line accepted, line feed included; a longer one breaks the stream.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;
  /// The most bytes a payload message may carry; more breaks the stream.
  static constexpr std::size_t kMaxPayloadBytes = 16 * 1024 * 1024;

  /// payloadVerbs: the verbs whose messages come as encodePayloadMessage() writes them.
  explicit BrowserMessageReader(std::vector<std::string> payloadVerbs = {})
      : payloadVerbs_(std::move(payloadVerbs)) {}

  /// Takes the next piece of the stream and returns the messages it completed, in
  /// order. Once the stream is broken it returns nothing more.
  std::vector<BrowserMessage> append(std::string_view bytes);

  /// True once a line was malformed or too long: the other side does not speak
  /// the protocol, and nothing it sends can be trusted.
  bool isBroken() const { return broken_; }

 private:
  std::optional<BrowserMessage> decode(std::string_view line);
  bool carriesPayload(const std::string& verb) const;

  std::vector<std::string> payloadVerbs_;
  std::string pending_;
  std::optional<BrowserMessage> payload_;  // its head read, its bytes awaited
  std::size_t payloadSize_ = 0;
  bool broken_ = false;
};

}  // namespace sonarix
