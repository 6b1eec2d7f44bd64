#include "settings/Options.h"

#include "search/HttpClient.h"

namespace sonarix {

// Placeholder dialog until its layout lands.
TFormOptions::TFormOptions(HttpClient& http, const ProxySettings& loaded, QWidget* parent)
    : QDialog(parent), NMHTTPMain(http), current_(loaded) {
  setWindowTitle(QStringLiteral("Sonarix"));
}
TFormOptions::~TFormOptions() = default;
ProxySettings TFormOptions::CurrentSettings() const { return current_; }

}  // namespace sonarix
