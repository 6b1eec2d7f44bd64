/*
 * Reads framed commands whenever the input descriptor becomes readable and emits each in order,
 * while reports are written straight to the output descriptor. End of input, a failed read and a
 * broken protocol all lead to close(), which acts once.
 */
#include "HelperChannel.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <string>
#include <utility>

#include <unistd.h>

#include "WriteAll.h"

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(channelLog, "sonarix.helper.channel")

}  // namespace

HelperChannel::HelperChannel(int in, int out, HelperMessageReader reader, QObject* parent)
    : QObject(parent),
      in_(in),
      out_(out),
      notifier_(std::make_unique<QSocketNotifier>(in, QSocketNotifier::Read)),
      reader_(std::move(reader)) {
  connect(notifier_.get(), &QSocketNotifier::activated, this, &HelperChannel::readAvailable);
}

HelperChannel::~HelperChannel() = default;

void HelperChannel::send(std::string_view verb, std::string_view argument) {
  writeAll(out_, encodeHelperMessage({std::string(verb), std::string(argument)}));
}

void HelperChannel::sendPayload(std::string_view verb, std::string_view bytes) {
  writeAll(out_, encodePayloadMessage(verb, bytes));
}

void HelperChannel::refuse() {
  if (closed_) return;
  qCWarning(channelLog, "the tray program broke the protocol");
  close();
}

void HelperChannel::readAvailable() {
  char buffer[64 * 1024];
  const ssize_t n = ::read(in_, buffer, sizeof buffer);
  // An interrupted or empty read is no end: the notifier fires again when there is something to
  // read.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n > 0) {
    const QPointer<HelperChannel> alive(this);
    for (const HelperMessage& command : reader_.append(std::string_view(buffer, std::size_t(n)))) {
      Q_EMIT received(command);
      if (alive == nullptr || closed_) return;  // a handler destroyed or refused it
    }
    if (reader_.isBroken()) refuse();
    return;
  }
  // Reached when read() returns 0, which means the writing end was closed, or fails for another
  // reason.
  close();
}

void HelperChannel::close() {
  if (closed_) return;
  // Set before closed is emitted, so a handler that calls refuse() does nothing more. The notifier
  // is switched off because a descriptor at its end stays readable and would wake the event loop
  // without pause.
  closed_ = true;
  notifier_->setEnabled(false);
  Q_EMIT closed();
}

}  // namespace sonarix
