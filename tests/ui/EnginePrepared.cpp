// The browser engine prepared as the browser process's main() does, before the
// test runner's QApplication exists: the engine's folders in a test folder of
// their own.
#include <QDir>
#include <QString>
#include <unistd.h>

#include "BrowserEngine.h"

namespace sonarix::test {
namespace {

const bool kEnginePrepared = [] {
  const QString folder = QDir::temp().filePath(QStringLiteral("sonarix-engine-test-%1")
                                                   .arg(QString::number(qint64(::getpid()))));
  prepareBrowserEngine({QDir(folder).filePath(QStringLiteral("downloads")),
                        QDir(folder).filePath(QStringLiteral("tmp"))});
  return true;
}();

}  // namespace
}  // namespace sonarix::test
