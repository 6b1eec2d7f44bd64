#include <QApplication>

#include "Application.h"
#include "MemoryRelease.h"
#include "PlatformChoice.h"
#include "SingleInstance.h"

int main(int argc, char* argv[]) {
  // Before anything is allocated: the idle program's heap keeps about 130 KiB
  // less after a search.
  sonarix::keepHeapTight();
  sonarix::preferCornerPlacingPlatform(argc, argv);
  QApplication app(argc, argv);
  // One program per user: a later start hands its command over and ends.
  const sonarix::InstanceCommand command =
      sonarix::SingleInstance::commandOf(QCoreApplication::arguments());
  sonarix::SingleInstance instance(sonarix::SingleInstance::defaultEndpoint());
  if (instance.handOver(command) || command == sonarix::InstanceCommand::Quit) return 0;

  sonarix::Application sonarix;
  QObject::connect(&instance, &sonarix::SingleInstance::received, &app,
                   [&sonarix](sonarix::InstanceCommand handed) { sonarix.obey(handed); });
  if (command != sonarix::InstanceCommand::Start) sonarix.obey(command);
  return sonarix.exec();
}
