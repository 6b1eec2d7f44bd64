#include "MainWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>

#include <limits>
#include <utility>

#include "Accessibility.h"
#include "DrawingCaches.h"
#include "ErrorReport.h"
#include "FirstWindow.h"
#include "Icons.h"
#include "SearchHistory.h"
#include "WindowFonts.h"
#include "ui_MainWindow.h"

namespace sonarix {

namespace {

// Gives the radio group's tab stop to its checked button, as Windows keeps it.
void takeTabStop(const QButtonGroup& group, const QAbstractButton& checked) {
  for (QAbstractButton* button : group.buttons()) {
    const int policy = button->focusPolicy();
    button->setFocusPolicy(
        Qt::FocusPolicy(button == &checked ? policy | Qt::TabFocus : policy & ~Qt::TabFocus));
  }
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
  setFont(windowFont());
  setWindowTitle(QStringLiteral("Sonarix"));
  setFixedSize(307, 153);
  runGuarded([this] { placeAtCorner(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::buildWidgets() {
  if (ui) return;
  prepareFirstWindow();
  loadFontDatabase();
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
  for (int frame = 1; frame <= kFrameCount; ++frame)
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
    connect(group, &QButtonGroup::buttonToggled, this,
            [group](QAbstractButton* button, bool checked) {
              if (checked) takeTabStop(*group, *button);
            });
}

void MainWindow::showForm(const SearchForm& form) {
  {
    // Replaces the list and gives the edit its text while the box's own signals stay
    // quiet; the buttons follow the text below.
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
  // Checks the category first: the phrase rule then moves it off MP3 as a click would.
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

SearchForm MainWindow::form() const {
  return ui ? readControls() : form_;
}

QStringList MainWindow::history() const {
  return ui ? listItems() : form_.history;
}

void MainWindow::setHistory(const QStringList& history) {
  if (!ui) {
    form_.history = history;
    return;
  }
  SearchForm shown = readControls();
  shown.history = history;
  showForm(shown);
}

void MainWindow::setVisible(bool visible) {
  if (visible) buildWidgets();
  const bool wasVisible = isVisible();
  QWidget::setVisible(visible);
  if (isVisible() != wasVisible) Q_EMIT visibilityChanged(isVisible());
}

void MainWindow::placeAtCorner() {
  placement_.place(*this);
}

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
  if (!closingForGood_) {
    const QScopedValueRollback closing(closing_, true);
    Q_EMIT closeRequested();
  }
  event->setAccepted(closingForGood_);
}

void MainWindow::closeForGood() {
  closingForGood_ = true;
  // A close under way (its handler ended the program) is accepted as it returns.
  if (!closing_) close();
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
  if (wasBusy) Q_EMIT busyChanged(false);
}

void MainWindow::showIdleControls() {
  // Shows the idle form's kind and category and no text; the list stays as it is.
  ui->searchBox->clearEditText();
  const SearchForm idle;
  check(idle.mode, idle.category);
  enableControls();
  if (isVisible()) ui->searchBox->setFocus();
  ui->progressBar->hide();
}

void MainWindow::setBusy() {
  buildWidgets();
  const bool wasBusy = std::exchange(busy_, true);
  enableControls();
  if (!wasBusy) Q_EMIT busyChanged(true);
}

void MainWindow::enableControls() {
  const bool idle = !busy_;
  for (QWidget* control :
       {static_cast<QWidget*>(ui->searchBox), static_cast<QWidget*>(ui->byNameButton),
        static_cast<QWidget*>(ui->byWordsButton), static_cast<QWidget*>(ui->bySingerButton),
        static_cast<QWidget*>(ui->inChordsButton)})
    control->setEnabled(idle);
  ui->inMp3Button->setEnabled(idle && modes_->checkedId() != int(SearchMode::ForWords));
  ui->inTextsButton->setEnabled(false);
  updateButtons();
}

void MainWindow::advanceProgress() {
  if (!ui) return;
  QProgressBar* bar = ui->progressBar;
  if (bar->value() < bar->maximum()) bar->setValue(bar->value() + 1);
}

void MainWindow::completeProgress() {
  if (ui) ui->progressBar->setValue(ui->progressBar->maximum());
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
    Q_EMIT resetRequested();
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

void MainWindow::toggle() {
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
    Q_EMIT searchRequested(asked.text, asked.mode, asked.category);
  });
}

}  // namespace sonarix
