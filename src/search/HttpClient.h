#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace sonarix {

/// One HTTP/1.0 GET at a time, driven by the Qt event loop. Get() returns at
/// once; the run then reports through the signals below, in this order:
/// OnPacketRecvd once per block of body as it arrives (redirected answers'
/// bodies included), then exactly one ending: OnSuccess (status below 299),
/// OnFailure (400 and above), OnInvalidHost (server or proxy name not found),
/// OnConnectionFailed (no connection), or OnError (any other ending: time-outs,
/// broken transfers, 299 and 303-399, too many redirects, an oversized body).
class HttpClient final : public QObject {
  Q_OBJECT

 public:
  explicit HttpClient(QObject* parent = nullptr);
  ~HttpClient() override;

  /// Starts a GET of url, whose bytes are sent exactly as given.
  void Get(const QByteArray& url);
  /// Drops the running request, if any; it reports nothing more.
  void Abort();
  bool IsRunning() const;

  /// Body of the last answer, complete once OnSuccess has fired.
  const QByteArray& Body() const { return body_; }

  /// Proxy host; empty means a direct connection.
  const QString& Proxy() const { return proxy_; }
  void SetProxy(const QString& host) { proxy_ = host; }
  int ProxyPort() const { return proxyPort_; }
  void SetProxyPort(int port) { proxyPort_ = port; }

  /// Milliseconds for the name lookup, the connection and each wait for the answer.
  int TimeOut() const { return timeOut_; }
  void SetTimeOut(int milliseconds) { timeOut_ = milliseconds; }

 Q_SIGNALS:
  void OnPacketRecvd();
  void OnSuccess();
  void OnFailure();
  void OnConnectionFailed();
  void OnInvalidHost();
  void OnError();

 private:
  QByteArray body_;
  QString proxy_;
  int proxyPort_ = 0;
  int timeOut_ = 60000;
  bool running_ = false;
};

}  // namespace sonarix
