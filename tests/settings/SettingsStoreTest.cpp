#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "OptionsDialog.h"
#include "ProxySettings.h"
#include "ProxySetup.h"
#include "ServiceSettings.h"
#include "SettingsError.h"
#include "SettingsFiles.h"
#include "SettingsStore.h"
#include "StoredSettings.h"
#include "StoredValues.h"
#include "support/FileModes.h"
#include "support/FileSizeLimit.h"
#include "support/Immutable.h"
#include "support/MessageBoxCatcher.h"
#include "support/QtPrinters.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::errorOf;
using test::readAll;
using test::writeAll;

// Returns what QSettings makes of a file's bytes, read from a path it has never
// seen (QSettings keeps what it read of a file for as long as size and time
// match).
QVariant readBack(const QByteArray& content, const QString& key) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("copy.conf"));
  writeAll(path, content);
  return QSettings(path, QSettings::IniFormat).value(key);
}

QString keyOf(const StoredValue& value) {
  return value.section.toString() + u'/' + value.name.toString();
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base_.isValid());
    // Every test has a configuration directory of its own.
    test::useConfigHome(base_.path());
  }

  QString dir() const { return base_.path() + QStringLiteral("/Quillon"); }
  QString file() const { return dir() + QStringLiteral("/Sonarix.conf"); }

  void load() { readStoredSettings(store_, history_, proxy_, service_); }
  void save(const ProxySettings& proxy, const ServiceSettings& service = {}) {
    writeStoredSettings(*store_, history_, proxy, service);
  }

  QStringList items() const { return history_; }
  void setItems(const QStringList& items) { history_ = items; }

  QTemporaryDir base_;
  std::unique_ptr<SettingsStore> store_;
  QStringList history_;
  ProxySettings proxy_;
  ServiceSettings service_;
};

TEST_F(StoreTest, FirstRunStartsEmptyAndLeavesAnEmptyStore) {
  proxy_ = {QStringLiteral("stale"), QStringLiteral("1"), true};
  history_.append(QStringLiteral("stale"));
  ASSERT_FALSE(QFileInfo::exists(file()));

  load();

  EXPECT_EQ(items(), QStringList());
  EXPECT_EQ(proxy_.host, QString());
  EXPECT_EQ(proxy_.port, QString());
  EXPECT_FALSE(proxy_.enabled);
  EXPECT_EQ(service_.address, u"localhost:8053"_s) << "the service built in";
  EXPECT_EQ(service_.key, QString());
  EXPECT_EQ(store_->location(), file());
  EXPECT_TRUE(QFileInfo(file()).isFile());
  EXPECT_EQ(readAll(file()), QByteArray()) << "the store exists, without sections";
  // It holds the access key: the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(dir()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Whatever the umask, every folder the store makes (the configuration
// directory too, when missing) and its file are the user's alone, at the first
// start as at a save that finds them gone.
TEST_F(StoreTest, FoldersAndFileTheStoreMakesAreTheUsersAlone) {
  const test::Umask umask(022);
  const QString home = base_.path() + QStringLiteral("/config");
  test::useConfigHome(home);
  const QString folder = home + QStringLiteral("/Quillon");
  const QString store = folder + QStringLiteral("/Sonarix.conf");
  const auto modeOf = [](const QString& path) {
    return test::modeOf(QFileInfo(path).filesystemFilePath());
  };
  load();
  EXPECT_EQ(modeOf(home), 0700u);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(store), 0600u);

  ASSERT_TRUE(QDir(folder).removeRecursively());
  setItems({QStringLiteral("Калинка")});
  save({});
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(store), 0600u);
  EXPECT_TRUE(readAll(store).contains("History="));
}

// The service's address and key come back as saved, whatever they hold (the
// address is checked only when it is used).
TEST_F(StoreTest, ServiceAddressAndKeyRoundTrip) {
  const ServiceSettings cases[] = {
      {u"kitchen.local:8053"_s,
       u"0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0"_s},
      {u"[fd00::5]:8053"_s, QString()},
      {u"192.168.1.20"_s, u"a, b"_s},
      {u"not an address"_s, u"@Invalid()"_s},
      {QString(), u" key "_s},
      {u"сервер:80"_s, u"ключ"_s},
  };
  load();
  for (const ServiceSettings& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    setItems({u"q"_s});
    save({u"h"_s, u"1"_s, true}, c);
    load();
    EXPECT_EQ(service_.address, c.address);
    EXPECT_EQ(service_.key, c.key);
    EXPECT_EQ(proxy_.host, u"h"_s);
    EXPECT_EQ(items(), QStringList{u"q"_s});
  }
}

TEST_F(StoreTest, HistoryLoadsLineByLine) {
  struct Case {
    const char* stored;  // A .conf file holds the value so.
    QStringList items;
  };
  const Case cases[] = {
      {R"(a\r\n\r\nb\r\n)", {u"a"_s, u""_s, u"b"_s}},
      {R"(a\nb)", {u"a"_s, u"b"_s}},
      {R"(a\rb\r\nc\n)", {u"a"_s, u"b"_s, u"c"_s}},
      {R"(\r\n)", {u""_s}},
      {R"(\n\n)", {u""_s, u""_s}},
      {"", {}},
      {R"(dup\r\ndup\r\n)", {u"dup"_s, u"dup"_s}},
      {R"("  spaced  \r\n")", {u"  spaced  "_s}},
      {"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE\\r\\n", {QStringLiteral("Кино")}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    test::useConfigHome(base_.filePath(QString::number(n++)));
    const QString file =
        base_.filePath(QString::number(n - 1)) + QStringLiteral("/Quillon/Sonarix.conf");
    writeAll(file, QByteArray("[Search]\nHistory=") + c.stored + '\n');
    history_.clear();
    load();
    EXPECT_EQ(items(), c.items);
  }
}

TEST_F(StoreTest, FortyStoredLinesLoadAsFortyItems) {
  QByteArray stored = "[Search]\nHistory=";
  QStringList expected;
  for (int i = 1; i <= 40; ++i) {
    stored += "query " + QByteArray::number(i) + "\\r\\n";
    expected.append(QStringLiteral("query %1").arg(i));
  }
  writeAll(file(), stored + '\n');
  load();
  EXPECT_EQ(items(), expected);
}

TEST_F(StoreTest, LoadingReplacesTheList) {
  writeAll(file(), "[Search]\nHistory=x\\r\\ny\\r\\n\n");
  history_ = {QStringLiteral("old1"), QStringLiteral("old2")};
  load();
  EXPECT_EQ(items(), (QStringList{u"x"_s, u"y"_s}));
}

TEST_F(StoreTest, HistoryIsWrittenWithCrLfAfterEveryItem) {
  load();
  setItems({QStringLiteral("abc"), QStringLiteral("de")});
  save({});
  const QByteArray written = readAll(file());
  EXPECT_TRUE(written.contains("\nHistory=abc\\r\\nde\\r\\n\n")) << written.toStdString();
  EXPECT_EQ(readBack(written, keyOf(kHistoryValue)), QVariant(QStringLiteral("abc\r\nde\r\n")));
}

TEST_F(StoreTest, HistoryWithoutFinalBreakIsSavedBackWithCrLf) {
  writeAll(file(), "[Search]\nHistory=a\\nb\n");
  load();
  save({});
  EXPECT_EQ(readBack(readAll(file()), keyOf(kHistoryValue)),
            QVariant(QStringLiteral("a\r\nb\r\n")));
}

TEST_F(StoreTest, EmptyListIsStoredAsAnEmptyValue) {
  load();
  save({});
  const QByteArray written = readAll(file());
  EXPECT_TRUE(written.startsWith("[Search]\nHistory=\n")) << written.toStdString();
  QTemporaryDir dir;
  writeAll(dir.filePath(QStringLiteral("c.conf")), written);
  QSettings back(dir.filePath(QStringLiteral("c.conf")), QSettings::IniFormat);
  EXPECT_TRUE(back.contains(keyOf(kHistoryValue))) << "present, not missing";
  EXPECT_EQ(back.value(keyOf(kHistoryValue)), QVariant(QString()));
}

TEST_F(StoreTest, ProxyFlagIsOnOnlyForExactlyTrue) {
  struct Case {
    const char* line;  // A null pointer stands for no such value.
    bool enabled;
  };
  const Case cases[] = {
      {"ProxyEnable=True", true},  {"ProxyEnable=true", false},
      {"ProxyEnable=TRUE", false}, {"ProxyEnable=\"True \"", false},
      {"ProxyEnable=1", false},    {"ProxyEnable=False", false},
      {"ProxyEnable=", false},     {nullptr, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "(missing)");
    const QString base = base_.filePath(QStringLiteral("flag%1").arg(n++));
    test::useConfigHome(base);
    writeAll(base + QStringLiteral("/Quillon/Sonarix.conf"),
             QByteArray("[Settings]\nProxy=host\n") + (c.line ? c.line : "") + '\n');
    load();
    EXPECT_EQ(proxy_.enabled, c.enabled);
    EXPECT_EQ(proxy_.host, QStringLiteral("host"));
  }
}

TEST_F(StoreTest, PortIsLoadedAsTypedWithoutAnyCheck) {
  writeAll(file(), "[Settings]\nProxy=proxy.local\nProxyPort=abc\nProxyEnable=False\n");
  load();
  EXPECT_EQ(proxy_.host, QStringLiteral("proxy.local"));
  EXPECT_EQ(proxy_.port, QStringLiteral("abc"));
  EXPECT_FALSE(proxy_.enabled);
}

TEST_F(StoreTest, ValueThatIsNotTextFailsAndSkipsTheReadsAfterIt) {
  struct Case {
    const char* what;
    QByteArray file;
    std::string error;
    QStringList items;
    ProxySettings proxy;
    ServiceSettings service = {};
  };
  const QByteArray history = "[Search]\nHistory=q\\r\\n\n";
  const Case cases[] = {
      {"a list as History",
       "[Search]\nHistory=a, b\n[Settings]\nProxy=h\n",
       "Invalid data type for 'History'",
       {},
       {}},
      {"a number as ProxyPort",
       history +
           "[Settings]\nProxy=h\nProxyPort=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\f)\nProxyEnable=True\n",
       "Invalid data type for 'ProxyPort'",
       {u"q"_s},
       {QStringLiteral("h"), QString(), false}},
      {"binary data as Proxy",
       history + "[Settings]\nProxy=@ByteArray(h)\nProxyPort=80\n",
       "Invalid data type for 'Proxy'",
       {u"q"_s},
       {}},
      {"an invalid value as ProxyEnable",
       history + "[Settings]\nProxy=h\nProxyPort=80\nProxyEnable=@Invalid()\n",
       "Invalid data type for 'ProxyEnable'",
       {u"q"_s},
       {QStringLiteral("h"), QStringLiteral("80"), false}},
      {"a list of one empty item and more as ProxyPort",
       history + "[Settings]\nProxy=h\nProxyPort=\"\", 1\n",
       "Invalid data type for 'ProxyPort'",
       {u"q"_s},
       {QStringLiteral("h"), QString(), false}},
      {"a list as Address",
       history + "[Settings]\nProxy=h\nProxyPort=80\nProxyEnable=True\n"
                 "[Server]\nAddress=a, b\nKey=k\n",
       "Invalid data type for 'Address'",
       {u"q"_s},
       {QStringLiteral("h"), QStringLiteral("80"), true}},
      {"a number as Key",
       history + "[Server]\nAddress=kitchen.local\nKey=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\f)\n",
       "Invalid data type for 'Key'",
       {u"q"_s},
       {},
       {QStringLiteral("kitchen.local"), QString()}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString base = base_.filePath(QStringLiteral("bad%1").arg(n++));
    test::useConfigHome(base);
    writeAll(base + QStringLiteral("/Quillon/Sonarix.conf"), c.file);
    history_.clear();
    proxy_ = {QStringLiteral("stale"), QStringLiteral("stale"), true};
    service_ = {QStringLiteral("stale"), QStringLiteral("stale")};
    EXPECT_EQ(errorOf([&] { load(); }), c.error);
    EXPECT_NE(store_, nullptr) << "the store stays open for the exit";
    EXPECT_EQ(items(), c.items);
    EXPECT_EQ(proxy_.host, c.proxy.host);
    EXPECT_EQ(proxy_.port, c.proxy.port);
    EXPECT_EQ(proxy_.enabled, c.proxy.enabled);
    EXPECT_EQ(service_.address, c.service.address);
    EXPECT_EQ(service_.key, c.service.key);
  }
}

TEST_F(StoreTest, NextSaveReplacesAValueThatIsNotTextWithText) {
  writeAll(file(), "[Settings]\nProxyPort=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\f)\n");
  EXPECT_NE(errorOf([&] { load(); }), "");
  save({QString(), QStringLiteral("12"), false});
  EXPECT_EQ(readBack(readAll(file()), keyOf(kProxyPortValue)), QVariant(QStringLiteral("12")));
}

TEST_F(StoreTest, TextIsReadUpToANulCharacter) {
  writeAll(file(), "[Settings]\nProxy=ab\\0cd\n");
  load();
  EXPECT_EQ(proxy_.host, QStringLiteral("ab"));
}

TEST_F(StoreTest, OnlyTheUsersOwnStoreIsRead) {
  // QSettings would otherwise fall back on the organisation's file.
  writeAll(base_.filePath(QStringLiteral("Quillon.conf")),
           "[Settings]\nProxy=organisation\nProxyEnable=True\n");
  load();
  EXPECT_EQ(proxy_.host, QString());
  EXPECT_FALSE(proxy_.enabled);
}

TEST_F(StoreTest, SavedTextsComeBackExactlyAsText) {
  const QString texts[] = {
      QStringLiteral("True"),
      QStringLiteral("False"),
      QStringLiteral("12"),
      QStringLiteral("0x10"),
      QStringLiteral("@x"),
      QStringLiteral("@Invalid()"),
      QStringLiteral("@Variant(\\0)"),
      QStringLiteral("@@"),
      QStringLiteral("@"),
      QStringLiteral("a, b"),
      QStringLiteral(","),
      QStringLiteral(" lead"),
      QStringLiteral("trail "),
      QStringLiteral(" "),
      QStringLiteral("semi;colon"),
      QStringLiteral("eq=x"),
      QStringLiteral("\"q\""),
      QStringLiteral("back\\slash"),
      QStringLiteral("\\x41"),
      QStringLiteral("tab\tx"),
      QStringLiteral("\x01"
                     "2"),
      QStringLiteral("a\x7f"
                     "b"),
      QStringLiteral("\x1b"
                     "F"),
      QStringLiteral("Привет, мир"),
      QStringLiteral("a\r\nb\r\n"),
      QStringLiteral("#hash"),
      QStringLiteral("[Settings]"),
      QStringLiteral("x\ny"),
      QString(),
      QStringLiteral("\U0001F3B5 note"),
  };
  load();
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    save({text, text, false});
    const QByteArray written = readAll(file());
    for (const StoredValue& value : {kProxyValue, kProxyPortValue}) {
      const QVariant back = readBack(written, keyOf(value));
      EXPECT_EQ(back.typeId(), QMetaType::QString) << written.toStdString();
      EXPECT_EQ(back.toString(), text) << written.toStdString();
    }
  }
}

TEST_F(StoreTest, PlainValuesAreWrittenPlain) {
  load();
  setItems({QStringLiteral("Кино")});
  save({QStringLiteral("proxy.local"), QStringLiteral("3128"), true},
       {QStringLiteral("kitchen.local:8053"), QStringLiteral("0123abcd")});
  EXPECT_EQ(readAll(file()),
            "[Search]\nHistory=\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE\\r\\n\n"
            "\n[Settings]\nProxy=proxy.local\nProxyPort=3128\nProxyEnable=True\n"
            "\n[Server]\nAddress=kitchen.local:8053\nKey=0123abcd\n");
}

TEST_F(StoreTest, ValuesNotWrittenKeepTheirStoredText) {
  writeAll(file(),
           "[Search]\nHistory=q\\r\\n\n[Settings]\nProxy=h\nProxyPort=80\nProxyEnable=True\n");
  load();
  const std::array texts{StoredText{kProxyValue, QStringLiteral("other")}};
  store_->writeStrings(texts);
  SettingsStore fresh;
  EXPECT_EQ(fresh.readString(kHistoryValue), QStringLiteral("q\r\n"));
  EXPECT_EQ(fresh.readString(kProxyValue), QStringLiteral("other"));
  EXPECT_EQ(fresh.readString(kProxyPortValue), QStringLiteral("80"));
  EXPECT_EQ(fresh.readString(kProxyEnableValue), QStringLiteral("True"));
}

TEST_F(StoreTest, SaveIntoAnImmutableDirectoryFailsAndKeepsTheOldFile) {
  load();
  setItems({QStringLiteral("old")});
  save({QStringLiteral("old.host"), QStringLiteral("80"), true});
  const QByteArray before = readAll(file());

  test::Immutable frozen(dir());
  if (!frozen.isSet())
    GTEST_SKIP() << "the file system or the process cannot set the immutable attribute";
  setItems({QStringLiteral("new")});
  EXPECT_EQ(errorOf([&] {
              save({QStringLiteral("new.host"), QStringLiteral("3128"), false});
            }),
            "Failed to set data for 'History'");
  EXPECT_EQ(readAll(file()), before);

  frozen.lift();
  ASSERT_FALSE(frozen.isSet());
  EXPECT_EQ(errorOf([&] {
              save({QStringLiteral("new.host"), QStringLiteral("3128"), false});
            }),
            "");
  SettingsStore fresh;
  EXPECT_EQ(fresh.readString(kHistoryValue), QStringLiteral("new\r\n"));
  EXPECT_EQ(fresh.readString(kProxyEnableValue), QStringLiteral("False"));
}

TEST_F(StoreTest, SaveOnAFullDiskFailsAndLeavesThePreviousFileWhole) {
  load();
  setItems({QStringLiteral("old")});
  save({QStringLiteral("old.host"), QStringLiteral("80"), true});
  const QByteArray before = readAll(file());

  QStringList many;
  for (int i = 0; i < 40; ++i) many.append(QString(100, QLatin1Char('a' + i % 26)));
  setItems(many);
  {
    test::FileSizeLimit full(1024);
    ASSERT_TRUE(full.isSet());
    EXPECT_EQ(errorOf([&] {
                save({QStringLiteral("new.host"), QStringLiteral("3128"), false});
              }),
              "Failed to set data for 'History'");
  }
  EXPECT_EQ(readAll(file()), before);
  EXPECT_EQ(QDir(dir()).entryList(QDir::Files | QDir::Hidden), QStringList{u"Sonarix.conf"_s})
      << "no partial file left behind";

  EXPECT_EQ(errorOf([&] {
              save({QStringLiteral("new.host"), QStringLiteral("3128"), false});
            }),
            "");
  SettingsStore fresh;
  EXPECT_EQ(fresh.readString(kProxyValue), QStringLiteral("new.host"));
  EXPECT_EQ(fresh.readString(kHistoryValue).size(), 40 * 102);
}

TEST_F(StoreTest, StoreBelowARegularFileReadsDefaultsAndCannotBeSaved) {
  writeAll(base_.filePath(QStringLiteral("plain")), "not a directory");
  test::useConfigHome(base_.filePath(QStringLiteral("plain")));
  proxy_ = {QStringLiteral("stale"), QString(), true};
  EXPECT_EQ(errorOf([&] { load(); }), "") << "an unusable store is not reported at start-up";
  EXPECT_EQ(items(), QStringList());
  EXPECT_FALSE(proxy_.enabled);
  EXPECT_EQ(errorOf([&] { save({}); }), "Failed to set data for 'History'");
  EXPECT_EQ(readAll(base_.filePath(QStringLiteral("plain"))), "not a directory");
}

TEST_F(StoreTest, DirectoryInPlaceOfTheFileReadsDefaultsAndCannotBeSaved) {
  ASSERT_TRUE(QDir().mkpath(file()));
  EXPECT_EQ(errorOf([&] { load(); }), "");
  EXPECT_EQ(proxy_.host, QString());
  EXPECT_EQ(errorOf([&] { save({}); }), "Failed to set data for 'History'");
  EXPECT_TRUE(QFileInfo(file()).isDir());
}

// A FIFO would hold start-up in its opening until some writer came, and a
// device such as /dev/zero would never end, so neither is opened. The store
// reads its defaults at once and a save fails, leaving the thing where it was.
TEST_F(StoreTest, StoreThatIsNotAFileReadsDefaultsAtOnceAndCannotBeSaved) {
  struct Case {
    const char* what;
    std::function<bool(const QString&)> make;  // This makes the thing at the path.
    std::function<bool(const QString&)> stillThere;
  };
  const auto isFifo = [](const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
  };
  const auto isSocket = [](const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
  };
  const auto linksTo = [](const char* target) {
    return [target](const QString& path) {
      return QFileInfo(path).symLinkTarget() == QString::fromLatin1(target);
    };
  };
  std::vector<int> sockets;
  const Case cases[] = {
      {"a FIFO",
       [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
       isFifo},
      {"a socket",
       [&](const QString& path) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const QByteArray name = QFile::encodeName(path);
         if (fd < 0 || name.size() >= qsizetype(sizeof address.sun_path)) return false;
         sockets.push_back(fd);
         std::copy(name.begin(), name.end(), address.sun_path);
         return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd, 1) == 0;
       },
       isSocket},
      {"a link to /dev/zero", [](const QString& path) { return QFile::link(u"/dev/zero"_s, path); },
       linksTo("/dev/zero")},
      {"a link to /dev/null", [](const QString& path) { return QFile::link(u"/dev/null"_s, path); },
       linksTo("/dev/null")},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name is short, since a socket's path must fit in 108 bytes.
    const QString base = base_.filePath(u"n%1"_s.arg(n++));
    test::useConfigHome(base);
    const QString file = base + u"/Quillon/Sonarix.conf"_s;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    ASSERT_TRUE(c.make(file));
    history_.clear();
    proxy_ = {u"stale"_s, u"stale"_s, true};

    EXPECT_EQ(errorOf([&] { load(); }), "") << "an unreadable store is not reported at start-up";
    EXPECT_EQ(items(), QStringList());
    EXPECT_EQ(proxy_.host, QString());
    EXPECT_FALSE(proxy_.enabled);
    EXPECT_EQ(store_->location(), file);

    setItems({u"q"_s});
    EXPECT_EQ(errorOf([&] { save({u"h"_s, u"1"_s, true}); }), "Failed to set data for 'History'");
    EXPECT_EQ(errorOf([&] {
                save({u"h"_s, u"1"_s, true});
              }),
              "Failed to set data for 'History'")
        << "and so it stays";
    EXPECT_TRUE(c.stillThere(file));
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{u"Sonarix.conf"_s})
        << "nothing left beside it";
  }
  for (int fd : sockets) ::close(fd);
}

// A save replaces the file by a new one with the old one's permission bits.
TEST_F(StoreTest, SaveKeepsThePermissionBits) {
  const bool root = ::geteuid() == 0;
  for (const ::mode_t mode : {0600, 0640, 0604, 0660, 0644, 0400, 0444}) {
    const bool writable = root || (mode & 0200) != 0;
    SCOPED_TRACE(mode);
    writeAll(file(), "[Settings]\nProxy=old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), mode), 0);
    load();
    setItems({u"q"_s});
    EXPECT_EQ(errorOf([&] {
                save({u"new"_s, u"1"_s, false});
              }),
              writable ? "" : "Failed to set data for 'History'");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(SettingsStore().readString(kProxyValue), writable ? u"new"_s : u"old"_s);
    ASSERT_TRUE(QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(QFile::remove(file()));
  }
}

// A store file linked into place (as dotfile managers do) stays a link: the
// save replaces the link's target, in the target's folder, with its
// permission bits, and a link that dangles is not replaced either.
TEST_F(StoreTest, SaveThroughALinkReplacesItsTarget) {
  struct Case {
    const char* what;
    QString target;     // The save finally writes this file, below base_.
    QStringList links;  // Pairs give a link's name below base_ and what it holds.
  };
  const Case cases[] = {
      {"an absolute link",
       base_.filePath(u"dots/a/Sonarix.conf"_s),
       {u"Quillon/Sonarix.conf"_s, base_.filePath(u"dots/a/Sonarix.conf"_s)}},
      {"a relative link",
       base_.filePath(u"dots/b/settings.ini"_s),
       {u"Quillon/Sonarix.conf"_s, u"../dots/b/settings.ini"_s}},
      {"a link to a link",
       base_.filePath(u"dots/c/Sonarix.conf"_s),
       {u"Quillon/Sonarix.conf"_s, u"../dots/c/current"_s, u"dots/c/current"_s, u"Sonarix.conf"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(dir()).removeRecursively();
    writeAll(c.target, "[Settings]\nProxy=old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(c.target).constData(), 0640), 0);
    for (qsizetype i = 0; i + 1 < c.links.size(); i += 2) {
      const QString link = base_.filePath(c.links[i]);
      QDir().mkpath(QFileInfo(link).absolutePath());
      ASSERT_EQ(::symlink(QFile::encodeName(c.links[i + 1]).constData(),
                          QFile::encodeName(link).constData()),
                0);
    }
    load();
    EXPECT_EQ(proxy_.host, u"old"_s);
    setItems({u"q"_s});
    EXPECT_EQ(errorOf([&] { save({u"new"_s, u"1"_s, true}); }), "");

    for (qsizetype i = 0; i + 1 < c.links.size(); i += 2)
      EXPECT_EQ(QFileInfo(base_.filePath(c.links[i])).isSymLink(), true)
          << c.links[i].toStdString();
    EXPECT_EQ(QFileInfo(file()).canonicalFilePath(), c.target);
    EXPECT_EQ(QSettings(c.target, QSettings::IniFormat).value(keyOf(kProxyValue)), u"new"_s);
    EXPECT_EQ(SettingsStore().readString(kProxyValue), u"new"_s);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(c.target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(QFileInfo(c.target).absolutePath())
                  .entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks),
              QStringList{QFileInfo(c.target).fileName()})
        << "no temporary file left beside the target";
    QDir(base_.filePath(u"dots"_s)).removeRecursively();
  }

  // For a link to nothing, the first start does not create its target.
  QDir(dir()).removeRecursively();
  QDir().mkpath(dir());
  ASSERT_TRUE(QFile::link(base_.filePath(u"nowhere/Sonarix.conf"_s), file()));
  load();
  EXPECT_TRUE(QFileInfo(file()).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(base_.filePath(u"nowhere"_s)));
}

// The exit saves the options dialog's controls as they stand, not what was
// loaded and not what the HTTP client holds.
TEST_F(StoreTest, ExitSavesTheOptionsDialogsControls) {
  writeAll(file(),
           "[Search]\nHistory=q\\r\\n\n[Settings]\nProxy=h\nProxyPort=65536\nProxyEnable=True\n");
  load();
  HttpClient http{QString()};  // holds the proxy settings; runs no request
  test::MessageBoxCatcher boxes;
  ASSERT_TRUE(proxy_.enabled);
  EXPECT_FALSE(applyProxy(http, proxy_));
  EXPECT_EQ(boxes.boxes().size(), 1u) << "the stored port is refused at start-up";
  OptionsDialog options(http, proxy_);

  save(options.currentSettings());  // The dialog was never opened.
  SettingsStore unchanged;
  EXPECT_EQ(unchanged.readString(kHistoryValue), u"q\r\n"_s);
  EXPECT_EQ(unchanged.readString(kProxyValue), u"h"_s);
  EXPECT_EQ(unchanged.readString(kProxyPortValue), u"65536"_s);
  EXPECT_EQ(unchanged.readString(kProxyEnableValue), u"True"_s);

  auto* check = options.findChild<QCheckBox*>(u"proxyCheckBox"_s);
  auto* port = options.findChild<QLineEdit*>(u"portEdit"_s);
  ASSERT_NE(check, nullptr);
  ASSERT_NE(port, nullptr);
  port->setText(u"abc"_s);
  check->setChecked(false);
  http.setProxy(u"client"_s);
  save(options.currentSettings());
  SettingsStore cleared;
  EXPECT_EQ(cleared.readString(kProxyEnableValue), u"False"_s);
  EXPECT_EQ(cleared.readString(kProxyValue), u"h"_s) << "the disabled edit's text";
  EXPECT_EQ(cleared.readString(kProxyPortValue), u"abc"_s);
}

TEST_F(StoreTest, PortOfLettersWithTheProxyOffLoadsSilentlyIntoTheDialog) {
  writeAll(file(), "[Settings]\nProxy=h\nProxyPort=abc\nProxyEnable=False\n");
  load();
  HttpClient http{QString()};
  test::MessageBoxCatcher boxes;
  OptionsDialog options(http, proxy_);
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(options.findChild<QLineEdit*>(u"portEdit"_s)->text(), u"abc"_s);
}

}  // namespace
}  // namespace sonarix
