#include "shell/Main.h"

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

#include "search/HttpClient.h"
#include "search/MarkedSections.h"
#include "search/ResultFile.h"
#include "search/SearchHistory.h"
#include "search/SearchQuery.h"
#include "search/Windows1251.h"
#include "settings/Options.h"
#include "shell/AppDirectory.h"
#include "shell/ErrorReport.h"
#include "shell/MainPeers.h"
#include "shell/ModalShowing.h"
#include "shell/Placement.h"
#include "Icons.h"
#include "ui_Main.h"
#include "windows/About.h"
#include "windows/Accessibility.h"
#include "windows/Results.h"

namespace sonarix {

namespace {

const QString TrayHint = QStringLiteral("Sonarix - Быстрый поиск музыки в сети Internet");
const QString InvalidHostMessage = QStringLiteral("Сервер не найден!");
const QString ConnectionFailedMessage = QStringLiteral("Не удалось соединиться с сервером!");
const QString FailureMessage =
    QStringLiteral("Не удалось получить данные с сервера, повторите попытку!");

QIcon IconOf(const QLabel& image) { return QIcon(image.pixmap()); }

std::filesystem::path FileSystemPath(const QString& path) {
#ifdef Q_OS_WIN
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Gives the radio group's tab stop to its checked button, as Windows keeps it.
void TakeTabStop(QRadioButton& checked) {
  for (QRadioButton* button :
       checked.parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
    const int policy = button->focusPolicy();
    button->setFocusPolicy(Qt::FocusPolicy(button == &checked ? policy | Qt::TabFocus
                                                              : policy & ~Qt::TabFocus));
  }
}

QString ResultFilePath(const QString& appDir) {
  return appDir + QString::fromLatin1(ResultFileName.data(), qsizetype(ResultFileName.size()));
}

}  // namespace

MainEnvironment MainEnvironment::OfThisProcess() {
  MainEnvironment environment;
  environment.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
  environment.programDir = QCoreApplication::applicationDirPath();
  environment.fallbackDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  return environment;
}

TFormMain::TFormMain(MainPeers& peers, const MainEnvironment& environment, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                  Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TFormMain>()),
      peers_(peers),
      environment_(environment),
      http_(new HttpClient(this)),
      LMDTrayIconMain(new QSystemTrayIcon(this)),
      PopupMenuTray(std::make_unique<QMenu>()),
      TimerIcon(new QTimer(this)) {
  QFont font;
  // Where MS Sans Serif is missing, a face of Arial's metrics keeps the captions
  // within the laid-out sizes.
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
  font.setPixelSize(11);
  setFont(font);
  InstallAccessibleInterfaces();
  ui->setupUi(this);
  setFixedSize(307, 153);

  QLineEdit* edit = ui->ComboBoxSearch->lineEdit();
  edit->setMaxLength(std::numeric_limits<int>::max());
  ui->ComboBoxSearch->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  ui->ComboBoxSearch->completer()->setCompletionMode(QCompleter::InlineCompletion);
  // Keys reach the box itself (it hands them to its line edit directly), the
  // line edit when sent to it, and the list while it is dropped down.
  ui->ComboBoxSearch->installEventFilter(this);
  edit->installEventFilter(this);
  ui->ComboBoxSearch->view()->installEventFilter(this);
  // The box makes its edit and list itself; the edit is what holds the focus.
  edit->setAccessibleName(ui->ComboBoxSearch->accessibleName());
  edit->setAccessibleDescription(ui->ComboBoxSearch->accessibleDescription());
  ui->ComboBoxSearch->view()->setAccessibleName(QStringLiteral("Прошлые запросы"));

  http_->setObjectName(QStringLiteral("NMHTTPMain"));
  TimerIcon->setObjectName(QStringLiteral("TimerIcon"));
  TimerIcon->setInterval(250);

  PopupMenuTray->setObjectName(QStringLiteral("PopupMenuTray"));
  PopupMenuTray->setAccessibleName(QStringLiteral("Sonarix"));
  const auto addItem = [this](const char* name, const QString& caption, MenuImage image) {
    QAction* item = PopupMenuTray->addAction(QIcon(MenuIconPath(image)), caption);
    item->setObjectName(QString::fromLatin1(name));
  };
  addItem("MFind", QStringLiteral("Найти"), MenuImage::Find);
  PopupMenuTray->addSeparator()->setObjectName(QStringLiteral("N2"));
  addItem("MNetwork", QStringLiteral("Настройка сети"), MenuImage::Network);
  addItem("MAbout", QStringLiteral("О программе"), MenuImage::About);
  PopupMenuTray->addSeparator()->setObjectName(QStringLiteral("N1"));
  addItem("MExit", QStringLiteral("Выход"), MenuImage::Exit);

  // The hidden images hold the pictures: the idle icon and the four frames.
  ui->ImageMain->setPixmap(QPixmap(IdleIconPath()));
  QLabel* frames[] = {ui->Image1, ui->Image2, ui->Image3, ui->Image4};
  for (int frame = 1; frame <= FrameCount; ++frame)
    frames[frame - 1]->setPixmap(QPixmap(FrameIconPath(frame)));
  idleIcon_ = IconOf(*ui->ImageMain);
  setWindowIcon(idleIcon_);

  // The tray icon is active as soon as the window's parts are loaded.
  LMDTrayIconMain->setObjectName(QStringLiteral("LMDTrayIconMain"));
  LMDTrayIconMain->setIcon(idleIcon_);
  LMDTrayIconMain->setToolTip(TrayHint);
  LMDTrayIconMain->setContextMenu(PopupMenuTray.get());
  LMDTrayIconMain->show();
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

  ConnectHandlers();
  FormCreate();
}

TFormMain::~TFormMain() = default;

void TFormMain::ConnectHandlers() {
  connect(ui->ComboBoxSearch, &QComboBox::editTextChanged, this, &TFormMain::ComboBoxSearchChange);
  connect(ui->ButtonSearch, &QPushButton::clicked, this, &TFormMain::ButtonSearchClick);
  connect(ui->ButtonReset, &QPushButton::clicked, this, &TFormMain::ButtonResetClick);
  const auto onChecked = [this](QRadioButton* button, void (TFormMain::*handler)()) {
    connect(button, &QRadioButton::toggled, this, [this, handler](bool checked) {
      if (checked) (this->*handler)();
    });
  };
  onChecked(ui->RadioButtonForName, &TFormMain::RadioButtonForNameClick);
  onChecked(ui->RadioButtonForWords, &TFormMain::RadioButtonForWordsClick);
  onChecked(ui->RadioButtonForSinger, &TFormMain::RadioButtonForSingerClick);
  // Tab enters a radio group at its checked button. Qt moves the group's tab
  // stop only when one of its buttons takes the focus, so a button the program
  // checks (SetDefault, the phrase rule) would be passed over.
  for (QRadioButton* button : {ui->RadioButtonForName, ui->RadioButtonForWords,
                               ui->RadioButtonForSinger, ui->RadioButtonWhereMP3,
                               ui->RadioButtonWhereText, ui->RadioButtonWhereAccords})
    connect(button, &QRadioButton::toggled, this, [button](bool checked) {
      if (checked) TakeTabStop(*button);
    });

  connect(LMDTrayIconMain, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (xembedTray_ == nullptr) LMDTrayIconMainMouseUp(reason);
          });
  connect(TimerIcon, &QTimer::timeout, this, &TFormMain::TimerIconTimer);
  const auto onItem = [this](const char* name, void (TFormMain::*handler)()) {
    auto* item = PopupMenuTray->findChild<QAction*>(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this, handler);
  };
  onItem("MFind", &TFormMain::MFindClick);
  onItem("MNetwork", &TFormMain::MNetworkClick);
  onItem("MAbout", &TFormMain::MAboutClick);
  onItem("MExit", &TFormMain::MExitClick);

  connect(http_, &HttpClient::OnPacketRecvd, this, &TFormMain::NMHTTPMainPacketRecvd);
  connect(http_, &HttpClient::OnSuccess, this, &TFormMain::NMHTTPMainSuccess);
  connect(http_, &HttpClient::OnFailure, this, &TFormMain::NMHTTPMainFailure);
  connect(http_, &HttpClient::OnConnectionFailed, this, &TFormMain::NMHTTPMainConnectionFailed);
  connect(http_, &HttpClient::OnInvalidHost, this, &TFormMain::NMHTTPMainInvalidHost);
  connect(http_, &HttpClient::OnError, this, &TFormMain::NMHTTPMainError);
}

void TFormMain::FormCreate() {
  RunGuarded([this] {
    appDir_ = ChooseAppDir(environment_.programDir, environment_.fallbackDir);
    FindCoordinates();
    exitRequested_ = false;
    iconFrames_ = {IconOf(*ui->Image1), IconOf(*ui->Image2), IconOf(*ui->Image3),
                   IconOf(*ui->Image4)};
    iconFrame_ = 1;
    LoadSettings();
  });
}

void TFormMain::FindCoordinates() {
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  // Outer size: the client size and the frame the window manager gave the
  // window (none known before the first showing; see event()).
  const QSize outer = size() + (frameGeometry().size() - geometry().size());
  const ScreenPoint corner = sonarix::FindCoordinates(
      {desktop.x(), desktop.y(), desktop.width(), desktop.height()},
      {outer.width(), outer.height()});
  placedOuterSize_ = outer;
  move(corner.left, corner.top);
}

bool TFormMain::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // On X11 the frame is known only once the window manager has framed the
  // window after its first showing: place it again by its real outer size.
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible() &&
      frameGeometry().size() != placedOuterSize_)
    RunGuarded([this] { FindCoordinates(); });
  return handled;
}

void TFormMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TFormMain::FormShow() {
  RunGuarded([this] {
    FindCoordinates();
    if (ui->ComboBoxSearch->isEnabled()) ui->ComboBoxSearch->setFocus();
  });
}

void TFormMain::closeEvent(QCloseEvent* event) {
  bool CanClose = true;
  FormCloseQuery(CanClose);
  event->setAccepted(CanClose);
  if (CanClose) Q_EMIT Closed();
}

void TFormMain::FormCloseQuery(bool& CanClose) {
  RunGuarded([this, &CanClose] {
    if (!environment_.trayAvailable && !exitRequested_) {
      // Without a notification area the window is the program: closing it is
      // "Выход", and a failed save keeps it on screen.
      RunGuarded([this] { TakeExitSteps(); });
      if (!exitRequested_) {
        CanClose = false;
        return;
      }
    }
    CanClose = exitRequested_;
    hide();
  });
}

void TFormMain::SetDefault() {
  busy_ = false;
  ui->ComboBoxSearch->setEnabled(true);
  ui->RadioButtonForName->setEnabled(true);
  ui->RadioButtonForWords->setEnabled(true);
  ui->RadioButtonForSinger->setEnabled(true);
  ui->RadioButtonWhereMP3->setEnabled(true);
  ui->RadioButtonWhereText->setEnabled(false);
  ui->RadioButtonWhereAccords->setEnabled(true);
  ui->ButtonReset->setEnabled(false);
  ui->ButtonSearch->setEnabled(false);

  ui->ComboBoxSearch->clearEditText();

  ui->RadioButtonForName->setChecked(true);
  ui->RadioButtonWhereMP3->setChecked(true);

  if (isVisible()) ui->ComboBoxSearch->setFocus();
  ui->ProgressBarSearch->hide();

  TimerIcon->stop();
  LMDTrayIconMain->setIcon(idleIcon_);
}

void TFormMain::SetDisable() {
  busy_ = true;
  for (QWidget* control :
       {static_cast<QWidget*>(ui->ComboBoxSearch), static_cast<QWidget*>(ui->RadioButtonForName),
        static_cast<QWidget*>(ui->RadioButtonForWords),
        static_cast<QWidget*>(ui->RadioButtonForSinger),
        static_cast<QWidget*>(ui->RadioButtonWhereMP3),
        static_cast<QWidget*>(ui->RadioButtonWhereText),
        static_cast<QWidget*>(ui->RadioButtonWhereAccords),
        static_cast<QWidget*>(ui->ButtonReset), static_cast<QWidget*>(ui->ButtonSearch)})
    control->setEnabled(false);
  TimerIcon->start();
}

void TFormMain::ComboBoxSearchChange() {
  RunGuarded([this] {
    const bool any = !ui->ComboBoxSearch->currentText().isEmpty();
    ui->ButtonSearch->setEnabled(any);
    ui->ButtonReset->setEnabled(any);
  });
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == xembedTray_) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      LMDTrayIconMainMouseUp(QSystemTrayIcon::Trigger);
    return false;
  }
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* press = static_cast<QKeyEvent*>(event);
  QChar Key;
  switch (press->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Key = QChar(13);
      break;
    case Qt::Key_Escape:
      Key = QChar(27);
      break;
    default:
      if (!press->text().isEmpty()) Key = press->text().front();
      break;
  }
  if (Key != QChar(13) && Key != QChar(27)) return QWidget::eventFilter(watched, event);

  QAbstractItemView* list = ui->ComboBoxSearch->view();
  if (watched == list) {
    // Enter in the dropped-down list takes the highlighted entry, as the list's
    // own Enter would; either key closes the list.
    RunGuarded([this, list, Key] {
      if (Key == QChar(13) && list->currentIndex().isValid())
        ui->ComboBoxSearch->setCurrentIndex(list->currentIndex().row());
      ui->ComboBoxSearch->hidePopup();
    });
  }
  ComboBoxSearchKeyPress(Key);
  // The box itself does nothing more with the two keys.
  return true;
}

// Neither button is a default one: a focused button is pressed by Enter, as by Space.
void TFormMain::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    for (QPushButton* button : {ui->ButtonReset, ui->ButtonSearch}) {
      if (!button->hasFocus()) continue;
      if (!event->isAutoRepeat()) button->click();
      event->accept();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void TFormMain::ComboBoxSearchKeyPress(QChar& Key) {
  if (Key == QChar(13)) ButtonSearchClick();
  if (Key == QChar(27)) ButtonResetClick();
}

void TFormMain::ButtonResetClick() {
  RunGuarded([this] {
    ui->ComboBoxSearch->clear();
    ui->ComboBoxSearch->clearEditText();
    ui->ButtonSearch->setEnabled(false);
    ui->ButtonReset->setEnabled(false);
    ui->ComboBoxSearch->setFocus();
  });
}

void TFormMain::RadioButtonForWordsClick() {
  RunGuarded([this] {
    if (ui->RadioButtonWhereMP3->isChecked()) ui->RadioButtonWhereAccords->setChecked(true);
    ui->RadioButtonWhereMP3->setEnabled(false);
  });
}

void TFormMain::RadioButtonForNameClick() {
  RunGuarded([this] { ui->RadioButtonWhereMP3->setEnabled(true); });
}

void TFormMain::RadioButtonForSingerClick() {
  RunGuarded([this] { ui->RadioButtonWhereMP3->setEnabled(true); });
}

void TFormMain::LMDTrayIconMainMouseUp(QSystemTrayIcon::ActivationReason reason) {
  RunGuarded([this, reason] {
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        // A left click: each one toggles the window.
        ToggleFromTray();
        break;
      case QSystemTrayIcon::DoubleClick:
        // The second click of a double click: Windows reports it by DoubleClick
        // alone, swallowing its release (QTBUG-69698), and so does macOS.
        ToggleFromTray();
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

void TFormMain::ToggleFromTray() {
  if (isVisible())
    close();
  else
    MFindClick();
}

void TFormMain::TimerIconTimer() {
  RunGuarded([this] {
    LMDTrayIconMain->setIcon(iconFrames_[static_cast<std::size_t>(iconFrame_ - 1)]);
    ++iconFrame_;
    if (iconFrame_ > 4) iconFrame_ = 1;
  });
}

void TFormMain::MFindClick() {
  RunGuarded([this] {
    FindCoordinates();
    // Window managers that offer to minimise it anyway must not keep it so.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
  });
}

void TFormMain::MNetworkClick() {
  RunGuarded([this] { ShowModal(peers_.FormOptions()); });
}

void TFormMain::MAboutClick() {
  RunGuarded([this] { ShowModal(peers_.FormAbout()); });
}

void TFormMain::MExitClick() {
  RunGuarded([this] {
    TakeExitSteps();
    close();
  });
}

void TFormMain::TakeExitSteps() {
  SaveSettings();
  // A search still running is abandoned: nothing of it reaches the user after
  // the exit (no message, no result file).
  http_->Abort();
  QFile::remove(ResultFilePath(appDir_));
  exitRequested_ = true;
}

void TFormMain::ButtonSearchClick() {
  RunGuarded([this] {
    const QString text = ui->ComboBoxSearch->currentText();
    QStringList history;
    for (int i = 0; i < ui->ComboBoxSearch->count(); ++i) history.append(ui->ComboBoxSearch->itemText(i));
    const QStringList before = history;
    RememberQuery(history, text);
    if (history != before) {
      ui->ComboBoxSearch->clear();
      ui->ComboBoxSearch->addItems(history);
    }
    ui->ComboBoxSearch->setEditText(text);

    const SearchMode mode = ui->RadioButtonForWords->isChecked()    ? SearchMode::ForWords
                            : ui->RadioButtonForSinger->isChecked() ? SearchMode::ForSinger
                                                                    : SearchMode::ForName;
    const SearchCategory category = ui->RadioButtonWhereMP3->isChecked()
                                        ? SearchCategory::WhereMP3
                                    : ui->RadioButtonWhereAccords->isChecked()
                                        ? SearchCategory::WhereAccords
                                        : SearchCategory::WhereText;
    const std::string url = ComposeSearchUrl(mode, category, EncodeWindows1251(text.toStdString()));

    ui->ProgressBarSearch->setValue(0);
    ui->ProgressBarSearch->show();
    SetDisable();

    const bool started = RunSilently([this, &url] { http_->Get(QByteArray::fromStdString(url)); });
    if (!started && busy_) SetDefault();
  });
}

void TFormMain::NMHTTPMainPacketRecvd() {
  RunSilently([this] {
    QProgressBar* bar = ui->ProgressBarSearch;
    if (bar->value() < bar->maximum()) bar->setValue(bar->value() + 1);
  });
}

void TFormMain::NMHTTPMainSuccess() {
  RunSilently([this] {
    ui->ProgressBarSearch->setValue(ui->ProgressBarSearch->maximum());
    SetDefault();
    const QByteArray& body = http_->Body();
    const QString path = ResultFilePath(appDir_);
    WriteResultFile(FileSystemPath(path),
                    DeleteMarkedSections(std::string(body.constData(), std::size_t(body.size()))));
    TFormResults& results = peers_.FormResults();
    results.Navigate(path);
    if (!results.isVisible()) results.show();
    hide();
  });
}

void TFormMain::ShowFailure(const QString& message) {
  RunSilently([this, &message] {
    // Still busy while the message is up: no second search can start.
    ShowMessage(message);
    SetDefault();
  });
}

void TFormMain::NMHTTPMainFailure() { ShowFailure(FailureMessage); }
void TFormMain::NMHTTPMainConnectionFailed() { ShowFailure(ConnectionFailedMessage); }
void TFormMain::NMHTTPMainInvalidHost() { ShowFailure(InvalidHostMessage); }

void TFormMain::NMHTTPMainError() {
  RunSilently([this] {
    if (busy_) SetDefault();
  });
}

}  // namespace sonarix
