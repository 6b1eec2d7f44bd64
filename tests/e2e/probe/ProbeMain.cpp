// This small tray program is what the end-to-end harness proves itself on. It
// is shaped like Sonarix from outside: a tray icon whose left click toggles a
// window with a line edit, and a menu of four commands and two separators whose
// last one ends the process with exit code 0. Without a tray host the window
// shows at once, and closing it ends the process. What the user does is
// appended, one line each, to the file named by the only argument: the text of
// the line edit on Enter, "command N" for the menu's Nth command.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const QString outputPath = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const auto record = [outputPath](const QByteArray& line) {
    QFile output(outputPath);
    if (output.open(QIODevice::Append)) output.write(line + '\n');
  };

  QWidget window;
  window.setWindowTitle(QStringLiteral("Probe"));
  window.setFixedSize(300, 60);
  auto* edit = new QLineEdit(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(edit);
  QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit, record] {
    record(edit->text().toUtf8());
    edit->clear();
  });
  const auto showWindow = [&window] {
    window.move(100, 200);
    window.show();
    window.raise();
    window.activateWindow();
  };

  QMenu menu;
  menu.addAction(QStringLiteral("Показать"), &window, [&] {
    record("command 1");
    showWindow();
  });
  menu.addSeparator();
  menu.addAction(QStringLiteral("Записать"), &window, [&] { record("command 2"); });
  menu.addAction(QStringLiteral("Ещё раз"), &window, [&] { record("command 3"); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("Выход"), &app, [&] {
    record("command 4");
    QApplication::exit(0);
  });

  QPixmap picture(16, 16);
  picture.fill(Qt::darkGreen);
  QSystemTrayIcon tray{QIcon(picture)};
  tray.setContextMenu(&menu);
  QObject::connect(&tray, &QSystemTrayIcon::activated, &window,
                   [&](QSystemTrayIcon::ActivationReason reason) {
                     if (reason != QSystemTrayIcon::Trigger) return;
                     if (window.isVisible())
                       window.hide();
                     else
                       showWindow();
                   });
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    QApplication::setQuitOnLastWindowClosed(false);
    tray.show();
  } else {
    showWindow();
  }
  return QApplication::exec();
}
