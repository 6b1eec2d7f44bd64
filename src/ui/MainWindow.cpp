#include "MainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "HttpClient.h"
#include "MarkedSections.h"
#include "ResultFile.h"
#include "SearchHistory.h"
#include "SearchQuery.h"
#include "Windows1251.h"
#include "OptionsDialog.h"
#include "AppDirectory.h"
#include "ErrorReport.h"
#include "MainPeers.h"
#include "ModalShowing.h"
#include "Placement.h"
#include "Icons.h"
#include "ui_MainWindow.h"
#include "AboutDialog.h"
#include "Accessibility.h"
#include "ResultsWindow.h"

namespace sonarix {

namespace {

const QString TrayHint = QStringLiteral("Sonarix - Быстрый поиск музыки в сети Internet");
const QString InvalidHostMessage = QStringLiteral("Сервер не найден!");
const QString ConnectionFailedMessage = QStringLiteral("Не удалось соединиться с сервером!");
const QString FailureMessage =
    QStringLiteral("Не удалось получить данные с сервера, повторите попытку!");

std::filesystem::path fileSystemPath(const QString& path) {
#ifdef Q_OS_WIN
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Gives the radio group's tab stop to its checked button, as Windows keeps it.
void takeTabStop(QRadioButton& checked) {
  for (QRadioButton* button :
       checked.parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
    const int policy = button->focusPolicy();
    button->setFocusPolicy(Qt::FocusPolicy(button == &checked ? policy | Qt::TabFocus
                                                              : policy & ~Qt::TabFocus));
  }
}

QString resultFilePath(const QString& appDir) {
  return appDir + QString::fromLatin1(ResultFileName.data(), qsizetype(ResultFileName.size()));
}

}  // namespace

MainEnvironment MainEnvironment::ofThisProcess(bool trayAvailable) {
  MainEnvironment environment;
  environment.trayAvailable = trayAvailable;
  environment.programDir = QCoreApplication::applicationDirPath();
  environment.fallbackDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  return environment;
}

MainWindow::MainWindow(MainPeers& peers, const MainEnvironment& environment, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                  Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::MainWindow>()),
      peers_(peers),
      environment_(environment),
      trayAvailable_(environment.trayAvailable),
      http_(new HttpClient(this)),
      trayIcon_(nullptr),
      trayMenu_(std::make_unique<QMenu>()),
      animationTimer_(new QTimer(this)) {
  QFont font;
  // Where MS Sans Serif is missing, a face of Arial's metrics keeps the captions
  // within the laid-out sizes.
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
  font.setPixelSize(11);
  setFont(font);
  installAccessibleInterfaces();
  ui->setupUi(this);
  setFixedSize(307, 153);

  QLineEdit* edit = ui->searchBox->lineEdit();
  edit->setMaxLength(std::numeric_limits<int>::max());
  ui->searchBox->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  ui->searchBox->completer()->setCompletionMode(QCompleter::InlineCompletion);
  // Keys reach the box itself (it hands them to its line edit directly), the
  // line edit when sent to it, and the list while it is dropped down.
  ui->searchBox->installEventFilter(this);
  edit->installEventFilter(this);
  ui->searchBox->view()->installEventFilter(this);
  // The box makes its edit and list itself; the edit is what holds the focus.
  edit->setAccessibleName(ui->searchBox->accessibleName());
  edit->setAccessibleDescription(ui->searchBox->accessibleDescription());
  ui->searchBox->view()->setAccessibleName(QStringLiteral("Прошлые запросы"));

  http_->setObjectName(QStringLiteral("httpClient"));
  animationTimer_->setObjectName(QStringLiteral("animationTimer"));
  animationTimer_->setInterval(250);

  trayMenu_->setObjectName(QStringLiteral("trayMenu"));
  trayMenu_->setAccessibleName(QStringLiteral("Sonarix"));
  const auto addItem = [this](const char* name, const QString& caption, MenuImage image) {
    QAction* item = trayMenu_->addAction(QIcon(menuIconPath(image)), caption);
    item->setObjectName(QString::fromLatin1(name));
  };
  addItem("findAction", QStringLiteral("Найти"), MenuImage::Find);
  trayMenu_->addSeparator()->setObjectName(QStringLiteral("findSeparator"));
  addItem("networkAction", QStringLiteral("Настройка сети"), MenuImage::Network);
  addItem("aboutAction", QStringLiteral("О программе"), MenuImage::About);
  trayMenu_->addSeparator()->setObjectName(QStringLiteral("exitSeparator"));
  addItem("exitAction", QStringLiteral("Выход"), MenuImage::Exit);

  // The hidden images hold the pictures: the idle icon and the four frames.
  ui->idleImage->setPixmap(QPixmap(idleIconPath()));
  QLabel* frames[] = {ui->frameImage1, ui->frameImage2, ui->frameImage3, ui->frameImage4};
  for (int frame = 1; frame <= FrameCount; ++frame)
    frames[frame - 1]->setPixmap(QPixmap(frameIconPath(frame)));
  // The tray gets every size of each picture: panels draw it at 16 to 64 pixels.
  idleIcon_ = trayIcon(0);
  setWindowIcon(idleIcon_);

  // The tray icon is active as soon as the window's parts are loaded; without
  // a notification area it is made when one appears (adoptTray).
  if (trayAvailable_) makeTrayIcon();

  connectSlots();
  startUp();
}

void MainWindow::makeTrayIcon() {
  trayIcon_ = new QSystemTrayIcon(this);
  trayIcon_->setObjectName(QStringLiteral("trayIcon"));
  trayIcon_->setIcon(busy_ ? iconFrames_[static_cast<std::size_t>(iconFrame_ - 1)] : idleIcon_);
  trayIcon_->setToolTip(TrayHint);
  trayIcon_->setContextMenu(trayMenu_.get());
  trayIcon_->show();
  // WORKAROUND: with an XEmbed tray (X11) Qt emits Trigger at a left press and,
  // for the second press of a double click, Trigger and DoubleClick or
  // DoubleClick alone, depending on what the first click did. The releases on
  // Qt's tray widget come one per release, so there they are the clicks.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QLatin1String("QSystemTrayIconSys")) {
      xembedTray_ = window;
      window->installEventFilter(this);
    }
  }
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (xembedTray_ == nullptr) trayIconActivated(reason);
          });
}

void MainWindow::adoptTray() {
  runGuarded([this] {
    trayAvailable_ = true;
    // Qt moves an icon it has made to a panel that restarts by itself.
    if (trayIcon_ == nullptr) makeTrayIcon();
  });
}

void MainWindow::toggle() {
  runGuarded([this] { toggleFromTray(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::connectSlots() {
  connect(ui->searchBox, &QComboBox::editTextChanged, this, &MainWindow::updateButtons);
  connect(ui->searchButton, &QPushButton::clicked, this, &MainWindow::search);
  connect(ui->resetButton, &QPushButton::clicked, this, &MainWindow::reset);
  const auto onChecked = [this](QRadioButton* button, void (MainWindow::*handler)()) {
    connect(button, &QRadioButton::toggled, this, [this, handler](bool checked) {
      if (checked) (this->*handler)();
    });
  };
  onChecked(ui->byNameButton, &MainWindow::byNameChosen);
  onChecked(ui->byWordsButton, &MainWindow::byWordsChosen);
  onChecked(ui->bySingerButton, &MainWindow::bySingerChosen);
  // Tab enters a radio group at its checked button. Qt moves the group's tab
  // stop only when one of its buttons takes the focus, so a button the program
  // checks (setIdle, the phrase rule) would be passed over.
  for (QRadioButton* button : {ui->byNameButton, ui->byWordsButton,
                               ui->bySingerButton, ui->inMp3Button,
                               ui->inTextsButton, ui->inChordsButton})
    connect(button, &QRadioButton::toggled, this, [button](bool checked) {
      if (checked) takeTabStop(*button);
    });

  connect(animationTimer_, &QTimer::timeout, this, &MainWindow::showNextFrame);
  const auto onItem = [this](const char* name, void (MainWindow::*handler)()) {
    auto* item = trayMenu_->findChild<QAction*>(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this, handler);
  };
  onItem("findAction", &MainWindow::showSearch);
  onItem("networkAction", &MainWindow::showOptions);
  onItem("aboutAction", &MainWindow::showAbout);
  onItem("exitAction", &MainWindow::exitProgram);

  connect(http_, &HttpClient::bytesReceived, this, &MainWindow::advanceProgress);
  connect(http_, &HttpClient::succeeded, this, &MainWindow::searchSucceeded);
  connect(http_, &HttpClient::failed, this, &MainWindow::searchFailed);
  connect(http_, &HttpClient::connectionFailed, this, &MainWindow::searchConnectionFailed);
  connect(http_, &HttpClient::hostNotFound, this, &MainWindow::searchHostNotFound);
  connect(http_, &HttpClient::errorOccurred, this, &MainWindow::searchErrorOccurred);
}

void MainWindow::startUp() {
  runGuarded([this] {
    appDir_ = chooseAppDir(environment_.programDir, environment_.fallbackDir);
    placeAtCorner();
    exitRequested_ = false;
    iconFrames_ = {trayIcon(1), trayIcon(2), trayIcon(3), trayIcon(4)};
    iconFrame_ = 1;
    loadSettings();
  });
}

void MainWindow::placeAtCorner() { placement_.place(*this); }

bool MainWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  runGuarded([this, event] { placement_.follow(*this, *event); });
  return handled;
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) prepareShow();
}

void MainWindow::prepareShow() {
  runGuarded([this] {
    placeAtCorner();
    if (ui->searchBox->isEnabled()) ui->searchBox->setFocus();
  });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  const bool allowed = canClose();
  event->setAccepted(allowed);
  if (allowed) Q_EMIT closed();
}

bool MainWindow::canClose() {
  bool allowed = true;
  runGuarded([this, &allowed] {
    if (!trayAvailable_ && !exitRequested_) {
      // Without a notification area the window is the program: closing it is
      // "Выход", and a failed save keeps it on screen.
      runGuarded([this] { takeExitSteps(); });
      if (!exitRequested_) {
        allowed = false;
        return;
      }
    }
    allowed = exitRequested_;
    hide();
  });
  return allowed;
}

void MainWindow::setIdle() {
  busy_ = false;
  ui->searchBox->setEnabled(true);
  ui->byNameButton->setEnabled(true);
  ui->byWordsButton->setEnabled(true);
  ui->bySingerButton->setEnabled(true);
  ui->inMp3Button->setEnabled(true);
  ui->inTextsButton->setEnabled(false);
  ui->inChordsButton->setEnabled(true);
  ui->resetButton->setEnabled(false);
  ui->searchButton->setEnabled(false);

  ui->searchBox->clearEditText();

  ui->byNameButton->setChecked(true);
  ui->inMp3Button->setChecked(true);

  if (isVisible()) ui->searchBox->setFocus();
  ui->progressBar->hide();

  animationTimer_->stop();
  if (trayIcon_ != nullptr) trayIcon_->setIcon(idleIcon_);
}

void MainWindow::setBusy() {
  busy_ = true;
  for (QWidget* control :
       {static_cast<QWidget*>(ui->searchBox), static_cast<QWidget*>(ui->byNameButton),
        static_cast<QWidget*>(ui->byWordsButton),
        static_cast<QWidget*>(ui->bySingerButton),
        static_cast<QWidget*>(ui->inMp3Button),
        static_cast<QWidget*>(ui->inTextsButton),
        static_cast<QWidget*>(ui->inChordsButton),
        static_cast<QWidget*>(ui->resetButton), static_cast<QWidget*>(ui->searchButton)})
    control->setEnabled(false);
  animationTimer_->start();
}

void MainWindow::updateButtons() {
  runGuarded([this] {
    const bool any = !ui->searchBox->currentText().isEmpty();
    ui->searchButton->setEnabled(any);
    ui->resetButton->setEnabled(any);
  });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == xembedTray_) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      trayIconActivated(QSystemTrayIcon::Trigger);
    return false;
  }
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* press = static_cast<QKeyEvent*>(event);
  auto key = Qt::Key(press->key());
  // A control character typed as CR or ESC (Ctrl+M, Ctrl+[) is that key, as in
  // a Windows edit.
  if (!press->text().isEmpty() && press->text().front() == QChar(u'\r')) key = Qt::Key_Return;
  if (!press->text().isEmpty() && press->text().front() == QChar(u'\x1b')) key = Qt::Key_Escape;
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (!enter && key != Qt::Key_Escape) return QWidget::eventFilter(watched, event);

  QAbstractItemView* list = ui->searchBox->view();
  if (watched == list) {
    // Enter in the dropped-down list takes the highlighted entry, as the list's
    // own Enter would; either key closes the list.
    runGuarded([this, list, enter] {
      if (enter && list->currentIndex().isValid())
        ui->searchBox->setCurrentIndex(list->currentIndex().row());
      ui->searchBox->hidePopup();
    });
  }
  handleSearchKey(key);
  // The box itself does nothing more with the two keys.
  return true;
}

// Neither button is a default one: a focused button is pressed by Enter, as by Space.
void MainWindow::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    for (QPushButton* button : {ui->resetButton, ui->searchButton}) {
      if (!button->hasFocus()) continue;
      if (!event->isAutoRepeat()) button->click();
      event->accept();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::handleSearchKey(Qt::Key key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) search();
  if (key == Qt::Key_Escape) reset();
}

void MainWindow::reset() {
  runGuarded([this] {
    ui->searchBox->clear();
    ui->searchBox->clearEditText();
    ui->searchButton->setEnabled(false);
    ui->resetButton->setEnabled(false);
    ui->searchBox->setFocus();
  });
}

void MainWindow::byWordsChosen() {
  runGuarded([this] {
    if (ui->inMp3Button->isChecked()) ui->inChordsButton->setChecked(true);
    ui->inMp3Button->setEnabled(false);
  });
}

void MainWindow::byNameChosen() {
  runGuarded([this] { ui->inMp3Button->setEnabled(true); });
}

void MainWindow::bySingerChosen() {
  runGuarded([this] { ui->inMp3Button->setEnabled(true); });
}

void MainWindow::trayIconActivated(QSystemTrayIcon::ActivationReason reason) {
  runGuarded([this, reason] {
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        // A left click: each one toggles the window.
        toggleFromTray();
        break;
      case QSystemTrayIcon::DoubleClick:
        // The second click of a double click: Windows reports it by DoubleClick
        // alone, swallowing its release (QTBUG-69698), and so does macOS.
        toggleFromTray();
        break;
      case QSystemTrayIcon::Context:
        // The menu opens by itself.
        break;
      case QSystemTrayIcon::MiddleClick:
        break;
      default:
        break;
    }
  });
}

void MainWindow::toggleFromTray() {
  if (isVisible())
    close();
  else
    showSearch();
}

void MainWindow::showNextFrame() {
  runGuarded([this] {
    if (trayIcon_ != nullptr) trayIcon_->setIcon(iconFrames_[static_cast<std::size_t>(iconFrame_ - 1)]);
    ++iconFrame_;
    if (iconFrame_ > 4) iconFrame_ = 1;
  });
}

void MainWindow::showSearch() {
  runGuarded([this] {
    placeAtCorner();
    // Window managers that offer to minimise it anyway must not keep it so.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
  });
}

void MainWindow::showOptions() {
  runGuarded([this] { showModal(peers_.optionsDialog()); });
}

void MainWindow::showAbout() {
  runGuarded([this] { showModal(peers_.aboutDialog()); });
}

void MainWindow::exitProgram() {
  runGuarded([this] {
    takeExitSteps();
    close();
  });
}

void MainWindow::takeExitSteps() {
  saveSettings();
  // A search still running is abandoned: nothing of it reaches the user after
  // the exit (no message, no result file).
  http_->abort();
  QFile::remove(resultFilePath(appDir_));
  exitRequested_ = true;
}

void MainWindow::search() {
  runGuarded([this] {
    const QString text = ui->searchBox->currentText();
    QStringList history;
    for (int i = 0; i < ui->searchBox->count(); ++i) history.append(ui->searchBox->itemText(i));
    const QStringList before = history;
    rememberQuery(history, text);
    if (history != before) {
      ui->searchBox->clear();
      ui->searchBox->addItems(history);
    }
    ui->searchBox->setEditText(text);

    const SearchMode mode = ui->byWordsButton->isChecked()    ? SearchMode::ForWords
                            : ui->bySingerButton->isChecked() ? SearchMode::ForSinger
                                                                    : SearchMode::ForName;
    const SearchCategory category = ui->inMp3Button->isChecked()
                                        ? SearchCategory::WhereMP3
                                    : ui->inChordsButton->isChecked()
                                        ? SearchCategory::WhereAccords
                                        : SearchCategory::WhereText;
    const std::string url = composeSearchUrl(mode, category, encodeWindows1251(text.toStdString()));

    ui->progressBar->setValue(0);
    ui->progressBar->show();
    setBusy();

    const bool started = runSilently([this, &url] { http_->get(QByteArray::fromStdString(url)); });
    if (!started && busy_) setIdle();
  });
}

void MainWindow::advanceProgress() {
  runSilently([this] {
    QProgressBar* bar = ui->progressBar;
    if (bar->value() < bar->maximum()) bar->setValue(bar->value() + 1);
  });
}

void MainWindow::searchSucceeded() {
  runSilently([this] {
    ui->progressBar->setValue(ui->progressBar->maximum());
    setIdle();
    const QByteArray& body = http_->body();
    const QString path = resultFilePath(appDir_);
    writeResultFile(fileSystemPath(path),
                    deleteMarkedSections(std::string(body.constData(), std::size_t(body.size()))));
    ResultsWindow& results = peers_.resultsWindow();
    results.navigate(path);
    if (!results.isVisible()) results.show();
    // Without a notification area nothing could bring the window back once
    // the results window is closed: it stays.
    if (trayAvailable_) hide();
  });
}

void MainWindow::showFailure(const QString& message) {
  runSilently([this, &message] {
    // Still busy while the message is up: no second search can start.
    showMessage(message);
    setIdle();
  });
}

void MainWindow::searchFailed() { showFailure(FailureMessage); }
void MainWindow::searchConnectionFailed() { showFailure(ConnectionFailedMessage); }
void MainWindow::searchHostNotFound() { showFailure(InvalidHostMessage); }

void MainWindow::searchErrorOccurred() {
  runSilently([this] {
    if (busy_) setIdle();
  });
}

}  // namespace sonarix
