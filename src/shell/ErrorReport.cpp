#include "shell/ErrorReport.h"

#include <QMessageBox>

#include "shell/ModalShowing.h"

namespace sonarix {

namespace {

const QString Title = QStringLiteral("Sonarix");

void ShowBox(QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, Title, text, QMessageBox::Ok);
  ShowModal(box);
}

}  // namespace

QString ErrorReportText(const QString& text) {
  if (!text.isEmpty() && text.back() > u'.') return text + u'.';
  return text;
}

void ShowMessage(const QString& text) { ShowBox(QMessageBox::NoIcon, text); }

void ShowErrorReport(const QString& text) {
  ShowBox(QMessageBox::Critical, ErrorReportText(text));
}

QString ErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Неизвестная ошибка");
  }
}

}  // namespace sonarix
