#include "Site.h"

#include "AudioTags.h"
#include "HtmlPage.h"
#include "SearchTerms.h"
#include "SongTone.h"
#include "TextFunctions.h"

namespace sonarix {

namespace {

// These limit the results of a search and the songs a library's home page lists.
constexpr std::size_t kMaxResults = 50;
constexpr std::size_t kMaxListedSongs = 1000;

// The home page introduces the demo catalogue or a library.
constexpr std::string_view kDemoAbout =
    "<h1>Быстрый поиск музыки</h1>\n<p id=\"about\">Sonarix находит песни по названию, по строке "
    "из песни или по исполнителю. Для каждой песни есть короткий звуковой файл и аккорды с "
    "текстом. "
    "Каталог демонстрационный: русские и украинские народные песни и старинные романсы на стихи "
    "поэтов XIX века; их слова и напевы — общественное достояние, исполнители вымышлены, "
    "а звук — простой наигрыш аккордов песни.</p>\n";
constexpr std::string_view kLibraryAbout =
    "<h1>Быстрый поиск музыки</h1>\n<p id=\"about\">Sonarix находит песни вашей музыкальной "
    "библиотеки по названию, по строке из песни или по исполнителю: звуковые файлы с их тегами "
    "и текстами и песенники ChordPro с аккордами.</p>\n";

// Says on the home page and the result pages that the demo catalogue stands in for the user's
// music folder, which holds no songs yet.
constexpr std::string_view kStandInLine =
    "<p class=\"summary\" id=\"stand-in\">В вашей папке музыки пока нет песен: показаны песни "
    "из примера.</p>\n";

constexpr std::string_view kStyleSheet =
    "\n"
    "body{margin:0;background:#f3efe6;color:#2b2622;font:15px/1.5 \"Segoe UI\",Tahoma,"
    "\"DejaVu Sans\",Arial,sans-serif}\n"
    "a{color:#8c2f1b}\n"
    ".site{background:#6e2a1c;color:#f7eee2}\n"
    ".site a{color:#f7eee2}\n"
    ".bar{max-width:900px;margin:0 auto;padding:12px 20px;display:flex;flex-wrap:wrap;"
    "align-items:center;gap:8px 24px}\n"
    ".brand{font-size:22px;font-weight:bold;letter-spacing:.5px;text-decoration:none}\n"
    ".brand small{font-size:13px;font-weight:normal;opacity:.8;margin-left:8px}\n"
    "nav a{margin-right:16px;text-decoration:none}\n"
    "nav a:hover{text-decoration:underline}\n"
    "form.search{display:flex;flex-wrap:wrap;gap:6px;max-width:900px;margin:0 auto;"
    "padding:0 20px 14px}\n"
    "form.search input{flex:1;min-width:200px;padding:5px 8px;border:1px solid #c9b9a3;"
    "border-radius:4px}\n"
    "form.search select,form.search button{padding:5px 8px;border:1px solid #c9b9a3;"
    "border-radius:4px;background:#fff}\n"
    "form.search button{background:#e9a23b;border-color:#c9862a;font-weight:bold;cursor:pointer}\n"
    "main{max-width:860px;margin:20px auto;padding:16px 20px 24px;background:#fff;"
    "border-radius:6px;box-shadow:0 1px 4px rgba(0,0,0,.12)}\n"
    "h1{font-size:22px;margin:4px 0 8px;color:#4d1e14}\n"
    "h2{font-size:18px;margin:20px 0 8px;color:#4d1e14}\n"
    ".summary{color:#5c534b;margin:0 0 14px}\n"
    "table{border-collapse:collapse;width:100%}\n"
    "th,td{padding:6px 8px;border-bottom:1px solid #ece4d6;text-align:left;vertical-align:top}\n"
    "th{background:#f6efe2;font-weight:600;color:#5c3a2c}\n"
    "td.num{color:#9a8f84;width:2em}\n"
    "td.nowrap{white-space:nowrap}\n"
    ".credits{display:block;font-size:13px;color:#7d7268}\n"
    ".excerpt{display:block;font-size:13px;color:#4e463f;margin-top:2px}\n"
    "mark{background:#fde7a9;color:inherit;padding:0 1px}\n"
    ".empty{padding:18px;background:#faf6ee;border:1px dashed #d8c9b2;border-radius:6px}\n"
    "pre.sheet{font:15px/1.35 \"DejaVu Sans Mono\",Consolas,\"Courier New\",monospace;"
    "background:#fbf8f2;padding:12px 14px;border-radius:6px;overflow-x:auto}\n"
    ".chord{color:#b2421f;font-weight:bold}\n"
    "ul.songs{columns:2;padding-left:20px}\n"
    "ul.songs li{break-inside:avoid;margin-bottom:2px}\n"
    "footer.site{font-size:13px}\n"
    "footer.site .bar{display:block;padding:14px 20px;opacity:.9}\n";

std::string_view fieldName(SearchField field) {
  switch (field) {
    case SearchField::Title:
      return "по названию песни";
    case SearchField::Lyrics:
      return "по фразе из песни";
    case SearchField::Singer:
      return "по исполнителю";
  }
  return {};
}

std::string_view listingName(SearchListing listing) {
  switch (listing) {
    case SearchListing::Mp3AndChords:
      return "MP3 и аккорды";
    case SearchListing::Mp3:
      return "MP3";
    case SearchListing::Chords:
      return "аккорды";
  }
  return {};
}

// Counts songs in Russian: "1 песня", "3 песни", "11 песен".
std::string countSongs(std::size_t n) {
  const std::size_t last = n % 10, lastTwo = n % 100;
  std::string_view word = "песен";
  if (last == 1 && lastTwo != 11) {
    word = "песня";
  } else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) {
    word = "песни";
  }
  return std::to_string(n) + " " + std::string(word);
}

std::string kilobytes(std::size_t bytes) {
  return std::to_string((bytes + 1023) / 1024) + " КБ";
}

// Shows the query as the user typed it: a run of spaces (the "+" of the request) as one.
std::string shownQuery(std::string_view words) {
  std::string shown;
  for (char c : words) {
    const bool space = static_cast<unsigned char>(c) <= 0x20;
    if (space && (shown.empty() || shown.back() == ' ')) continue;
    shown += space ? ' ' : c;
  }
  if (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

std::optional<int> songNumber(std::string_view text) {
  const std::optional<int> id = parseNumber<int>(text);
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

std::string chordsPath(int id) {
  return "/chords/" + std::to_string(id);
}

std::string audioPath(int id, std::string_view type) {
  return "/audio/" + std::to_string(id) + "." + std::string(type);
}

class PageBuilder final {
 public:
  explicit PageBuilder(const std::string& baseUrl) : base_(baseUrl) {}

  HtmlPage& page() { return page_; }

  void start(std::string_view title, const SearchRequest* request = nullptr) {
    page_.markup(
        "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"windows-1251\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    page_.text(title);
    page_.markup(" — Sonarix</title>\n<style>");
    page_.markup(kStyleSheet);
    page_.markup("</style>\n</head>\n<body>\n");
    page_.frameStart();
    page_.markup("\n<header class=\"site\">\n<div class=\"bar\"><a class=\"brand\" href=\"");
    link("/");
    page_.markup("\">Sonarix<small>быстрый поиск музыки</small></a>\n<nav><a href=\"");
    link("/");
    page_.markup("\">Главная</a><a href=\"");
    link("/#catalogue");
    page_.markup("\">Каталог</a><a href=\"");
    link("/#about");
    page_.markup("\">О сайте</a></nav></div>\n");
    searchForm(request);
    page_.markup("</header>\n");
    page_.frameEnd();
    page_.markup("\n<main>\n");
  }

  std::string finish(bool library = false) {
    page_.markup("</main>\n");
    page_.frameStart();
    page_.markup(
        library ? "\n<footer class=\"site\"><div class=\"bar\">Sonarix — быстрый поиск музыки. "
                  "Каталог: ваша музыкальная библиотека.</div></footer>\n"
                : "\n<footer class=\"site\"><div class=\"bar\">Sonarix — быстрый поиск музыки в "
                  "сети Internet. "
                  "Демонстрационный каталог: народные песни и старинные романсы, "
                  "слова и напевы которых — общественное достояние.</div></footer>\n");
    page_.frameEnd();
    page_.markup("\n</body>\n</html>\n");
    return page_.take();
  }

  void link(std::string_view path) {
    page_.text(base_);
    page_.text(path);
  }

 private:
  void option(std::string_view value, std::string_view label, bool selected) {
    page_.markup("<option value=\"");
    page_.markup(value);
    page_.markup(selected ? "\" selected>" : "\">");
    page_.markup(label);
    page_.markup("</option>");
  }

  // Writes the site's own form; it sends UTF-8, which the service tells apart from the program's
  // Windows-1251.
  void searchForm(const SearchRequest* request) {
    const SearchField field = request ? request->field : SearchField::Title;
    const SearchListing listing = request ? request->listing : SearchListing::Mp3AndChords;
    page_.markup("<form class=\"search\" method=\"get\" accept-charset=\"utf-8\" action=\"");
    link("/search.php");
    page_.markup("\">\n<select name=\"searchtype\" aria-label=\"Где искать\">");
    option("songname", "по названию", field == SearchField::Title);
    option("words", "по фразе из песни", field == SearchField::Lyrics);
    option("singername", "по исполнителю", field == SearchField::Singer);
    page_.markup("</select>\n<select name=\"searchwhat\" aria-label=\"Что искать\">");
    option("", "MP3 и аккорды", listing == SearchListing::Mp3AndChords);
    option("mp3", "MP3", listing == SearchListing::Mp3);
    option("chords", "аккорды", listing == SearchListing::Chords);
    page_.markup(
        "</select>\n<input type=\"search\" name=\"words\" placeholder=\"Название, строка из песни "
        "или исполнитель\" value=\"");
    if (request && !request->wordsUtf8.empty()) {
      page_.text(shownQuery(request->wordsUtf8));
    } else if (request) {
      page_.text1251(shownQuery(request->words));
    }
    page_.markup("\">\n<button type=\"submit\">Искать</button>\n</form>\n");
  }

  const std::string& base_;
  HtmlPage page_;
};

void writeExcerpt(HtmlPage& page, std::string_view excerpt) {
  page.markup("<span class=\"excerpt\">");
  std::size_t start = 0;
  bool afterBreak = false;  // Verses apart by an empty line still get one " / ".
  for (std::size_t i = 0; i <= excerpt.size(); ++i) {
    const char c = i < excerpt.size() ? excerpt[i] : '\0';
    if (i < excerpt.size() && c != kMatchBegin && c != kMatchEnd && c != '\n') continue;
    const std::string_view text = excerpt.substr(start, i - start);
    if (!text.empty()) afterBreak = false;
    page.text(text);
    if (c == kMatchBegin) page.markup("<mark>");
    if (c == kMatchEnd) page.markup("</mark>");
    if (c == '\n' && !afterBreak) {
      page.markup(" / ");
      afterBreak = true;
    }
    start = i + 1;
  }
  page.markup("</span>");
}

void writeResultsTable(PageBuilder& builder, SearchListing listing,
                       const std::vector<SongMatch>& songs) {
  HtmlPage& page = builder.page();
  const bool mp3 = listing != SearchListing::Chords;
  const bool chords = listing != SearchListing::Mp3;
  page.markup("<table class=\"results\">\n<tr><th>№</th><th>Песня</th><th>Исполнитель</th>");
  if (mp3) page.markup("<th>Длительность</th><th>Размер</th><th>MP3</th>");
  if (chords) page.markup("<th>Тональность</th><th>Аккорды</th>");
  page.markup("</tr>\n");
  std::size_t number = 0;
  for (const SongMatch& song : songs) {
    page.markup("<tr><td class=\"num\">");
    page.markup(std::to_string(++number));
    const bool hasAudio = !song.audioType.empty();
    const std::string audioLink = audioPath(song.id, song.audioType);
    page.markup("</td><td><a href=\"");
    builder.link(mp3 && hasAudio ? audioLink : chordsPath(song.id));
    page.markup("\">");
    page.text(song.title);
    page.markup("</a>");
    if (!song.credits.empty()) {
      page.markup("<span class=\"credits\">");
      page.text(song.credits);
      page.markup("</span>");
    }
    if (!song.excerpt.empty()) writeExcerpt(page, song.excerpt);
    page.markup("</td><td>");
    page.text(song.singer);
    page.markup("</td>");
    if (mp3 && !hasAudio) page.markup("<td>—</td><td>—</td><td>—</td>");
    if (mp3 && hasAudio) {
      page.markup("<td class=\"nowrap\">");
      page.markup(minutesAndSeconds(song.audioSeconds));
      page.markup("</td><td class=\"nowrap\">");
      page.markup(kilobytes(song.audioBytes));
      page.markup("</td><td class=\"nowrap\"><a href=\"");
      builder.link(audioLink);
      page.markup("\">Слушать</a></td>");
    }
    if (chords && !song.hasSheet) page.markup("<td></td><td>—</td>");
    if (chords && song.hasSheet) {
      page.markup("<td>");
      page.text(song.key);
      page.markup("</td><td class=\"nowrap\"><a href=\"");
      builder.link(chordsPath(song.id));
      page.markup("\">Аккорды</a></td>");
    }
    page.markup("</tr>\n");
  }
  page.markup("</table>\n");
}

std::string_view statusTitle(int status) {
  switch (status) {
    case 400:
      return "Неверный запрос";
    case 401:
      return "Нужен ключ доступа";
    case 403:
      return "Доступ запрещён";
    case 404:
      return "Страница не найдена";
    case 405:
      return "Такой запрос не поддерживается";
    case 414:
      return "Слишком длинный запрос";
    case 500:
      return "Ошибка сервера";
    case 503:
      return "Сервер занят";
    default:
      return "Ошибка";
  }
}

}  // namespace

Site::Site(const Catalogue& catalogue, std::string publicHost, const Catalogue* standIn)
    : catalogue_(catalogue), standIn_(standIn), baseUrl_("http://" + std::move(publicHost)) {}

std::string Site::baseOf(std::string_view host) const {
  return host.empty() ? baseUrl_ : "http://" + std::string(host);
}

Reply Site::home(std::string_view host) const {
  const bool standingIn = standingIn_;
  const Catalogue& catalogue = standingIn ? *standIn_ : catalogue_;
  const bool library = catalogue.isLibrary();
  const std::string base = baseOf(host);
  PageBuilder builder(base);
  HtmlPage& page = builder.page();
  builder.start("Быстрый поиск музыки");
  page.markup(library ? kLibraryAbout : kDemoAbout);
  if (standingIn) page.markup(kStandInLine);
  page.markup("<h2 id=\"catalogue\">Каталог: ");
  // The demo catalogue is listed whole; a library, which may hold a million songs, in part.
  const std::size_t total = catalogue.size();
  const std::vector<SongMatch> songs = catalogue.allSongs(library ? kMaxListedSongs : SIZE_MAX);
  page.markup(countSongs(total));
  page.markup("</h2>\n<ul class=\"songs\">\n");
  for (const SongMatch& song : songs) {
    // A song links to its chord sheet, a song of the library without one to its audio.
    page.markup("<li><a href=\"");
    builder.link(song.hasSheet || song.audioType.empty() ? chordsPath(song.id)
                                                         : audioPath(song.id, song.audioType));
    page.markup("\">");
    page.text(song.title);
    page.markup("</a> <span class=\"credits\">");
    page.text(song.singer);
    page.markup("</span></li>\n");
  }
  page.markup("</ul>\n");
  if (total > songs.size())
    page.markup("<p class=\"summary\">Показаны первые " + std::to_string(songs.size()) + ".</p>\n");
  return {200, kPageContentType, builder.finish(library), {}, false, {}};
}

Reply Site::search(std::string_view target, std::string_view host) const {
  const ParsedSearchRequest parsed = parseSearchRequest(target);
  if (!parsed.request) return error(400, parsed.error, host);
  const bool standingIn = standingIn_;
  const Catalogue& catalogue = standingIn ? *standIn_ : catalogue_;
  const SearchRequest& request = *parsed.request;

  const std::vector<std::string> terms =
      request.wordsUtf8.empty() ? searchTerms(request.words) : searchTermsOfUtf8(request.wordsUtf8);
  const std::vector<SongMatch> songs =
      catalogue.search(request.field, terms, kMaxResults, request.listing);
  const std::string shown = shownQuery(request.words);

  const std::string base = baseOf(host);
  PageBuilder builder(base);
  HtmlPage& page = builder.page();
  builder.start("Результаты поиска", &request);
  page.markup("<h1>Результаты поиска</h1>\n<p class=\"summary\">Поиск ");
  page.markup(fieldName(request.field));
  if (!request.wordsUtf8.empty()) {
    page.markup(": «");
    page.text(shownQuery(request.wordsUtf8));
    page.markup("»");
  } else if (!shown.empty()) {
    page.markup(": «");
    page.text1251(shown);
    page.markup("»");
  }
  page.markup(". Раздел: ");
  page.markup(listingName(request.listing));
  page.markup(".");
  if (!songs.empty()) {
    page.markup(" Найдено: ");
    page.markup(countSongs(songs.size()));
    page.markup(".");
  }
  page.markup("</p>\n");
  if (standingIn) page.markup(kStandInLine);

  if (terms.empty()) {
    page.markup(
        "<p class=\"empty\">Пустой запрос. Введите название песни, строку из неё или имя "
        "исполнителя.</p>\n");
  } else if (songs.empty()) {
    page.markup(
        "<p class=\"empty\"><b>Ничего не найдено.</b> Проверьте написание или введите только "
        "начало слова: «калин» найдёт и «Калинку», и «калину».</p>\n");
  } else {
    writeResultsTable(builder, request.listing, songs);
    if (terms.size() == kMaxSearchTerms)
      page.markup("<p class=\"summary\">Учитываются не более " + std::to_string(kMaxSearchTerms) +
                  " слов запроса.</p>\n");
  }
  return {200, kPageContentType, builder.finish(catalogue.isLibrary()), {}, false, {}};
}

Reply Site::chords(std::string_view idText, std::string_view host) const {
  const Catalogue& catalogue = standingIn_ ? *standIn_ : catalogue_;
  const std::optional<int> id = songNumber(idText);
  const std::optional<Song> song = id ? catalogue.findSong(*id) : std::nullopt;
  if (!song) return error(404, "Такой песни в каталоге нет.", host);
  if (song->sheet.empty()) return error(404, "Аккордов к этой песне нет.", host);

  const std::string base = baseOf(host);
  PageBuilder builder(base);
  HtmlPage& page = builder.page();
  builder.start(song->title + " — аккорды");
  page.markup("<h1>");
  page.text(song->title);
  page.markup("</h1>\n<p class=\"summary\">");
  page.text(song->singer);
  if (!song->credits.empty()) {
    page.markup(". ");
    page.text(song->credits);
  }
  if (!song->key.empty()) {
    page.markup(". Тональность: ");
    page.text(song->key);
  }
  if (const std::optional<AudioSource> audio = catalogue.findAudio(song->id)) {
    page.markup(". <a href=\"");
    builder.link(audioPath(song->id, audio->type));
    page.markup("\">Слушать</a></p>\n<pre class=\"sheet\">");
  } else {
    page.markup(".</p>\n<pre class=\"sheet\">");
  }
  for (const std::string& line : song->sheet) {
    const ChordLine laid = layOutChordLine(line);
    if (!laid.chords.empty()) {
      page.markup("<span class=\"chord\">");
      page.text(laid.chords);
      page.markup("</span>\n");
    }
    page.text(laid.lyrics);
    page.markup("\n");
  }
  page.markup("</pre>\n");
  return {200, kPageContentType, builder.finish(catalogue.isLibrary()), {}, false, {}};
}

Reply Site::audio(std::string_view idText) const {
  const Catalogue& catalogue = standingIn_ ? *standIn_ : catalogue_;
  const std::optional<int> id = songNumber(idText);
  const std::optional<AudioSource> audio = id ? catalogue.findAudio(*id) : std::nullopt;
  if (!audio) return error(404, "Такого звукового файла нет.");
  // Only files the index holds are served, found by the song's number, never by a path of the
  // request.
  if (!audio->path.empty()) return {200, audioContentType(audio->type), {}, audio->path, true, {}};
  const std::optional<Song> song = catalogue.findSong(*id);
  if (!song) return error(404, "Такого звукового файла нет.");
  return {200, "audio/wav", songTone(*song), {}, true, {}};
}

Reply Site::error(int status, std::string_view message, std::string_view host) const {
  const std::string base = baseOf(host);
  PageBuilder builder(base);
  HtmlPage& page = builder.page();
  const std::string_view title = statusTitle(status);
  builder.start(title);
  page.markup("<h1>");
  page.markup(title);
  page.markup("</h1>\n<p class=\"empty\">");
  if (!message.empty()) {
    page.text(message);
    page.markup(" ");
  }
  page.markup("Начните поиск заново или перейдите на <a href=\"");
  builder.link("/");
  page.markup("\">главную страницу</a>.</p>\n");
  const Catalogue& catalogue = standingIn_ ? *standIn_ : catalogue_;
  return {status, kPageContentType, builder.finish(catalogue.isLibrary()), {}, false, {}};
}

Reply Site::refusal(int status) const {
  const bool askKey = status == 401;
  const std::string_view title = statusTitle(status);
  HtmlPage page;
  page.markup(
      "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"windows-1251\">\n<title>");
  page.markup(title);
  page.markup(" — Sonarix</title>\n</head>\n<body>\n<h1>");
  page.markup(title);
  page.markup("</h1>\n<p>");
  page.markup(askKey ? "Нужен ключ доступа к серверу поиска Sonarix."
                     : "Сервер поиска Sonarix отвечает только компьютерам домашней сети.");
  page.markup("</p>\n</body>\n</html>\n");
  Reply reply{status, kPageContentType, page.take(), {}, false, {}};
  if (askKey) reply.authenticate = "Bearer realm=\"Sonarix\"";
  return reply;
}

}  // namespace sonarix
