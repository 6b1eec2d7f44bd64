#include "OptionsDialog.h"

#include <QCloseEvent>

#include <algorithm>

#include "ProxySetup.h"
#include "TypingLimit.h"
#include "ui_OptionsDialog.h"

namespace sonarix {

namespace {

constexpr int ProxyMaxLength = 50;
constexpr int PortMaxLength = 5;

}  // namespace

// Enter presses a focused "Закрыть" only with no modifier.
OptionsDialog::OptionsDialog(HttpClient& http, const ProxySettings& shown, QWidget* parent)
    : CornerDialog(EnterKeys::Unmodified, parent), ui(std::make_unique<Ui::OptionsDialog>()), http_(http) {
  ui->setupUi(this);
  finishLayout(*ui->closeButton);
  proxyLimit_ = new TypingLimit(*ui->proxyEdit, ProxyMaxLength);
  portLimit_ = new TypingLimit(*ui->portEdit, PortMaxLength);

  connect(ui->proxyCheckBox, &QCheckBox::toggled, this, &OptionsDialog::proxyToggled);
  connect(ui->closeButton, &QPushButton::clicked, this, &QWidget::close);

  fillControls(shown);
}

OptionsDialog::~OptionsDialog() = default;

ProxySettings OptionsDialog::currentSettings() const {
  return {ui->proxyEdit->text(), ui->portEdit->text(), ui->proxyCheckBox->isChecked()};
}

void OptionsDialog::fillControls(const ProxySettings& shown) {
  proxyLimit_->setText(shown.host);
  portLimit_->setText(shown.port);
  if (shown.enabled) ui->proxyCheckBox->setChecked(true);  // runs proxyToggled
}

void OptionsDialog::fitToText() {
  // The labels take the size of their text; the check box is at least as wide
  // as its caption (fonts standing in for MS Sans Serif are wider).
  for (QLabel* label : {ui->proxyLabel, ui->portLabel}) label->resize(label->sizeHint());
  QCheckBox& check = *ui->proxyCheckBox;
  check.resize(std::max(check.width(), check.sizeHint().width()), check.height());
}

bool OptionsDialog::applyProxy() { return sonarix::applyProxy(http_, currentSettings()); }

void OptionsDialog::proxyToggled() {
  const bool on = ui->proxyCheckBox->isChecked();
  ui->proxyEdit->setEnabled(on);
  ui->portEdit->setEnabled(on);
}

// Every close request (the button, the close box, Alt+F4, the system menu)
// arrives here. A close of the hidden dialog (the program ending) is not checked.
void OptionsDialog::closeEvent(QCloseEvent* event) {
  if (isVisible()) {
    if (!applyProxy()) {
      event->ignore();
      return;
    }
  }
  CornerDialog::closeEvent(event);
}

}  // namespace sonarix
