#pragma once

#include <QWebEnginePage>

class QWebEngineProfile;

namespace sonarix {

/// Holds the result page, which is untrusted, so it can neither stop the user nor reach
/// the user's files. Its dialogs (alert, confirm, prompt, the question before it is
/// left) are never shown: each is answered as cancelled and logged; a leave
/// question is answered so that the page is left, since a page must not keep the
/// next result page out. Its file choosers choose nothing, and a page that asks
/// for a new window gets this one.
class BrowserPage final : public QWebEnginePage {
  Q_OBJECT

 public:
  /// Logs this many of a page's dialogs one by one; the rest are counted.
  static constexpr int kDialogsLogged = 5;

  explicit BrowserPage(QWebEngineProfile* profile, QObject* parent = nullptr);

  /// Counts the dialogs the page has asked for since it was created.
  int dialogsAnswered() const { return dialogsAnswered_; }

 protected:
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;

 private:
  void logDialog(const char* kind, const QUrl& securityOrigin, const QString& message);

  int dialogsAnswered_ = 0;
};

}  // namespace sonarix
