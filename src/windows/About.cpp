#include "windows/About.h"

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>

#include "search/SearchServer.h"
#include "ui_About.h"
#include "windows/Authors.h"
#include "windows/LinkLabel.h"
#include "windows/WindowFonts.h"

namespace sonarix {

namespace {

// Labels sized to their text, keeping their left edge and top. The height is
// that of the font's lines, where its glyphs fit (13 pixels for MS Sans Serif).
void SizeToText(QLabel& label) { label.resize(label.sizeHint()); }

// Labels of a fixed size are at least one line of their font high.
void FitLineHeight(QLabel& label) {
  label.resize(label.width(), std::max(label.height(), label.fontMetrics().height()));
}

// Right-aligned labels keep their right edge at x = 115 of the group box.
void SizeToTextRightAt115(QLabel& label) {
  SizeToText(label);
  label.move(115 - label.width(), label.y());
}

void SetTextColour(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, colour);
  widget.setPalette(palette);
}

}  // namespace

// Enter presses a focused "Закрыть" whatever the modifiers.
TFormAbout::TFormAbout(QWidget* parent)
    : CornerDialog(EnterKeys::Any, parent), ui(std::make_unique<Ui::TFormAbout>()) {
  ui->setupUi(this);
  FinishLayout(*ui->ButtonOk);

  QFont bold = font();
  bold.setBold(true);
  ui->Label1->setText(QString::fromUtf8(ProjectAuthor));
  ui->Label2->setText(QString::fromUtf8(ProgramAuthor));
  ui->Label1->setFont(bold);
  ui->Label2->setFont(bold);

  QFont link = bold;
  link.setUnderline(true);
  ui->LabelURL->setText(
      QString::fromUtf8(SearchServerHost.data(), static_cast<qsizetype>(SearchServerHost.size())));
  ui->LabelURL->setAccessibleDescription(SiteAddress());
  ui->LabelURL->setFont(link);
  SetTextColour(*ui->LabelURL, Qt::blue);

  SetTextColour(*ui->Label6, Qt::gray);
  const QFont title = TitleFont();
  ui->LabelTitleBack->setFont(title);
  ui->LabelTitleTop->setFont(title);
  SetTextColour(*ui->LabelTitleBack, Qt::white);
  SetTextColour(*ui->LabelTitleTop, QColor(0x00, 0x00, 0x80));  // navy

  connect(ui->ButtonOk, &QPushButton::clicked, this, &TFormAbout::ButtonOkClick);
  connect(ui->LabelURL, &LinkLabel::Activated, this, &TFormAbout::LabelURLClick);
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::FitToText() {
  for (QLabel* label : {ui->Label1, ui->Label2, static_cast<QLabel*>(ui->LabelURL)})
    SizeToText(*label);
  for (QLabel* label : {ui->Label3, ui->Label4, ui->Label5}) SizeToTextRightAt115(*label);
  FitLineHeight(*ui->Label6);
}

void TFormAbout::ButtonOkClick() { close(); }

// The site opens in the user's browser; the dialog stays open, and a failure
// to start the browser shows nothing.
void TFormAbout::LabelURLClick() { QDesktopServices::openUrl(QUrl(SiteAddress())); }

QString TFormAbout::SiteAddress() const { return QStringLiteral("http://") + ui->LabelURL->text(); }

}  // namespace sonarix
