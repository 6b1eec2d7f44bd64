#pragma once

#include <QObject>

#include "windows/ResultsBrowserFactory.h"

namespace sonarix {

/// The results browser on Qt WebEngine: the plugin the results window loads on its
/// first page.
class WebBrowserPlugin final : public QObject, public ResultsBrowserFactory {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID SONARIX_RESULTS_BROWSER_FACTORY_IID)
  Q_INTERFACES(sonarix::ResultsBrowserFactory)

 public:
  QWidget* CreateBrowser(QWidget* window) override;
  void Load(QWidget* browser, const QUrl& url) override;
};

}  // namespace sonarix
