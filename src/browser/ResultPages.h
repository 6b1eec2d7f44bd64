#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace sonarix {

class ServiceOrigin;

/// Shows the files the results window is given (the result page the tray program
/// saved, the warm-up page) under a scheme of its own, so that a page's scripts
/// see an address that names no local folder: the file at /home/…/temp.html is
/// sonarix-page://results/temp.html, its bytes as they were saved, its charset
/// the page's own. Any other address of the scheme, which is where a page's
/// relative links lead, goes to the same path and query on the search service
/// (relayed as ServiceOrigin routes it), or fails without a service. The page
/// shown when the engine ended a page process that went past its memory is one
/// of the scheme's too (memoryPage()).
class ResultPages final : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  /// Names the scheme of the pages shown.
  static constexpr char kScheme[] = "sonarix-page";

  /// Registers the scheme with the browser engine, once; call before the
  /// QApplication exists.
  static void registerScheme();
  /// Whether the scheme was registered (registerScheme()).
  static bool schemeRegistered();

  /// Returns the address of the page that tells the user a page took too much
  /// memory and was closed.
  static QUrl memoryPage();

  explicit ResultPages(const ServiceOrigin& service, QObject* parent = nullptr);

  /// Returns the address under which the file at path is shown from now on; a file of
  /// the same name given before gives way to it.
  QUrl add(const QString& path);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const ServiceOrigin& service_;
  QHash<QString, QString> files_;  // holds the file's path by its address's path
};

}  // namespace sonarix
