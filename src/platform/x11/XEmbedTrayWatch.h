#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <cstdint>

#include "TrayHostWatch.h"

namespace sonarix {

/// Watches the XEmbed tray of the screen Qt opened: the owner of its tray manager
/// selection (_NET_SYSTEM_TRAY_S<n>). A tray that takes the selection
/// announces itself to the root window's clients; its going, however it ends,
/// is told by the XFixes extension.
class XEmbedTrayWatch final : public TrayHostWatch, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  /// Watches with these atoms (the selection's and MANAGER's) on the root window.
  XEmbedTrayWatch(std::uint32_t root, std::uint32_t selectionAtom, std::uint32_t managerAtom);
  ~XEmbedTrayWatch() override;

  bool isPresentNow() override;

 protected:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  std::uint32_t selectionAtom_;
  std::uint32_t managerAtom_;
  /// Holds the X server's first event number of its XFixes extension, which tells
  /// of the tray selection's owner going; it is 0 without the extension.
  std::uint8_t xfixesEvent_ = 0;
};

}  // namespace sonarix
