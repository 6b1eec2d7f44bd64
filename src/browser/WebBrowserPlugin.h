#pragma once

#include <QObject>

#include "ResultsBrowserFactory.h"

namespace sonarix {

/// The results browser on Qt WebEngine: the plugin the results window loads on its
/// first page.
class WebBrowserPlugin final : public QObject, public ResultsBrowserFactory {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID SONARIX_RESULTS_BROWSER_FACTORY_IID)
  Q_INTERFACES(sonarix::ResultsBrowserFactory)

 public:
  QWidget* createBrowser(QWidget* window) override;
  void load(QWidget* browser, const QUrl& url) override;
};

}  // namespace sonarix
