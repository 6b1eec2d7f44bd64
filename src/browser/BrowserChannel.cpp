#include "BrowserChannel.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cerrno>
#include <string>

#include <unistd.h>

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
  const std::string line = encodeBrowserMessage({std::string(verb), std::string(argument)});
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(out_, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the tray program has gone; its end of the input tells us so
    written += std::size_t(n);
  }
}

void BrowserChannel::readAvailable() {
  char buffer[4096];
  const ssize_t n = ::read(in_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n > 0) {
    for (const BrowserMessage& command : reader_.append(std::string_view(buffer, std::size_t(n))))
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
