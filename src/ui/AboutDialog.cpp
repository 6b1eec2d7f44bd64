#include "AboutDialog.h"

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>

#include "Authors.h"
#include "LinkLabel.h"
#include "StoredValues.h"
#include "WindowFonts.h"
#include "ui_AboutDialog.h"

namespace sonarix {

namespace {

// Sizes a label to its text, keeping its left edge and top. The height is that of
// the font's lines, where its glyphs fit (13 pixels for MS Sans Serif).
void sizeToText(QLabel& label) {
  label.resize(label.sizeHint());
}

// Makes a label of a fixed size at least one line of its font high.
void fitLineHeight(QLabel& label) {
  label.resize(label.width(), std::max(label.height(), label.fontMetrics().height()));
}

// Sizes a right-aligned label to its text, keeping its right edge at x = 115 of the
// group box.
void sizeToTextRightAt115(QLabel& label) {
  sizeToText(label);
  label.move(115 - label.width(), label.y());
}

void setTextColour(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, colour);
  widget.setPalette(palette);
}

}  // namespace

// Enter presses a focused "Закрыть" whatever the modifiers.
AboutDialog::AboutDialog(QWidget* parent)
    : CornerDialog(EnterKeys::Any, parent), ui(std::make_unique<Ui::AboutDialog>()) {
  ui->setupUi(this);
  finishLayout(*ui->closeButton);

  QFont bold = font();
  bold.setBold(true);
  ui->projectAuthorLabel->setText(QString::fromUtf8(ProjectAuthor));
  ui->programAuthorLabel->setText(QString::fromUtf8(ProgramAuthor));
  ui->projectAuthorLabel->setFont(bold);
  ui->programAuthorLabel->setFont(bold);

  QFont link = bold;
  link.setUnderline(true);
  ui->siteLink->setText(kServiceAddressValue.defaultText.toString());
  ui->siteLink->setAccessibleDescription(siteAddress());
  ui->siteLink->setFont(link);
  setTextColour(*ui->siteLink, Qt::blue);

  setTextColour(*ui->versionLabel, Qt::gray);
  const QFont title = titleFont();
  ui->titleShadowLabel->setFont(title);
  ui->titleLabel->setFont(title);
  setTextColour(*ui->titleShadowLabel, Qt::white);
  setTextColour(*ui->titleLabel, QColor(0x00, 0x00, 0x80));  // draws the title in navy

  connect(ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
  connect(ui->siteLink, &LinkLabel::activated, this, &AboutDialog::openSite);
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::setSite(const QString& authority) {
  if (authority == ui->siteLink->text()) return;
  ui->siteLink->setText(authority);
  ui->siteLink->setAccessibleDescription(siteAddress());
  sizeToText(*ui->siteLink);
}

void AboutDialog::fitToText() {
  for (QLabel* label :
       {ui->projectAuthorLabel, ui->programAuthorLabel, static_cast<QLabel*>(ui->siteLink)})
    sizeToText(*label);
  for (QLabel* label : {ui->projectAuthorCaption, ui->programAuthorCaption, ui->siteCaption})
    sizeToTextRightAt115(*label);
  fitLineHeight(*ui->versionLabel);
}

// The site opens in the user's browser; the dialog stays open, and a failure
// to start the browser shows nothing.
void AboutDialog::openSite() {
  QDesktopServices::openUrl(QUrl(siteAddress()));
}

QString AboutDialog::siteAddress() const {
  return QStringLiteral("http://") + ui->siteLink->text();
}

}  // namespace sonarix
