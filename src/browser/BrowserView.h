#pragma once

#include <QWebEngineView>

namespace sonarix {

/// Shows the result page in the engine's view, with the engine's own context menu
/// (translated with the program's texts). A choice in that menu counts as the
/// user's action, so that a download it asks for is the user's (userActed()).
class BrowserView final : public QWebEngineView {
  Q_OBJECT

 public:
  explicit BrowserView(QWidget* parent = nullptr);

 Q_SIGNALS:
  /// The user chose an entry of the page's context menu.
  void userActed();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace sonarix
