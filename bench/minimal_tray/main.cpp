// The smallest Qt tray program: one tray icon with an icon and one hidden
// widget. The idle-footprint benchmark measures Sonarix against it.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QWidget hidden;
  QPixmap picture(16, 16);
  picture.fill(Qt::darkBlue);
  QSystemTrayIcon tray(QIcon(picture), &hidden);
  tray.setToolTip(QStringLiteral("minimal tray"));
  tray.show();
  return QApplication::exec();
}
