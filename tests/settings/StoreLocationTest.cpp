#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "SettingsStore.h"
#include "support/QtPrinters.h"

namespace sonarix {
namespace {

// The test runs with XDG_CONFIG_HOME set, and again with it unset and HOME set.
TEST(StoreLocation, UserConfigurationDirectory) {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  const QString base =
      xdg.isEmpty() ? qEnvironmentVariable("HOME") + QStringLiteral("/.config") : xdg;
  ASSERT_FALSE(base.isEmpty());
  const QString file = base + QStringLiteral("/Quillon/Sonarix.conf");
  QDir(base + QStringLiteral("/Quillon")).removeRecursively();

  SettingsStore store;

  EXPECT_EQ(store.location(), file);
  EXPECT_TRUE(QFileInfo(file).isFile());
}

}  // namespace
}  // namespace sonarix
