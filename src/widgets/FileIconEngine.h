#pragma once

#include <QIconEngine>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <utility>
#include <vector>

namespace sonarix {

/// Draws an icon from one picture file per size, each read when that size is
/// asked for. QIcon::addFile of Qt's own engine decodes every file at once and
/// keeps them all, while a panel, a window manager or a dialog draws the
/// program's icons at one size at a time (a window manager takes every size
/// once, for the window's icon). Nothing read is kept: a picture of a
/// kilobyte or so is read again at each drawing. Every mode and state draw the
/// same picture (the program's icons are never disabled).
class FileIconEngine final : public QIconEngine {
 public:
  FileIconEngine() = default;

  void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode,
               QIcon::State state) override;
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
  QIconEngine* clone() const override;
  QString key() const override;
  bool isNull() override { return files_.empty(); }

 private:
  /// Returns the file of the smallest size that covers size, else the largest one.
  const std::pair<QSize, QString>* bestFor(const QSize& size) const;

  std::vector<std::pair<QSize, QString>> files_;
};

}  // namespace sonarix
