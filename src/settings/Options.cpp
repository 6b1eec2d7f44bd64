#include "settings/Options.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>

#include <algorithm>

#include "search/HttpClient.h"
#include "settings/PortText.h"
#include "settings/TypingLimit.h"
#include "shell/ErrorReport.h"
#include "ui_Options.h"
#include "windows/Accessibility.h"
#include "windows/WindowFonts.h"

namespace sonarix {

namespace {

constexpr int ProxyMaxLength = 50;
constexpr int PortMaxLength = 5;

void ShowBadPort() { ShowMessage(QStringLiteral("Неправильный порт прокси-сервера!")); }

}  // namespace

TFormOptions::TFormOptions(HttpClient& http, const ProxySettings& loaded, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFormOptions>()), NMHTTPMain(http) {
  InstallAccessibleInterfaces();
  ui->setupUi(this);
  setFont(WindowTextFont());
  setFixedSize(size());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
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

void TFormOptions::FormShow() {
  FitToText();
  placement_.Place(*this);
}

void TFormOptions::FitToText() {
  // On the first showing, not at creation: measuring text loads the fonts, which
  // the idle tray process has no use for.
  if (fittedToText_) return;
  fittedToText_ = true;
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

bool TFormOptions::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  placement_.Follow(*this, *event);
  return handled;
}

void TFormOptions::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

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
  QDialog::closeEvent(event);
}

// There is neither a default nor a cancel button: Enter and Esc close nothing.
// A focused "Закрыть" is pressed by Enter, as by Space.
void TFormOptions::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      event->accept();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (ui->ButtonOk->hasFocus()) ui->ButtonOk->click();
      }
      event->accept();
      break;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace sonarix
