#pragma once

namespace sonarix {

/// Installs Qt's own Russian texts (qtbase_ru.qm from Qt's translations
/// folder: the edit fields' context menus, standard buttons, file dialogs),
/// whatever the system's language, since the program's own texts are Russian
/// throughout. It runs once per process; a missing file leaves Qt's English texts.
/// Where the program names a button's text itself, its own text stays.
void installQtTranslations();

}  // namespace sonarix
