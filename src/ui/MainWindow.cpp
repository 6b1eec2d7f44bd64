#include "MainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSignalBlocker>
#include <QSystemTrayIcon>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "AboutDialog.h"
#include "BrowserClient.h"
#include "Accessibility.h"
#include "ErrorReport.h"
#include "FirstWindow.h"
#include "HttpClient.h"
#include "Icons.h"
#include "MainPeers.h"
#include "ModalShowing.h"
#include "OptionsDialog.h"
#include "Placement.h"
#include "ProxySetup.h"
#include "SearchHistory.h"
#include "SearchQuery.h"
#include "SearchRun.h"
#include "TrayIcon.h"
#include "ui_MainWindow.h"
#include "WindowFonts.h"

namespace sonarix {

namespace {

const QString TrayHint = QStringLiteral("Sonarix - Быстрый поиск музыки в сети Internet");
const QString QuitWithoutSavingQuestion =
    QStringLiteral("Не удалось сохранить настройки. Выйти без сохранения?");

// Gives the radio group's tab stop to its checked button, as Windows keeps it.
void takeTabStop(const QButtonGroup& group, const QAbstractButton& checked) {
  for (QAbstractButton* button : group.buttons()) {
    const int policy = button->focusPolicy();
    button->setFocusPolicy(Qt::FocusPolicy(button == &checked ? policy | Qt::TabFocus
                                                              : policy & ~Qt::TabFocus));
  }
}

}  // namespace

MainWindow::MainWindow(MainPeers& peers, const MainEnvironment& environment, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                  Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      peers_(peers),
      environment_(environment),
      trayAvailable_(environment.trayAvailable),
      http_(new HttpClient(environment.fetchProgram, this)),
      run_(new SearchRun(*http_, this)),
      trayIcon_(nullptr),
      trayMenu_(std::make_unique<QMenu>()) {
  setFont(windowFont());
  setWindowTitle(QStringLiteral("Sonarix"));
  setFixedSize(307, 153);
  http_->setObjectName(QStringLiteral("httpClient"));
  makeTrayMenu();

  // The tray gets every size of the idle picture: panels draw it at 16 to 64
  // pixels. The animation's frames are loaded by the first search.
  idleIcon_ = trayIcon(0);
  setWindowIcon(idleIcon_);

  // The tray icon is active as soon as the window's parts are loaded; without
  // a notification area it is made when one appears (adoptTray).
  if (trayAvailable_) makeTrayIcon();

  connectSlots();
  startUp();
}

void MainWindow::makeTrayMenu() {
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
}

void MainWindow::buildWidgets() {
  if (ui) return;
  prepareFirstWindow();
  installAccessibleInterfaces();
  ui = std::make_unique<Ui::MainWindow>();
  ui->setupUi(this);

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

  // The hidden images hold the pictures: the idle icon and the four frames.
  ui->idleImage->setPixmap(QPixmap(idleIconPath()));
  QLabel* frames[] = {ui->frameImage1, ui->frameImage2, ui->frameImage3, ui->frameImage4};
  for (int frame = 1; frame <= FrameCount; ++frame)
    frames[frame - 1]->setPixmap(QPixmap(frameIconPath(frame)));

  groupRadioButtons();
  connectControls();
  showForm(std::exchange(form_, SearchForm()));
}

void MainWindow::groupRadioButtons() {
  modes_ = new QButtonGroup(ui->findForGroup);
  modes_->addButton(ui->byNameButton, int(SearchMode::ForName));
  modes_->addButton(ui->byWordsButton, int(SearchMode::ForWords));
  modes_->addButton(ui->bySingerButton, int(SearchMode::ForSinger));
  categories_ = new QButtonGroup(ui->findWhereGroup);
  categories_->addButton(ui->inMp3Button, int(SearchCategory::WhereMP3));
  categories_->addButton(ui->inTextsButton, int(SearchCategory::WhereText));
  categories_->addButton(ui->inChordsButton, int(SearchCategory::WhereAccords));
}

void MainWindow::showForm(const SearchForm& form) {
  {
    // The list replaced, the edit given its text: the box's own signals stay
    // quiet, the buttons follow the text below.
    const QSignalBlocker quiet(ui->searchBox);
    ui->searchBox->clear();
    ui->searchBox->addItems(form.history);
    ui->searchBox->setCurrentIndex(-1);
    ui->searchBox->setEditText(form.text);
  }
  updateButtons();
  check(form.mode, form.category);
}

void MainWindow::check(SearchMode mode, SearchCategory category) {
  // The category first: the phrase rule then moves it off MP3 as a click would.
  categories_->button(int(category))->setChecked(true);
  modes_->button(int(mode))->setChecked(true);
}

SearchForm MainWindow::readControls() const {
  return {listItems(), ui->searchBox->currentText(), SearchMode(modes_->checkedId()),
          SearchCategory(categories_->checkedId())};
}

QStringList MainWindow::listItems() const {
  QStringList items;
  for (int i = 0; i < ui->searchBox->count(); ++i) items.append(ui->searchBox->itemText(i));
  return items;
}

void MainWindow::releaseWidgets() {
  if (!ui || busy_ || isVisible()) return;
  form_ = readControls();
  // The controls are the window's only child widgets; with them go their
  // pictures, text layouts and style data, and the radio groups.
  const QList<QWidget*> controls = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  ui.reset();
  modes_ = categories_ = nullptr;
  qDeleteAll(controls);
}

SearchForm MainWindow::form() const { return ui ? readControls() : form_; }

QStringList MainWindow::history() const { return ui ? listItems() : form_.history; }

void MainWindow::setVisible(bool visible) {
  if (visible) buildWidgets();
  QWidget::setVisible(visible);
}

void MainWindow::makeTrayIcon() {
  trayIcon_ = new TrayIcon(this);
  trayIcon_->setIcons(idleIcon_, busy_ ? iconFrames() : iconFrames_);
  trayIcon_->setObjectName(QStringLiteral("trayIcon"));
  trayIcon_->setIcon(idleIcon_);
  trayIcon_->setToolTip(TrayHint);
  trayIcon_->setContextMenu(trayMenu_.get());
  trayIcon_->showInTray();
  connect(trayIcon_, &TrayIcon::clicked, this, &MainWindow::toggleFromTray);
  if (busy_) trayIcon_->startAnimation();
}

void MainWindow::adoptTray() {
  runGuarded([this] {
    trayAvailable_ = true;
    if (trayIcon_ == nullptr)
      makeTrayIcon();
    else if (!trayIcon_->isVisible())
      trayIcon_->showInTray();
  });
}

void MainWindow::goWithoutTray() {
  runGuarded([this] {
    trayAvailable_ = false;
    // Qt would go on taking an icon for shown that nobody shows, and not show
    // it again in the next notification area.
    if (trayIcon_ != nullptr) trayIcon_->hide();
    showSearch();
  });
}

void MainWindow::toggle() {
  runGuarded([this] { toggleFromTray(); });
}

MainWindow::~MainWindow() = default;

int MainWindow::iconFrame() const { return trayIcon_ != nullptr ? trayIcon_->nextFrame() : 1; }
const std::array<QIcon, 4>& MainWindow::iconFrames() {
  if (iconFrames_[0].isNull()) iconFrames_ = {trayIcon(1), trayIcon(2), trayIcon(3), trayIcon(4)};
  return iconFrames_;
}

void MainWindow::connectControls() {
  connect(ui->searchBox, &QComboBox::editTextChanged, this, &MainWindow::updateButtons);
  connect(ui->searchButton, &QPushButton::clicked, this, &MainWindow::search);
  connect(ui->resetButton, &QPushButton::clicked, this, &MainWindow::reset);
  connect(modes_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked) modeChosen(SearchMode(id));
  });
  // Tab enters a radio group at its checked button. Qt moves the group's tab
  // stop only when one of its buttons takes the focus, so a button the program
  // checks (setIdle, the phrase rule) would be passed over.
  for (QButtonGroup* group : {modes_, categories_})
    connect(group, &QButtonGroup::buttonToggled, this, [group](QAbstractButton* button, bool checked) {
      if (checked) takeTabStop(*group, *button);
    });
}

void MainWindow::connectSlots() {
  const auto onItem = [this](const char* name, void (MainWindow::*handler)()) {
    auto* item = trayMenu_->findChild<QAction*>(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this, handler);
  };
  onItem("findAction", &MainWindow::showSearch);
  onItem("networkAction", &MainWindow::showOptions);
  onItem("aboutAction", &MainWindow::showAbout);
  onItem("exitAction", &MainWindow::exitProgram);

  connect(run_, &SearchRun::progressed, this, &MainWindow::advanceProgress);
  connect(run_, &SearchRun::pageReceived, this, &MainWindow::pageReceived);
  connect(run_, &SearchRun::pageSaved, this, &MainWindow::showPage);
  connect(run_, &SearchRun::failed, this, &MainWindow::showFailure);
}

void MainWindow::startUp() {
  runGuarded([this] {
    appDir_ = environment_.appDir;
    run_->setResultDirectory(appDir_);
    placeAtCorner();
    exitRequested_ = false;
    if (trayIcon_ != nullptr) trayIcon_->rewind();
    loadSettings();
    // A stored proxy that is on serves the first search already.
    if (proxySettings_.enabled) applyProxy(*http_, proxySettings_);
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
    buildWidgets();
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
  const bool wasBusy = std::exchange(busy_, false);
  if (ui) {
    showIdleControls();
  } else {
    SearchForm idle;
    idle.history = std::move(form_.history);
    form_ = std::move(idle);
  }
  if (trayIcon_ != nullptr) trayIcon_->stopAnimation();
  if (wasBusy) Q_EMIT busyChanged(false);
}

void MainWindow::showIdleControls() {
  // The idle form's kind and category, no text; the list stays as it is.
  ui->searchBox->clearEditText();
  const SearchForm idle;
  check(idle.mode, idle.category);
  enableControls();
  if (isVisible()) ui->searchBox->setFocus();
  ui->progressBar->hide();
}

void MainWindow::enableControls() {
  const bool idle = !busy_;
  for (QWidget* control : {static_cast<QWidget*>(ui->searchBox), static_cast<QWidget*>(ui->byNameButton),
                           static_cast<QWidget*>(ui->byWordsButton), static_cast<QWidget*>(ui->bySingerButton),
                           static_cast<QWidget*>(ui->inChordsButton)})
    control->setEnabled(idle);
  ui->inMp3Button->setEnabled(idle && modes_->checkedId() != int(SearchMode::ForWords));
  ui->inTextsButton->setEnabled(false);
  updateButtons();
}

void MainWindow::setBusy() {
  buildWidgets();
  const bool wasBusy = std::exchange(busy_, true);
  enableControls();
  if (trayIcon_ != nullptr) {
    trayIcon_->setIcons(idleIcon_, iconFrames());
    trayIcon_->startAnimation();
  }
  if (!wasBusy) Q_EMIT busyChanged(true);
}

void MainWindow::updateButtons() {
  runGuarded([this] {
    const bool any = !busy_ && !ui->searchBox->currentText().isEmpty();
    ui->searchButton->setEnabled(any);
    ui->resetButton->setEnabled(any);
  });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !ui) return QWidget::eventFilter(watched, event);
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
  if (ui && enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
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

void MainWindow::modeChosen(SearchMode mode) {
  runGuarded([this, mode] {
    const bool phrase = mode == SearchMode::ForWords;
    if (phrase && categories_->checkedId() == int(SearchCategory::WhereMP3))
      categories_->button(int(SearchCategory::WhereAccords))->setChecked(true);
    ui->inMp3Button->setEnabled(!busy_ && !phrase);
  });
}

void MainWindow::toggleFromTray() {
  runGuarded([this] {
    if (isVisible())
      close();
    else
      showSearch();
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
    if (exitRequested_) close();
  });
}

void MainWindow::endProgram() {
  runGuarded([this] {
    if (!exitRequested_) {
      try {
        saveSettings();
      } catch (...) {
        // No one may be there to answer a question: the journal is told.
        const QString where = store_ ? store_->location() : QString();
        const QByteArray line = (QStringLiteral("Sonarix: the settings were not saved to ") +
                                 where + QStringLiteral(": ") +
                                 errorText(std::current_exception()) + u'\n')
                                    .toLocal8Bit();
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
        std::fflush(stderr);
      }
      finishExit();
    }
    close();
  });
}

void MainWindow::takeExitSteps() {
  // A "Выход" chosen again from the tray while the first one asks goes no further.
  if (askingToQuit_) return;
  std::optional<QString> failure;
  try {
    saveSettings();
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (failure) {
    // A save that keeps failing (a folder in the file's place, a file or folder
    // the user may not write) would otherwise keep the program from ending.
    const QScopedValueRollback asking(askingToQuit_, true);
    showErrorReport(*failure);
    // The session's end or SIGTERM may have ended the program meanwhile.
    if (exitRequested_ || !askQuestion(QuitWithoutSavingQuestion)) return;
  }
  if (!exitRequested_) finishExit();
}

void MainWindow::finishExit() {
  // A search still running is abandoned: nothing of it reaches the user after
  // the exit (no message, no result file).
  run_->abandon();
  QFile::remove(run_->resultFilePath());
  exitRequested_ = true;
}

void MainWindow::search() {
  runGuarded([this] {
    const QString text = ui->searchBox->currentText();
    QStringList history = listItems();
    const QStringList before = history;
    rememberQuery(history, text);
    if (history != before) {
      ui->searchBox->clear();
      ui->searchBox->addItems(history);
    }
    ui->searchBox->setEditText(text);
    const SearchForm asked = readControls();

    ui->progressBar->setValue(0);
    ui->progressBar->show();
    setBusy();

    if (!run_->start(asked.text, asked.mode, asked.category) && busy_) setIdle();
  });
}

void MainWindow::advanceProgress() {
  runSilently([this] {
    QProgressBar* bar = ui->progressBar;
    if (bar->value() < bar->maximum()) bar->setValue(bar->value() + 1);
  });
}

void MainWindow::pageReceived() {
  runSilently([this] {
    ui->progressBar->setValue(ui->progressBar->maximum());
    setIdle();
  });
}

void MainWindow::showPage(const QString& path) {
  // A page the results window cannot open (the file gone, the browser program
  // missing) ends the hand-off with the standard error report; the window
  // stays as it is, idle.
  runGuarded([this, &path] {
    BrowserClient& results = peers_.browserClient();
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

}  // namespace sonarix
