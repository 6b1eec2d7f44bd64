#include "BrowserChannel.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cerrno>
#include <string>

#include <unistd.h>

#include "PipeWrite.h"

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(channelLog, "sonarix.browser.channel")

}  // namespace

BrowserChannel::BrowserChannel(int in, int out, QObject* parent)
    : QObject(parent), in_(in), out_(out),
      notifier_(std::make_unique<QSocketNotifier>(in, QSocketNotifier::Read)) {
  connect(notifier_.get(), &QSocketNotifier::activated, this, &BrowserChannel::readAvailable);
}

BrowserChannel::~BrowserChannel() = default;

void BrowserChannel::send(std::string_view verb, std::string_view argument) {
  writeAll(out_, encodeHelperMessage({std::string(verb), std::string(argument)}));
}

void BrowserChannel::readAvailable() {
  char buffer[4096];
  const ssize_t n = ::read(in_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n > 0) {
    for (const HelperMessage& command : reader_.append(std::string_view(buffer, std::size_t(n))))
      Q_EMIT received(command);
    if (!reader_.isBroken()) return;
    qCWarning(channelLog, "the tray program broke the protocol");
  }
  if (closed_) return;
  closed_ = true;
  notifier_->setEnabled(false);
  Q_EMIT closed();
}

}  // namespace sonarix
