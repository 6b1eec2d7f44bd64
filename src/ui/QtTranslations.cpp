#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace sonarix {

void installQtTranslations() {
  static bool installed = false;
  if (installed) return;
  // The application object owns the translator; the file is mapped, not read whole.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_ru"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installed = QCoreApplication::installTranslator(translator);
  }
  if (!installed) delete translator;
}

}  // namespace sonarix
