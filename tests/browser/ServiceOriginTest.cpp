// The results window's way to the search service, in the test's own process:
// the service's access key goes with the requests to its origin and with no
// others, and with a Unix socket the service's pages, pictures, audio and chord
// sheets come through that socket.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <memory>
#include <string>
#include <vector>

#include "BrowserPage.h"
#include "BrowserWindow.h"
#include "BrowserWindowTest.h"
#include "ServiceOrigin.h"
#include "support/LoopbackServer.h"
#include "support/MediaSite.h"

namespace sonarix {
namespace {

using test::LoopbackServer;
using test::ScriptedAnswer;

using test::kLoadTimeoutMs;
const QByteArray kKey = "3f9a0c6d1e7b4a2f8c5d0e9b7a6f1c3d";

QString fromStd(const std::string& text) {
  return QString::fromStdString(text);
}

class ServiceOriginTest : public test::BrowserWindowTest {
 protected:
  QString writePage(const QString& html) {
    return writeFile(QStringLiteral("temp.html"), html.toUtf8());
  }

  bool navigate(const QString& path) { return navigateAndWait(path); }

  // Waits until the page's title is title.
  bool waitForTitle(const QString& title) {
    return QTest::qWaitFor([&] { return window_.page().title() == title; }, kLoadTimeoutMs);
  }

  // Runs script in the page and waits until its title (of the page it leads to) is title.
  bool titleAfter(const QString& script, const QString& title) {
    window_.page().runJavaScript(script);
    return waitForTitle(title);
  }

  std::string title() const { return window_.page().title().toStdString(); }
};

// A page whose picture, audio and script's fetch come from each of the two
// servers, with links to both; its title says once everything has settled.
QString twoSitesPage(const LoopbackServer& service, const LoopbackServer& other) {
  return QStringLiteral(
             "<html><head><title>loading</title></head><body>"
             "<img id=\"a\" src=\"SERVICE/img.gif\"><img id=\"b\" src=\"OTHER/img.gif\">"
             "<audio id=\"sa\" preload=\"auto\" src=\"SERVICE/song.mp3\"></audio>"
             "<audio id=\"sb\" preload=\"auto\" src=\"OTHER/song.mp3\"></audio>"
             "<a id=\"next\" href=\"SERVICE/next\">next</a>"
             "<script>"
             "const settled = (id, event) => new Promise(done => {"
             "  const e = document.getElementById(id);"
             "  e.addEventListener(event, done); e.addEventListener('error', done);"
             "});"
             "Promise.all([settled('a', 'load'), settled('b', 'load'),"
             "             settled('sa', 'loadedmetadata'), settled('sb', 'loadedmetadata'),"
             "             fetch('SERVICE/fetched', {mode: 'no-cors'}).catch(() => {}),"
             "             fetch('OTHER/fetched', {mode: 'no-cors'}).catch(() => {}),"
             "             fetch('SERVICE/moved', {mode: 'no-cors'}).catch(() => {})])"
             "  .then(() => { document.title = 'settled'; });"
             "</script></body></html>")
      .replace(QStringLiteral("SERVICE"), fromStd(service.url("")))
      .replace(QStringLiteral("OTHER"), fromStd(other.url("")));
}

TEST_F(ServiceOriginTest, TheKeyGoesToTheServicesOriginAndToNoOther) {
  LoopbackServer service;
  LoopbackServer other;
  test::serveMediaSite(service);
  test::serveMediaSite(other);
  // A redirection from the service to the other site must not take the key along.
  service.answer("/moved", ScriptedAnswer::redirect(302, other.url("/landed")));
  window_.setService(fromStd(service.url("")), kKey, QString());

  ASSERT_TRUE(navigate(writePage(twoSitesPage(service, other))));
  ASSERT_TRUE(waitForTitle(QStringLiteral("settled"))) << title();
  window_.page().runJavaScript(QStringLiteral("document.getElementById('next').click()"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.received("/next"); }, kLoadTimeoutMs));

  for (const char* path : {"/img.gif", "/song.mp3", "/fetched", "/moved", "/next"})
    EXPECT_TRUE(service.received(path)) << path;
  for (const char* path : {"/img.gif", "/song.mp3", "/fetched", "/landed"})
    EXPECT_TRUE(other.received(path)) << path;
  for (const auto& request : service.requests())
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kKey.toStdString()) << request.line;
  for (const auto& request : other.requests())
    EXPECT_EQ(request.raw.find("Authorization"), std::string::npos) << request.raw;

  // Without a service, no request carries a key.
  window_.setService(QString(), kKey, QString());
  service.clearRequests();
  ASSERT_TRUE(navigate(writePage(twoSitesPage(service, other))));
  ASSERT_TRUE(waitForTitle(QStringLiteral("settled"))) << title();
  ASSERT_FALSE(service.requests().empty());
  for (const auto& request : service.requests())
    EXPECT_EQ(request.raw.find("Authorization"), std::string::npos) << request.raw;
}

TEST_F(ServiceOriginTest, WithASocketThePagesPicturesAudioAndChordSheetsComeThroughIt) {
  const QString socketPath = dir_.filePath(QStringLiteral("search.sock"));
  LoopbackServer service(LoopbackServer::UnixSocket{socketPath.toStdString()});
  LoopbackServer other;
  test::serveMediaSite(service);
  test::serveMediaSite(other);
  // A chord sheet in Russian with a link to its song's audio, one of the
  // service's own relative links, and a script of the service's that names it.
  service.answer("/sheet.js", ScriptedAnswer::content("text/javascript; charset=utf-8",
                                                      "document.title = 'Аккорды';"));
  service.answer("/chords/7", ScriptedAnswer::content(
                                  "text/html; charset=utf-8",
                                  "<title>sheet</title><p id=\"text\">Am Dm E</p>"
                                  "<script src=\"http://localhost:8053/sheet.js\"></script>"
                                  "<a id=\"song\" href=\"http://localhost:8053/song.mp3\">mp3</a>"
                                  "<a id=\"home\" href=\"/\">home</a>"));
  service.answer("/old", ScriptedAnswer::redirect(302, "/chords/7"));
  service.answer("/away", ScriptedAnswer::redirect(302, other.url("/landed")));
  window_.setService(QStringLiteral("http://localhost:8053"), kKey, socketPath);
  // The media element starts without a click of the user's.
  window_.page().settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  window_.show();

  const QString page = writePage(QStringLiteral(
      "<html><head><title>loading</title></head><body>"
      "<img id=\"pic\" src=\"http://localhost:8053/img.gif\">"
      "<audio id=\"player\" src=\"http://localhost:8053/song.mp3\"></audio>"
      "<a id=\"chords\" href=\"http://localhost:8053/chords/7\">chords</a>"
      "<a id=\"old\" href=\"http://localhost:8053/old\">old</a>"
      "<a id=\"away\" href=\"http://localhost:8053/away\">away</a>"
      "<script>"
      "const pic = document.getElementById('pic'), player = document.getElementById('player');"
      "const loaded = new Promise(done => { if (pic.complete) done(); pic.onload = pic.onerror = "
      "done; });"
      "const playing = new Promise(done => { player.onplaying = () => done('playing');"
      "                                      player.onerror = () => done('error'); });"
      "player.play().catch(e => { document.title = 'refused: ' + e.name; });"
      "Promise.all([loaded, playing]).then(([_, played]) => {"
      "  document.title = 'ready:' + pic.naturalWidth + ':' + played; });"
      "</script></body></html>"));
  ASSERT_TRUE(navigate(page));
  EXPECT_TRUE(waitForTitle(QStringLiteral("ready:1:playing"))) << title();

  // A chord sheet opens from its link, its text as the service wrote it.
  window_.page().runJavaScript(QStringLiteral("document.getElementById('chords').click()"));
  EXPECT_TRUE(waitForTitle(QStringLiteral("Аккорды"))) << title();
  EXPECT_EQ(window_.page().url(),
            QUrl(QStringLiteral("sonarix-service://localhost:8053/chords/7")));
  // Its link to the song opens the engine's player, which plays it.
  window_.page().runJavaScript(QStringLiteral("document.getElementById('song').click()"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window_.page().url().path() == QStringLiteral("/song.mp3"); }, kLoadTimeoutMs));
  EXPECT_TRUE(titleAfter(
      QStringLiteral("const media = document.querySelector('video, audio');"
                     "const told = () => { document.title = 'player:' + (media.duration > 0); };"
                     "if (!media.paused && media.readyState > 2) told();"
                     "else media.onplaying = told;"),
      QStringLiteral("player:true")))
      << title();
  // A relative link of a relayed page stays on the service.
  ASSERT_TRUE(navigate(page));
  window_.page().runJavaScript(QStringLiteral("document.getElementById('chords').click()"));
  ASSERT_TRUE(waitForTitle(QStringLiteral("Аккорды")));
  EXPECT_TRUE(
      titleAfter(QStringLiteral("document.getElementById('home').click()"), QStringLiteral("/")))
      << title();

  // A redirection within the service is followed through the socket; one to
  // another origin leads there without the key.
  ASSERT_TRUE(navigate(page));
  EXPECT_TRUE(titleAfter(QStringLiteral("document.getElementById('old').click()"),
                         QStringLiteral("Аккорды")))
      << title();
  ASSERT_TRUE(navigate(page));
  EXPECT_TRUE(titleAfter(QStringLiteral("document.getElementById('away').click()"),
                         QStringLiteral("/landed")))
      << title();

  for (const char* path : {"/img.gif", "/song.mp3", "/chords/7", "/sheet.js", "/", "/old", "/away"})
    EXPECT_TRUE(service.received(path)) << path;
  for (const auto& request : service.requests()) {
    EXPECT_EQ(request.header("Host"), "localhost:8053") << request.line;
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kKey.toStdString()) << request.line;
    EXPECT_TRUE(request.line.starts_with("GET /") && request.line.ends_with(" HTTP/1.0"))
        << request.line;
  }
  ASSERT_EQ(other.requestCount(), 1u);
  EXPECT_EQ(other.requests()[0].path(), "/landed");
  EXPECT_EQ(other.requests()[0].raw.find("Authorization"), std::string::npos);
}

// A service whose socket is gone, or whose answer is cut, no HTTP or a
// redirection off the web, fails the page's request: the page tells it as any
// failed load.
TEST_F(ServiceOriginTest, ARelayThatCannotAnswerFailsTheRequest) {
  const QString socketPath = dir_.filePath(QStringLiteral("search.sock"));
  auto service =
      std::make_unique<LoopbackServer>(LoopbackServer::UnixSocket{socketPath.toStdString()});
  service->answer("/cut.gif", ScriptedAnswer::resetMidBody("GIF89a", 1000));
  service->answer("/file.gif", ScriptedAnswer::redirect(302, "file:///etc/hostname"));
  service->answer("/raw", ScriptedAnswer::raw("no http at all"));
  service->answer("/missing", ScriptedAnswer::status(404));
  window_.setService(QStringLiteral("http://localhost:8053"), QByteArray(), socketPath);
  const QString page = writePage(QStringLiteral(
      "<html><head><title>loading</title></head><body><script>"
      "const tried = path => new Promise(done => {"
      "  const img = document.createElement('img');"
      "  img.onload = () => done(path + ' loaded'); img.onerror = () => done(path + ' failed');"
      "  img.src = 'http://localhost:8053' + path; });"
      "Promise.all(['/raw', '/missing', '/cut.gif', '/file.gif'].map(tried))"
      "  .then(r => { document.title = r.join(', '); });"
      "</script></body></html>"));
  ASSERT_TRUE(navigate(page));
  EXPECT_TRUE(waitForTitle(
      QStringLiteral("/raw failed, /missing failed, /cut.gif failed, /file.gif failed")))
      << title();

  service.reset();  // the socket goes with it
  QSignalSpy finished(&window_.page(), &QWebEnginePage::loadFinished);
  window_.page().load(QUrl(QStringLiteral("http://localhost:8053/chords/1")));
  ASSERT_TRUE(finished.wait(kLoadTimeoutMs));
  EXPECT_FALSE(finished.first().first().toBool()) << "a page came from a service that is gone";
}

}  // namespace
}  // namespace sonarix
