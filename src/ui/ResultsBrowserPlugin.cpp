#include "ResultsBrowserPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <QStringList>
#include <stdexcept>

#include "BrowserEngine.h"
#include "ResultsBrowserFactory.h"

namespace sonarix {
namespace {

QStringList pluginFolders() {
  const QDir programDir(QCoreApplication::applicationDirPath());
  QStringList folders{programDir.path(),
                      programDir.filePath(QStringLiteral(SONARIX_BROWSER_PLUGIN_DIR_FROM_PROGRAM))};
  folders += QCoreApplication::libraryPaths();
  return folders;
}

ResultsBrowserFactory& load() {
  const QString name = QStringLiteral(SONARIX_BROWSER_PLUGIN_FILE);
  shareOpenGLWithBrowserEngine();
  for (const QString& folder : pluginFolders()) {
    const QFileInfo file(QDir(folder).filePath(name));
    if (!file.isFile()) continue;
    QPluginLoader loader(file.absoluteFilePath());
    auto* factory = qobject_cast<ResultsBrowserFactory*>(loader.instance());
    if (factory == nullptr) {
      throw std::runtime_error(QStringLiteral("Не удалось загрузить браузер (%1): %2")
                                   .arg(file.absoluteFilePath(), loader.errorString())
                                   .toStdString());
    }
    return *factory;
  }
  throw std::runtime_error(
      QStringLiteral("Не найден модуль браузера %1: переустановите программу").arg(name).toStdString());
}

}  // namespace

ResultsBrowserFactory& resultsBrowserPlugin() {
  // Not a function-local static initialised by load(): a failed load is tried again
  // on the next page.
  static ResultsBrowserFactory* factory = nullptr;
  if (factory == nullptr) factory = &load();
  return *factory;
}

}  // namespace sonarix
