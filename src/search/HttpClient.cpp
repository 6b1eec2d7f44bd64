#include "search/HttpClient.h"

#include <QTimer>

namespace sonarix {

HttpClient::HttpClient(QObject* parent) : QObject(parent) {}
HttpClient::~HttpClient() = default;

// Placeholder until the libcurl transport lands: every request ends at once
// with an error and no outcome event.
void HttpClient::Get(const QByteArray&) {
  running_ = true;
  body_.clear();
  QTimer::singleShot(0, this, [this] {
    if (!running_) return;
    running_ = false;
    Q_EMIT OnError();
  });
}

void HttpClient::Abort() { running_ = false; }
bool HttpClient::IsRunning() const { return running_; }

}  // namespace sonarix
