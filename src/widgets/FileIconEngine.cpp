/*
 * Chooses a picture file by its declared size and loads it only when pixels are needed. Painting
 * goes through pixmap(), which asks bestFor() for the file and shrinks the picture if necessary;
 * the size queries answer from the list alone, without opening a file.
 */
#include "FileIconEngine.h"

#include <QPainter>

namespace sonarix {

void FileIconEngine::addFile(const QString& fileName, const QSize& size, QIcon::Mode,
                             QIcon::State) {
  // An invalid size, such as a default QSize, is dropped, because the choice of file rests on
  // declared sizes.
  if (!fileName.isEmpty() && size.isValid()) files_.emplace_back(size, fileName);
}

const std::pair<QSize, QString>* FileIconEngine::bestFor(const QSize& size) const {
  const std::pair<QSize, QString>* covering = nullptr;
  const std::pair<QSize, QString>* largest = nullptr;
  // With squares of 16, 32 and 48, a request for 24 gives 32, and one for 64 gives 48. Candidates
  // are ranked by width alone, and the first added wins a tie. The pointer returned goes into
  // files_, so adding a file may invalidate it.
  for (const auto& file : files_) {
    const bool covers = file.first.width() >= size.width() && file.first.height() >= size.height();
    if (covers && (covering == nullptr || file.first.width() < covering->first.width()))
      covering = &file;
    if (largest == nullptr || file.first.width() > largest->first.width()) largest = &file;
  }
  return covering != nullptr ? covering : largest;
}

QPixmap FileIconEngine::pixmap(const QSize& size, QIcon::Mode, QIcon::State) {
  const auto* file = bestFor(size);
  if (file == nullptr || size.isEmpty()) return {};
  const QPixmap picture(file->second);
  // Draws no larger than asked for, as Qt's own engine does.
  if (picture.width() > size.width() || picture.height() > size.height())
    return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return picture;
}

void FileIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                           QIcon::State state) {
  const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
  // Asks in device pixels: a 16 x 16 rectangle at ratio 2 requests 32 x 32, which the ratio set
  // below brings back to 16 x 16 when drawn.
  QPixmap picture = pixmap(rect.size() * ratio, mode, state);
  if (picture.isNull()) return;
  picture.setDevicePixelRatio(ratio);
  const QSize shown = picture.deviceIndependentSize().toSize();
  const QPoint at = rect.topLeft() + QPoint((rect.width() - shown.width()) / 2,
                                            (rect.height() - shown.height()) / 2);
  painter->drawPixmap(at, picture);
}

QSize FileIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
  const auto* file = bestFor(size);
  if (file == nullptr) return {};
  return file->first.boundedTo(size);
}

QList<QSize> FileIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
  QList<QSize> sizes;
  for (const auto& file : files_) sizes.append(file.first);
  return sizes;
}

QIconEngine* FileIconEngine::clone() const {
  auto* copy = new FileIconEngine;
  copy->files_ = files_;
  return copy;
}

QString FileIconEngine::key() const {
  return QStringLiteral("FileIconEngine");
}

}  // namespace sonarix
