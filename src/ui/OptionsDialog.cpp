#include "OptionsDialog.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QSignalBlocker>

#include <algorithm>

#include "ErrorReport.h"
#include "ProxySetup.h"
#include "ServiceFinder.h"
#include "ServiceSetup.h"
#include "TypingLimit.h"
#include "ui_OptionsDialog.h"

namespace sonarix {

namespace {

constexpr int kProxyMaxLength = 50;
constexpr int kPortMaxLength = 5;
/// Names the role in which a listed service keeps its address.
constexpr int kAddressRole = Qt::UserRole;

}  // namespace

const QString OptionsDialog::kNothingFoundText = QStringLiteral("Ничего не найдено");

// Enter presses a focused "Закрыть" only with no modifier.
OptionsDialog::OptionsDialog(HttpClient& http, const ProxySettings& shown,
                             const ServiceSettings& service, ServiceFinder* finder, QWidget* parent)
    : CornerDialog(EnterKeys::Unmodified, parent),
      ui(std::make_unique<Ui::OptionsDialog>()),
      http_(http),
      finder_(finder) {
  ui->setupUi(this);
  finishLayout(*ui->closeButton);
  proxyLimit_ = new TypingLimit(*ui->proxyEdit, kProxyMaxLength);
  portLimit_ = new TypingLimit(*ui->portEdit, kPortMaxLength);
  ui->serviceList->setSelectionMode(QAbstractItemView::SingleSelection);
  ui->serviceList->setSortingEnabled(true);
  showNothingFound();

  connect(ui->proxyCheckBox, &QCheckBox::toggled, this, &OptionsDialog::proxyToggled);
  connect(ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
  // A service is chosen by selecting it (a click, the arrow keys) or by
  // clicking the one selected again; the focus alone chooses none.
  connect(ui->serviceList, &QListWidget::itemSelectionChanged, this, &OptionsDialog::serviceChosen);
  connect(ui->serviceList, &QListWidget::itemClicked, this, &OptionsDialog::serviceChosen);
  connect(ui->autostartCheckBox, &QCheckBox::clicked, this, &OptionsDialog::autostartClicked);
  if (finder_ != nullptr) {
    connect(finder_, &ServiceFinder::found, this, &OptionsDialog::serviceFound);
    connect(finder_, &ServiceFinder::lost, this, &OptionsDialog::serviceLost);
  }

  fillControls(shown, service);
}

OptionsDialog::~OptionsDialog() {
  if (finder_ != nullptr) finder_->stop();
}

ProxySettings OptionsDialog::currentSettings() const {
  return {ui->proxyEdit->text(), ui->portEdit->text(), ui->proxyCheckBox->isChecked()};
}

ServiceSettings OptionsDialog::currentService() const {
  return {ui->addressEdit->text(), ui->keyEdit->text()};
}

void OptionsDialog::fillControls(const ProxySettings& shown, const ServiceSettings& service) {
  proxyLimit_->setText(shown.host);
  portLimit_->setText(shown.port);
  if (shown.enabled) ui->proxyCheckBox->setChecked(true);  // runs proxyToggled
  ui->addressEdit->setText(service.address);
  ui->keyEdit->setText(service.key);
}

void OptionsDialog::fitToText() {
  // The labels take the size of their text; the check boxes are at least as
  // wide as their captions (fonts standing in for MS Sans Serif are wider).
  for (QLabel* label :
       {ui->proxyLabel, ui->portLabel, ui->addressLabel, ui->keyLabel, ui->servicesLabel})
    label->resize(label->sizeHint());
  for (QCheckBox* check : {ui->proxyCheckBox, ui->autostartCheckBox})
    check->resize(std::max(check->width(), check->sizeHint().width()), check->height());
}

bool OptionsDialog::applyProxy() {
  return sonarix::applyProxy(http_, currentSettings());
}

void OptionsDialog::proxyToggled() {
  const bool on = ui->proxyCheckBox->isChecked();
  ui->proxyEdit->setEnabled(on);
  ui->portEdit->setEnabled(on);
}

void OptionsDialog::showNothingFound() {
  const QScopedValueRollback listing(listing_, true);
  ui->serviceList->clear();
  auto* line = new QListWidgetItem(kNothingFoundText);
  line->setFlags(Qt::NoItemFlags);
  ui->serviceList->addItem(line);
  ui->serviceList->setEnabled(false);
}

void OptionsDialog::serviceFound(const QString& name, const QString& address) {
  const QScopedValueRollback listing(listing_, true);
  QListWidget& list = *ui->serviceList;
  if (!list.isEnabled()) {
    list.clear();
    list.setEnabled(true);
  }
  const QList<QListWidgetItem*> same = list.findItems(name, Qt::MatchExactly);
  QListWidgetItem* item = same.isEmpty() ? new QListWidgetItem(name, &list) : same.front();
  item->setData(kAddressRole, address);
  item->setToolTip(address);
}

void OptionsDialog::serviceLost(const QString& name) {
  QListWidget& list = *ui->serviceList;
  if (!list.isEnabled()) return;
  {
    const QScopedValueRollback listing(listing_, true);
    for (QListWidgetItem* item : list.findItems(name, Qt::MatchExactly)) delete item;
  }
  if (list.count() == 0) showNothingFound();
}

void OptionsDialog::serviceChosen() {
  if (listing_) return;
  const QList<QListWidgetItem*> chosen = ui->serviceList->selectedItems();
  if (chosen.isEmpty()) return;
  ui->addressEdit->setText(chosen.front()->data(kAddressRole).toString());
}

void OptionsDialog::autostartClicked(bool on) {
  runGuarded([this, on] {
    // Whatever happens, the check box shows the entry as it then is.
    const auto showEntry =
        qScopeGuard([this] { ui->autostartCheckBox->setChecked(autostart_.exists()); });
    if (on)
      autostart_.create();
    else
      autostart_.remove();
  });
}

void OptionsDialog::showEvent(QShowEvent* event) {
  CornerDialog::showEvent(event);
  if (event->spontaneous()) return;
  ui->autostartCheckBox->setChecked(autostart_.exists());
  showNothingFound();
  if (finder_ != nullptr) finder_->start();
}

void OptionsDialog::hideEvent(QHideEvent* event) {
  CornerDialog::hideEvent(event);
  if (event->spontaneous()) return;
  if (finder_ != nullptr) finder_->stop();
}

// Every close request (the button, the close box, Alt+F4, the system menu)
// arrives here. A close of the hidden dialog (the program ending) is not
// checked. The proxy is checked first, then the service's address: a refused
// attempt shows one message.
void OptionsDialog::closeEvent(QCloseEvent* event) {
  if (isVisible()) {
    if (!applyProxy() || !acceptServiceAddress(ui->addressEdit->text())) {
      event->ignore();
      return;
    }
    Q_EMIT serviceAccepted(currentService());
  }
  CornerDialog::closeEvent(event);
}

}  // namespace sonarix
