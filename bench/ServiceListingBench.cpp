// How soon the options dialog lists a search service announced on the home
// network: from the dialog's showing until the service's line is in its list,
// the service announced before (as one that runs at home is). Run on a home
// network of its own: bench/service-listing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QTest>

#include "HttpClient.h"
#include "OptionsDialog.h"
#include "ServiceBrowser.h"

namespace {

using namespace Qt::StringLiterals;

const QString kName = u"Sonarix на кухне"_s;

void dialogListsAnAnnouncedService(benchmark::State& state) {
  QProcess announcement;
  announcement.start(
      u"avahi-publish"_s,
      {u"-s"_s, kName, QString::fromLatin1(sonarix::ServiceBrowser::kServiceType), u"8053"_s});
  if (!announcement.waitForStarted()) {
    state.SkipWithError("avahi-publish did not start");
    return;
  }
  sonarix::HttpClient http{QString()};
  sonarix::ServiceBrowser browser;
  sonarix::OptionsDialog dialog(http, {}, {}, &browser);
  auto* list = dialog.findChild<QListWidget*>(u"serviceList"_s);
  const auto listed = [list] { return list->isEnabled() && list->item(0)->text() == kName; };
  // The first showing also waits for the announcement to be established.
  dialog.show();
  if (!QTest::qWaitFor(listed, 15000)) state.SkipWithError("the service was never listed");
  dialog.hide();

  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    dialog.show();
    // Every event is handled as it comes: the wait sleeps in the event loop.
    while (!listed()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    dialog.hide();
  }
  announcement.terminate();
  announcement.waitForFinished();
}

BENCHMARK(dialogListsAnAnnouncedService)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
