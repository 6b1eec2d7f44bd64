#include "ErrorReport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "FirstWindow.h"
#include "ModalShowing.h"

namespace sonarix {

namespace {

const QString Title = QStringLiteral("Sonarix");

void showBox(QMessageBox::Icon icon, const QString& text) {
  prepareFirstWindow();
  QMessageBox box(icon, Title, text, QMessageBox::Ok);
  // The button's text is the program's own, whatever Qt's translations say.
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  showModal(box);
}

}  // namespace

QString errorReportText(const QString& text) {
  if (!text.isEmpty() && text.back() > u'.') return text + u'.';
  return text;
}

void showMessage(const QString& text) {
  showBox(QMessageBox::NoIcon, text);
}

void showErrorReport(const QString& text) {
  showBox(QMessageBox::Critical, errorReportText(text));
}

bool askQuestion(const QString& text) {
  prepareFirstWindow();
  QMessageBox box(QMessageBox::NoIcon, Title, text, QMessageBox::Yes | QMessageBox::No);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
  box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  showModal(box);
  return box.clickedButton() == box.button(QMessageBox::Yes);
}

QString errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Неизвестная ошибка");
  }
}

}  // namespace sonarix
