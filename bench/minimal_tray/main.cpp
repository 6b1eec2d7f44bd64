// This is the smallest Qt tray program: one tray icon with an icon and one
// hidden widget. The idle-footprint benchmark measures Sonarix against it.
// Built with MINIMAL_TRAY_LINKS_BROWSER it also links the browser engine, which
// it never uses, to show what loading that library alone costs at start.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#ifdef MINIMAL_TRAY_LINKS_BROWSER
#include <QWebEngineView>
#endif

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QWidget hidden;
  QPixmap picture(16, 16);
  picture.fill(Qt::darkBlue);
  QSystemTrayIcon tray(QIcon(picture), &hidden);
  tray.setToolTip(QStringLiteral("minimal tray"));
  tray.show();
#ifdef MINIMAL_TRAY_LINKS_BROWSER
  // The condition is never true: the view is only referred to, so that the library is linked.
  if (argc > 99) (new QWebEngineView(&hidden))->show();
#endif
  return QApplication::exec();
}
