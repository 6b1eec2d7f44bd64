#include "settings/Options.h"

#include <QCloseEvent>

#include <algorithm>

#include "search/HttpClient.h"
#include "settings/PortText.h"
#include "settings/TypingLimit.h"
#include "shell/ErrorReport.h"
#include "ui_Options.h"

namespace sonarix {

namespace {

constexpr int ProxyMaxLength = 50;
constexpr int PortMaxLength = 5;

void ShowBadPort() { ShowMessage(QStringLiteral("Неправильный порт прокси-сервера!")); }

}  // namespace

// Enter presses a focused "Закрыть" only with no modifier.
TFormOptions::TFormOptions(HttpClient& http, const ProxySettings& loaded, QWidget* parent)
    : CornerDialog(EnterKeys::Unmodified, parent), ui(std::make_unique<Ui::TFormOptions>()), NMHTTPMain(http) {
  ui->setupUi(this);
  FinishLayout(*ui->ButtonOk);
  proxyLimit_ = new TypingLimit(*ui->EditProxy, ProxyMaxLength);
  portLimit_ = new TypingLimit(*ui->EditPort, PortMaxLength);

  connect(ui->CheckBoxEnProxy, &QCheckBox::toggled, this, &TFormOptions::CheckBoxEnProxyClick);
  connect(ui->ButtonOk, &QPushButton::clicked, this, &TFormOptions::ButtonOkClick);

  FormCreate(loaded);
}

TFormOptions::~TFormOptions() = default;

ProxySettings TFormOptions::CurrentSettings() const {
  return {ui->EditProxy->text(), ui->EditPort->text(), ui->CheckBoxEnProxy->isChecked()};
}

void TFormOptions::FormCreate(const ProxySettings& loaded) {
  proxyLimit_->SetText(loaded.host);
  portLimit_->SetText(loaded.port);
  if (!loaded.enabled) return;
  ui->CheckBoxEnProxy->setChecked(true);  // runs CheckBoxEnProxyClick
  // No dialog to keep open yet: a refusal shows its message and nothing more.
  bool CanClose = true;
  FormCloseQuery(CanClose);
}

void TFormOptions::FitToText() {
  // The labels take the size of their text; the check box is at least as wide
  // as its caption (fonts standing in for MS Sans Serif are wider).
  for (QLabel* label : {ui->Label1, ui->Label2}) label->resize(label->sizeHint());
  QCheckBox& check = *ui->CheckBoxEnProxy;
  check.resize(std::max(check.width(), check.sizeHint().width()), check.height());
}

void TFormOptions::FormCloseQuery(bool& CanClose) {
  if (!ui->CheckBoxEnProxy->isChecked()) {
    NMHTTPMain.SetProxy(QString());
    NMHTTPMain.SetProxyPort(0);
    return;
  }
  NMHTTPMain.SetProxy(ui->EditProxy->text());
  if (const auto port = PortFromText(ui->EditPort->text().toStdString())) {
    NMHTTPMain.SetProxyPort(*port);
  } else {
    CanClose = false;
    ShowBadPort();
  }
  const int port = NMHTTPMain.ProxyPort();
  if ((port < 1 || port > 65535) && CanClose) {
    CanClose = false;
    ShowBadPort();
  }
}

void TFormOptions::CheckBoxEnProxyClick() {
  const bool on = ui->CheckBoxEnProxy->isChecked();
  ui->EditProxy->setEnabled(on);
  ui->EditPort->setEnabled(on);
}

void TFormOptions::ButtonOkClick() { close(); }

// Every close request (the button, the close box, Alt+F4, the system menu)
// arrives here. A close of the hidden dialog (the program ending) is not checked.
void TFormOptions::closeEvent(QCloseEvent* event) {
  if (isVisible()) {
    bool CanClose = true;
    FormCloseQuery(CanClose);
    if (!CanClose) {
      event->ignore();
      return;
    }
  }
  CornerDialog::closeEvent(event);
}

}  // namespace sonarix
