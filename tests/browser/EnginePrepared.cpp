// The browser engine prepared as the browser process's main() does, before the
// test runner's QApplication exists: the engine's folders in a test folder of
// their own, removed at the runner's exit.
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "BrowserEngine.h"

namespace sonarix::test {
namespace {

QTemporaryDir kFolder(QDir::temp().filePath(QStringLiteral("sonarix-engine-test-XXXXXX")));

const bool kEnginePrepared = [] {
  const QDir folder(kFolder.path());
  prepareBrowserEngine(
      {folder.filePath(QStringLiteral("downloads")), folder.filePath(QStringLiteral("tmp"))});
  return true;
}();

}  // namespace
}  // namespace sonarix::test
