/*
 * Turns the commands that arrive on the channel into settings changes and runs of a single
 * CurlTransfer, and writes what the transfer tells its sink back to the channel as reports.
 * running_ links the two directions: a get sets it, an abort or the transfer's own ending clears
 * it, and it decides whether a dropped run still needs an end report.
 */
#include "FetchService.h"

#include <QFile>

#include <string>
#include <string_view>

#include "CurlTransfer.h"

namespace sonarix {

FetchService::FetchService(int in, int out, QObject* parent)
    : QObject(parent), channel_(in, out, fetchCommandReader()) {
  // The conversion to the private base is allowed only inside this class, not within make_unique,
  // so it is made here.
  TransferSink& sink = *this;
  transfer_ = std::make_unique<CurlTransfer>(*this, settings_, sink);
  connect(&channel_, &HelperChannel::received, this, [this](const HelperMessage& command) {
    if (!carry(command)) channel_.refuse();
  });
  connect(&channel_, &HelperChannel::closed, this, &FetchService::finish);
}

FetchService::~FetchService() = default;

void FetchService::finish() {
  // stop() is silent and no end report is written here, so a run cut off this way ends without
  // one.
  transfer_->stop();
  Q_EMIT finished();
}

// False means an unknown verb or an unreadable argument, and makes the channel refuse; a refused
// command leaves the settings as they were.
bool FetchService::carry(const HelperMessage& command) {
  if (command.verb == fetch_command::kGet) {
    if (running_) {
      transfer_->stop();
      reportEnd({FetchEnd::Ending::Dropped, FetchEnd::Stage::Answer, false, {}});
    }
    // Set before start(), which may call ended() before it returns; set afterwards, it would mark
    // a finished run as under way.
    running_ = true;
    transfer_->start(QByteArray::fromStdString(command.argument));
  } else if (command.verb == fetch_command::kAbort) {
    if (running_) {
      transfer_->stop();
      running_ = false;
      reportEnd({FetchEnd::Ending::Dropped, FetchEnd::Stage::Answer, false, {}});
    }
  } else if (command.verb == fetch_command::kProxy) {
    // "3128 localhost" gives port 3128 and proxy "localhost"; an empty argument clears both.
    const std::size_t space = command.argument.find(' ');
    const auto port = decodeFetchNumber(std::string_view(command.argument).substr(0, space));
    if (!command.argument.empty() && (!port || space == std::string::npos)) return false;
    settings_.proxyPort = command.argument.empty() ? 0 : int(*port);
    settings_.proxy = command.argument.empty()
                          ? QString()
                          : QString::fromStdString(command.argument.substr(space + 1));
  } else if (command.verb == fetch_command::kTimeout) {
    const auto milliseconds = decodeFetchNumber(command.argument);
    if (!milliseconds) return false;
    settings_.timeOut = int(*milliseconds);
  } else if (command.verb == fetch_command::kSocket) {
    settings_.serviceSocket = QFile::decodeName(QByteArray::fromStdString(command.argument));
  } else if (command.verb == fetch_command::kKey) {
    settings_.serviceKey = QByteArray::fromStdString(command.argument);
  } else if (command.verb == fetch_command::kLimit) {
    const auto bytes = decodeFetchNumber(command.argument);
    if (!bytes) return false;
    settings_.bodyLimit = *bytes;
  } else {
    return false;
  }
  return true;
}

void FetchService::reportEnd(const FetchEnd& end) {
  channel_.send(fetch_report::kEnd, encodeFetchEnd(end));
}

void FetchService::bodyBegins(qint64 announced) {
  channel_.send(fetch_report::kHead, std::to_string(announced));
}

void FetchService::bodyBlock(const char* data, qsizetype size) {
  // libcurl's blocks are far smaller than a payload may be; a larger one goes in parts.
  const std::string_view block(data, std::size_t(size));
  // A block two and a half times the limit goes as three payloads, the last one shorter; an empty
  // block sends nothing.
  for (std::size_t at = 0; at < block.size(); at += HelperMessageReader::kMaxPayloadBytes)
    channel_.sendPayload(fetch_report::kData,
                         block.substr(at, HelperMessageReader::kMaxPayloadBytes));
}

void FetchService::stillWaiting() {
  channel_.send(fetch_report::kWaiting);
}

void FetchService::ended(const FetchEnd& end) {
  // With the flag cleared, a later abort or get adds no second end for this run.
  running_ = false;
  reportEnd(end);
}

}  // namespace sonarix
