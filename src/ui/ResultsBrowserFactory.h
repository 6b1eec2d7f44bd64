#pragma once

#include <QtPlugin>

class QUrl;
class QWidget;

namespace sonarix {

/// Builds the embedded browser the results window shows its page in. It lives in a
/// plugin of its own, loaded with the first page, so that the idle tray process never
/// loads the browser engine (nor the OpenGL stack the engine brings up when loaded).
class ResultsBrowserFactory {
 public:
  virtual ~ResultsBrowserFactory() = default;

  /// A new browser view, a child of window: untrusted pages without access to the
  /// user's files, one browser window for every page, downloads saved where the
  /// user says. Its object name is "resultsBrowser".
  virtual QWidget* createBrowser(QWidget* window) = 0;

  /// Loads url in a view createBrowser made.
  virtual void load(QWidget* browser, const QUrl& url) = 0;
};

}  // namespace sonarix

#define SONARIX_RESULTS_BROWSER_FACTORY_IID "com.quillon.Sonarix.ResultsBrowserFactory/1"
Q_DECLARE_INTERFACE(sonarix::ResultsBrowserFactory, SONARIX_RESULTS_BROWSER_FACTORY_IID)
