#include "ErrorReport.h"

#include <QMessageBox>

#include "ModalShowing.h"

namespace sonarix {

namespace {

const QString Title = QStringLiteral("Sonarix");

void showBox(QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, Title, text, QMessageBox::Ok);
  showModal(box);
}

}  // namespace

QString errorReportText(const QString& text) {
  if (!text.isEmpty() && text.back() > u'.') return text + u'.';
  return text;
}

void showMessage(const QString& text) { showBox(QMessageBox::NoIcon, text); }

void showErrorReport(const QString& text) {
  showBox(QMessageBox::Critical, errorReportText(text));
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
