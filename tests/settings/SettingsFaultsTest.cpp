// A settings file damaged from outside (cut short, zeroed, overwritten with
// garbage) loads without a crash, with what is still readable and defaults for
// the rest, and the next save replaces it with a clean file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "HistoryText.h"
#include "ProxySettings.h"
#include "ServiceSettings.h"
#include "SettingsError.h"
#include "SettingsFiles.h"
#include "SettingsStore.h"
#include "StoredSettings.h"
#include "support/QtPrinters.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::errorOf;
using test::readAll;
using test::writeAll;

// Returns the process's peak resident memory since the last resetPeakMemory(), in KiB.
long peakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// Sets the peak to the memory resident now (Linux 4.0 and later).
bool resetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Makes seeded garbage, every byte drawn from alphabet (any byte when it is
// empty). SplitMix64 makes eight bytes a step, which is fast enough for tens of
// megabytes unoptimised.
QByteArray garbage(qsizetype size, std::uint64_t seed, std::string_view alphabet = {}) {
  std::array<char, 256> byteOf{};
  for (std::size_t b = 0; b < byteOf.size(); ++b)
    byteOf[b] = alphabet.empty() ? static_cast<char>(b) : alphabet[b % alphabet.size()];
  QByteArray out(size, Qt::Uninitialized);
  char* const bytes = out.data();
  for (qsizetype i = 0; i < size;) {
    std::uint64_t z = (seed += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    for (int k = 0; k < 8 && i < size; ++k, ++i, z >>= 8) bytes[i] = byteOf[z & 0xFF];
  }
  return out;
}

// Holds what the store loads: the history's items, the proxy and the search service.
struct Loaded {
  QStringList items;
  ProxySettings proxy;
  ServiceSettings service{};
};

void PrintTo(const Loaded& l, std::ostream* os) {
  PrintTo(l.items, os);
  *os << " proxy ";
  PrintTo(l.proxy.host, os);
  *os << ':';
  PrintTo(l.proxy.port, os);
  *os << (l.proxy.enabled ? " on" : " off");
  *os << " service ";
  PrintTo(l.service.address, os);
  *os << " key ";
  PrintTo(l.service.key, os);
}

bool operator==(const Loaded& a, const Loaded& b) {
  return a.items == b.items && a.proxy.host == b.proxy.host && a.proxy.port == b.proxy.port &&
         a.proxy.enabled == b.proxy.enabled && a.service.address == b.service.address &&
         a.service.key == b.service.key;
}

// These are the program's own settings as one of its saves writes them: a history of
// Cyrillic, a comma (so that the value is quoted), control characters (hex
// escapes, one followed by a hex digit) and a leading "@", the proxy on, and a
// service on the home network with its key.
const QString kEscapeF = QChar(0x1B) + u"F"_s;  // "\x1bF" would be one hex escape
const Loaded kIntact{{u"Кино"_s, u"a, b"_s, kEscapeF, u"@home"_s},
                     {u"proxy.local"_s, u"3128"_s, true},
                     {u"kitchen.local:8053"_s, u"0123abcd"_s}};
const QByteArray kIntactFile =
    "[Search]\n"
    "History=\"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE\\r\\na, b\\r\\n\\x1b\\x46\\r\\n@home\\r\\n\"\n"
    "\n"
    "[Settings]\n"
    "Proxy=proxy.local\n"
    "ProxyPort=3128\n"
    "ProxyEnable=True\n"
    "\n"
    "[Server]\n"
    "Address=kitchen.local:8053\n"
    "Key=0123abcd\n";

// Each case has a configuration directory of its own, below one temporary directory.
class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base_.isValid());
    use(u"store"_s);
  }

  // Points the store at a configuration directory of that name and returns its settings file.
  QString use(const QString& name) {
    name_ = name;
    test::useConfigHome(base_.filePath(name));
    file_ = base_.filePath(name) + u"/Quillon/Sonarix.conf"_s;
    return file_;
  }

  // Loads, failing the test on any reported error.
  Loaded load() {
    history_.clear();
    proxy_ = {u"stale"_s, u"stale"_s, true};
    service_ = {u"stale"_s, u"stale"_s};
    EXPECT_EQ(errorOf([&] { readStoredSettings(store_, history_, proxy_, service_); }), "");
    Loaded loaded{{}, proxy_, service_};
    loaded.items = history_;
    return loaded;
  }

  // Saves what l holds, as the exit does.
  void save(const Loaded& l) {
    history_ = l.items;
    EXPECT_EQ(errorOf([&] { writeStoredSettings(*store_, history_, l.proxy, l.service); }), "");
  }

  // Returns the file a save of l writes into a store that was never damaged.
  QByteArray cleanFile(const Loaded& l) {
    const QString damaged = name_;
    const QString clean = u"clean%1"_s.arg(++cleanStores_);
    std::unique_ptr<SettingsStore> store = std::move(store_);
    use(clean);
    load();
    save(l);
    const QByteArray bytes = readAll(file_);
    QDir(base_.filePath(clean)).removeRecursively();
    use(damaged);
    store_ = std::move(store);
    return bytes;
  }

  QTemporaryDir base_;
  QString name_;
  QString file_;
  std::unique_ptr<SettingsStore> store_;
  QStringList history_;
  ProxySettings proxy_;
  ServiceSettings service_;
  int cleanStores_ = 0;
};

TEST_F(FaultsTest, IntactFileIsWhatTheProgramWrites) {
  load();
  save(kIntact);
  EXPECT_EQ(readAll(file_), kIntactFile);
  EXPECT_EQ(load(), kIntact);
}

// The file is cut short after its first occurrence of a text, as by a crash or
// a full disk in the middle of a copy by some other program.
TEST_F(FaultsTest, TruncatedFileLoadsWhatItStillHolds) {
  struct Case {
    const char* what;
    const char* end;  // The file ends with the first occurrence of this text.
    Loaded loaded;
  };
  const QStringList items = kIntact.items;
  const ProxySettings off;
  const ProxySettings on = kIntact.proxy;
  const Case cases[] = {
      {"nothing left", "", {{}, off}},
      {"mid first section header", "[Sea", {{}, off}},
      {"section header without its line break", "[Search]", {{}, off}},
      {"mid name", "Hist", {{}, off}},
      {"name without =", "History", {{}, off}},
      {"nothing after =", "History=", {{}, off}},
      {"opening quote only", "History=\"", {{}, off}},
      {"mid UTF-8 character", "History=\"\xD0\x9A\xD0", {{u"К"_s}, off}},
      {"mid named escape", "\xD0\xBE\\", {{u"Кино"_s}, off}},
      {"between CR and LF", "\xD0\xBE\\r", {{u"Кино"_s}, off}},
      {"quoted comma", "a,", {{u"Кино"_s, u"a,"_s}, off}},
      {"mid hex escape", "\\x1", {{u"Кино"_s, u"a, b"_s, u"\x01"_s}, off}},
      {"after a hex escape", "\\x1b", {{u"Кино"_s, u"a, b"_s, u"\x1b"_s}, off}},
      {"mid escaped hex digit", "\\x4", {{u"Кино"_s, u"a, b"_s, u"\x1b\x04"_s}, off}},
      {"after the first @", "\\n@", {{u"Кино"_s, u"a, b"_s, kEscapeF, u"@"_s}, off}},
      {"before the closing quote", "@home\\r\\n", {items, off}},
      {"mid second section header", "[Sett", {items, off}},
      {"mid proxy host", "Proxy=prox", {items, {u"prox"_s, {}, false}}},
      {"port without its line break",
       "ProxyPort=3128",
       {items, {u"proxy.local"_s, u"3128"_s, false}}},
      {"mid flag", "ProxyEnable=Tru", {items, {u"proxy.local"_s, u"3128"_s, false}}},
      {"flag without its line break", "ProxyEnable=True", {items, on}},
      {"mid third section header", "[Serv", {items, on}},
      {"mid address", "Address=kitch", {items, on, {u"kitch"_s, {}}}},
      {"mid key", "Key=0123", {items, on, {u"kitchen.local:8053"_s, u"0123"_s}}},
      {"without the final line break", "Key=0123abcd", kIntact},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qsizetype at = kIntactFile.indexOf(c.end);
    ASSERT_GE(at, 0);
    const QByteArray cut = kIntactFile.left(at + qstrlen(c.end));
    use(u"cut%1"_s.arg(n++));
    writeAll(file_, cut);
    const Loaded loaded = load();
    EXPECT_EQ(loaded, c.loaded) << cut.toStdString();
    save(loaded);
    EXPECT_EQ(readAll(file_), cleanFile(c.loaded));
  }
}

// For every cut of the file, what loads is a beginning of the stored settings
// (up to the last history item, which a cut may end mid-escape), and the save
// after it writes a clean file.
TEST_F(FaultsTest, FileCutAtAnyByteLoadsABeginningAndSavesClean) {
  for (qsizetype at = 0; at <= kIntactFile.size(); ++at) {
    SCOPED_TRACE(kIntactFile.left(at).toStdString());
    use(u"any%1"_s.arg(at));
    writeAll(file_, kIntactFile.left(at));
    const Loaded loaded = load();
    ASSERT_LE(loaded.items.size(), kIntact.items.size());
    for (qsizetype i = 0; i + 1 < loaded.items.size(); ++i)
      EXPECT_EQ(loaded.items[i], kIntact.items[i]);
    EXPECT_TRUE(kIntact.proxy.host.startsWith(loaded.proxy.host));
    EXPECT_TRUE(kIntact.proxy.port.startsWith(loaded.proxy.port));
    EXPECT_EQ(loaded.proxy.enabled, kIntactFile.left(at).contains("ProxyEnable=True"));
    if (loaded.service.address != ServiceSettings().address) {
      EXPECT_TRUE(kIntact.service.address.startsWith(loaded.service.address));
    }
    EXPECT_TRUE(kIntact.service.key.startsWith(loaded.service.key));
    save(loaded);
    EXPECT_EQ(readAll(file_), cleanFile(loaded));
    EXPECT_EQ(load(), loaded) << "the clean file loads as what was saved";
    QDir(base_.filePath(name_)).removeRecursively();
  }
}

// Files zeroed (as a file system can leave a file whose data never reached the
// disk) or overwritten with garbage load within bounded memory: defaults where
// nothing is readable, the values where they still are.
TEST_F(FaultsTest, ZeroedOrGarbageFileLoadsWithinBoundedMemoryAndSavesClean) {
  constexpr qsizetype kMiB = 1 << 20;
  constexpr std::string_view kPrintable =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \t\r\n=[]=[];,\"\\@%#";
  constexpr std::string_view kUnquoted =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \t\r\n=[]=[];,@%#";
  const qsizetype settingsAt = kIntactFile.indexOf("[Settings]");
  const qsizetype hostAt = kIntactFile.indexOf("Proxy=prox") + 10;
  struct Case {
    const char* what;
    std::function<QByteArray()> content;
    Loaded loaded;
  };
  const Loaded defaults;
  const Case cases[] = {
      {"1 KiB of NULs", [] { return QByteArray(1024, '\0'); }, defaults},
      {"1 kMiB of NULs", [] { return QByteArray(kMiB, '\0'); }, defaults},
      {"the file followed by 1 kMiB of NULs", [] { return kIntactFile + QByteArray(kMiB, '\0'); },
       kIntact},
      {"NULs in place of the first section",
       [&] { return QByteArray(settingsAt - 1, '\0') + kIntactFile.sliced(settingsAt - 1); },
       {{}, kIntact.proxy, kIntact.service}},
      {"NULs from mid proxy host to the end",
       [&] { return kIntactFile.left(hostAt) + QByteArray(kIntactFile.size() - hostAt, '\0'); },
       {kIntact.items, {u"prox"_s, {}, false}}},
      {"50 kMiB of random bytes", [] { return garbage(50 * kMiB, 1); }, defaults},
      {"50 kMiB of random printable text with = and [",
       [&] { return garbage(50 * kMiB, 2, kPrintable); }, defaults},
      {"50 kMiB of printable text without quotes, then the file",
       [&] { return garbage(50 * kMiB, 3, kUnquoted) + '\n' + kIntactFile; }, kIntact},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use(u"damaged%1"_s.arg(n++));
    qsizetype size = 0;
    {
      const QByteArray content = c.content();
      size = content.size();
      writeAll(file_, content);
    }
    store_.reset();
    ASSERT_TRUE(resetPeakMemory());
    const long before = peakMemoryKiB();
    const Loaded loaded = load();
    const long grown = peakMemoryKiB() - before;
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_LT(grown, 1024 * 1024) << "KiB for a file of " << size << " bytes";
    std::cout << c.what << ": " << size << " bytes loaded with " << grown / 1024
              << " kMiB more peak memory\n";

    save(loaded);
    EXPECT_EQ(readAll(file_), cleanFile(loaded));
    QDir(base_.filePath(name_)).removeRecursively();
  }
}

// A damaged history of millions of lines (two bytes of file each, some
// hundred bytes of memory each in the drop-down list) loads its first
// kLoadedHistoryLimit lines only: start-up stays within bounded memory, and the
// next save writes those lines.
TEST_F(FaultsTest, HistoryOfMillionsOfLinesLoadsItsFirstLinesOnly) {
  struct Case {
    const char* what;
    std::function<QByteArray()> history;  // This makes the stored value.
    std::function<QString(int)> item;     // This makes the item loaded at an index.
  };
  const Case cases[] = {
      {"50 kMiB of line breaks", [] { return QByteArray("\\n").repeated(25 << 20); },
       [](int) { return QString(); }},
      {"two million numbered lines",
       [] {
         QByteArray text;
         text.reserve(24 << 20);
         for (int i = 0; i < 2'000'000; ++i)
           text.append('q').append(QByteArray::number(i)).append("\\r\\n");
         return text;
       },
       [](int i) { return u"q%1"_s.arg(i); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use(u"long%1"_s.arg(n++));
    writeAll(file_, "[Search]\nHistory=" + c.history() + "\n[Settings]\nProxy=h\n");
    store_.reset();
    ASSERT_TRUE(resetPeakMemory());
    const long before = peakMemoryKiB();
    const Loaded loaded = load();
    const long grown = peakMemoryKiB() - before;
    EXPECT_LT(grown, 1024 * 1024) << "KiB";
    std::cout << c.what << ": " << QFileInfo(file_).size() << " bytes loaded with " << grown / 1024
              << " kMiB more peak memory\n";
    EXPECT_EQ(loaded.proxy.host, u"h"_s);
    ASSERT_EQ(loaded.items.size(), static_cast<qsizetype>(kLoadedHistoryLimit));
    for (int i : {0, 1, static_cast<int>(kLoadedHistoryLimit) - 1})
      EXPECT_EQ(loaded.items[i], c.item(i)) << i;

    save(loaded);
    EXPECT_EQ(readAll(file_), cleanFile(loaded));
    QDir(base_.filePath(name_)).removeRecursively();
  }
}

// A save killed between linking its new file under a temporary name and the
// rename over the store leaves that file; the next start removes it, and only
// such files.
TEST_F(FaultsTest, OpeningRemovesWhatSavesCutShortLeft) {
  writeAll(file_, kIntactFile);
  const QString dir = QFileInfo(file_).absolutePath();
  const QStringList unfinished{u"Sonarix.conf.JeshWq"_s, u"Sonarix.conf.Ab3dE9"_s};
  const QStringList others{u"Sonarix.conf.bak"_s,    u"Sonarix.conf.lock"_s,
                           u"Sonarix.conf.JeshW"_s,  u"Sonarix.conf.JeshWqx"_s,
                           u"Sonarix.conf.Jes-Wq"_s, u"Sonarix.confAJeshWq"_s,
                           u"Quillon.conf.JeshWq"_s};
  for (const QString& name : unfinished + others) writeAll(dir + u'/' + name, kIntactFile);
  ASSERT_TRUE(QDir(dir).mkdir(u"Sonarix.conf.DirAbc"_s));
  ASSERT_TRUE(QFile::link(file_, dir + u"/Sonarix.conf.LinkAb"_s));

  EXPECT_EQ(load(), kIntact);
  QStringList left =
      QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
  QStringList expected =
      others + QStringList{u"Sonarix.conf"_s, u"Sonarix.conf.DirAbc"_s, u"Sonarix.conf.LinkAb"_s};
  left.sort();
  expected.sort();
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace sonarix
