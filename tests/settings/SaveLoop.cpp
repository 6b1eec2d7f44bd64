// Saves the settings sets 'A' and 'B' in turn, without end, into the store of
// the configuration directory given first, starting with the set given second.
// Standard output gets 'R' once the store is open and a set's letter after
// each save of it. Something else ends the process (the test kills it).
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>

#include "SaveLoopSets.h"
#include "SettingsError.h"
#include "SettingsStore.h"

namespace {

bool report(char c) {
  return ::write(STDOUT_FILENO, &c, 1) == 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3 || (argv[2][0] != 'A' && argv[2][0] != 'B')) {
    std::fprintf(stderr, "usage: %s CONFIG-DIRECTORY A|B\n", argv[0]);
    return 2;
  }
  // The store lives in the configuration directory given.
  qputenv("XDG_CONFIG_HOME", argv[1]);
  sonarix::SettingsStore store;
  char set = argv[2][0];
  if (!report('R')) return 1;
  for (;;) {
    try {
      store.writeStrings(sonarix::test::saveLoopSet(set));
    } catch (const sonarix::SettingsError& e) {
      std::fprintf(stderr, "save of set %c: %s\n", set, e.what());
      return 1;
    }
    if (!report(set)) return 1;
    set = set == 'A' ? 'B' : 'A';
  }
}
