#include "Site.h"

#include "AudioTags.h"
#include "HtmlPage.h"
#include "SearchTerms.h"
#include "SongTone.h"
#include "TextFunctions.h"

namespace sonarix {

namespace {

constexpr std::size_t MaxResults = 50;
// Songs a library's home page lists.
constexpr std::size_t MaxListedSongs = 1000;

constexpr std::string_view kDemoAbout =
    "<h1>Быстрый поиск музыки</h1>\n<p id=\"about\">Sonarix находит песни по названию, по строке "
    "из песни или по исполнителю. Для каждой песни есть короткий звуковой файл и аккорды с текстом. "
    "Каталог демонстрационный: русские и украинские народные песни и старинные романсы на стихи "
    "поэтов XIX века; их слова и напевы — общественное достояние, исполнители вымышлены, "
    "а звук — простой наигрыш аккордов песни.</p>\n";
constexpr std::string_view kLibraryAbout =
    "<h1>Быстрый поиск музыки</h1>\n<p id=\"about\">Sonarix находит песни вашей музыкальной "
    "библиотеки по названию, по строке из песни или по исполнителю: звуковые файлы с их тегами "
    "и текстами и песенники ChordPro с аккордами.</p>\n";

constexpr std::string_view Style = R"css(
body{margin:0;background:#f3efe6;color:#2b2622;font:15px/1.5 "Segoe UI",Tahoma,"DejaVu Sans",Arial,sans-serif}
a{color:#8c2f1b}
.site{background:#6e2a1c;color:#f7eee2}
.site a{color:#f7eee2}
.bar{max-width:900px;margin:0 auto;padding:12px 20px;display:flex;flex-wrap:wrap;align-items:center;gap:8px 24px}
.brand{font-size:22px;font-weight:bold;letter-spacing:.5px;text-decoration:none}
.brand small{font-size:13px;font-weight:normal;opacity:.8;margin-left:8px}
nav a{margin-right:16px;text-decoration:none}
nav a:hover{text-decoration:underline}
form.search{display:flex;flex-wrap:wrap;gap:6px;max-width:900px;margin:0 auto;padding:0 20px 14px}
form.search input{flex:1;min-width:200px;padding:5px 8px;border:1px solid #c9b9a3;border-radius:4px}
form.search select,form.search button{padding:5px 8px;border:1px solid #c9b9a3;border-radius:4px;background:#fff}
form.search button{background:#e9a23b;border-color:#c9862a;font-weight:bold;cursor:pointer}
main{max-width:860px;margin:20px auto;padding:16px 20px 24px;background:#fff;border-radius:6px;box-shadow:0 1px 4px rgba(0,0,0,.12)}
h1{font-size:22px;margin:4px 0 8px;color:#4d1e14}
h2{font-size:18px;margin:20px 0 8px;color:#4d1e14}
.summary{color:#5c534b;margin:0 0 14px}
table{border-collapse:collapse;width:100%}
th,td{padding:6px 8px;border-bottom:1px solid #ece4d6;text-align:left;vertical-align:top}
th{background:#f6efe2;font-weight:600;color:#5c3a2c}
td.num{color:#9a8f84;width:2em}
td.nowrap{white-space:nowrap}
.credits{display:block;font-size:13px;color:#7d7268}
.excerpt{display:block;font-size:13px;color:#4e463f;margin-top:2px}
mark{background:#fde7a9;color:inherit;padding:0 1px}
.empty{padding:18px;background:#faf6ee;border:1px dashed #d8c9b2;border-radius:6px}
pre.sheet{font:15px/1.35 "DejaVu Sans Mono",Consolas,"Courier New",monospace;background:#fbf8f2;padding:12px 14px;border-radius:6px;overflow-x:auto}
.chord{color:#b2421f;font-weight:bold}
ul.songs{columns:2;padding-left:20px}
ul.songs li{break-inside:avoid;margin-bottom:2px}
footer.site{font-size:13px}
footer.site .bar{display:block;padding:14px 20px;opacity:.9}
)css";

std::string_view FieldName(SearchField field) {
  switch (field) {
    case SearchField::Title: return "по названию песни";
    case SearchField::Lyrics: return "по фразе из песни";
    case SearchField::Singer: return "по исполнителю";
  }
  return {};
}

std::string_view ListingName(SearchListing listing) {
  switch (listing) {
    case SearchListing::Mp3AndChords: return "MP3 и аккорды";
    case SearchListing::Mp3: return "MP3";
    case SearchListing::Chords: return "аккорды";
  }
  return {};
}

// "1 песня", "3 песни", "11 песен".
std::string CountSongs(std::size_t n) {
  const std::size_t last = n % 10, lastTwo = n % 100;
  std::string_view word = "песен";
  if (last == 1 && lastTwo != 11) {
    word = "песня";
  } else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) {
    word = "песни";
  }
  return std::to_string(n) + " " + std::string(word);
}

std::string Kilobytes(std::size_t bytes) { return std::to_string((bytes + 1023) / 1024) + " КБ"; }

// The query as the user typed it: runs of spaces (the "+" of the request) as one.
std::string ShownQuery(std::string_view words) {
  std::string shown;
  for (char c : words) {
    const bool space = static_cast<unsigned char>(c) <= 0x20;
    if (space && (shown.empty() || shown.back() == ' ')) continue;
    shown += space ? ' ' : c;
  }
  if (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

std::optional<int> SongNumber(std::string_view text) {
  const std::optional<int> id = parseNumber<int>(text);
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

std::string ChordsPath(int id) { return "/chords/" + std::to_string(id); }

std::string AudioPath(int id, std::string_view type) {
  return "/audio/" + std::to_string(id) + "." + std::string(type);
}

class PageBuilder final {
 public:
  explicit PageBuilder(const std::string& baseUrl) : base_(baseUrl) {}

  HtmlPage& page() { return page_; }

  void Begin(std::string_view title, const SearchRequest* request = nullptr) {
    page_.Markup("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"windows-1251\">\n"
                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    page_.Text(title);
    page_.Markup(" — Sonarix</title>\n<style>");
    page_.Markup(Style);
    page_.Markup("</style>\n</head>\n<body>\n");
    page_.FrameStart();
    page_.Markup("\n<header class=\"site\">\n<div class=\"bar\"><a class=\"brand\" href=\"");
    Link("/");
    page_.Markup("\">Sonarix<small>быстрый поиск музыки</small></a>\n<nav><a href=\"");
    Link("/");
    page_.Markup("\">Главная</a><a href=\"");
    Link("/#catalogue");
    page_.Markup("\">Каталог</a><a href=\"");
    Link("/#about");
    page_.Markup("\">О сайте</a></nav></div>\n");
    SearchForm(request);
    page_.Markup("</header>\n");
    page_.FrameEnd();
    page_.Markup("\n<main>\n");
  }

  std::string End(bool library = false) {
    page_.Markup("</main>\n");
    page_.FrameStart();
    page_.Markup(library ? "\n<footer class=\"site\"><div class=\"bar\">Sonarix — быстрый поиск музыки. "
                           "Каталог: ваша музыкальная библиотека.</div></footer>\n"
                         : "\n<footer class=\"site\"><div class=\"bar\">Sonarix — быстрый поиск музыки в сети Internet. "
                           "Демонстрационный каталог: народные песни и старинные романсы, "
                           "слова и напевы которых — общественное достояние.</div></footer>\n");
    page_.FrameEnd();
    page_.Markup("\n</body>\n</html>\n");
    return page_.Take();
  }

  void Link(std::string_view path) {
    page_.Text(base_);
    page_.Text(path);
  }

 private:
  void Option(std::string_view value, std::string_view label, bool selected) {
    page_.Markup("<option value=\"");
    page_.Markup(value);
    page_.Markup(selected ? "\" selected>" : "\">");
    page_.Markup(label);
    page_.Markup("</option>");
  }

  // The site's own form; it sends UTF-8, which the service tells apart from the program's 1251.
  void SearchForm(const SearchRequest* request) {
    const SearchField field = request ? request->field : SearchField::Title;
    const SearchListing listing = request ? request->listing : SearchListing::Mp3AndChords;
    page_.Markup("<form class=\"search\" method=\"get\" accept-charset=\"utf-8\" action=\"");
    Link("/search.php");
    page_.Markup("\">\n<select name=\"searchtype\" aria-label=\"Где искать\">");
    Option("songname", "по названию", field == SearchField::Title);
    Option("words", "по фразе из песни", field == SearchField::Lyrics);
    Option("singername", "по исполнителю", field == SearchField::Singer);
    page_.Markup("</select>\n<select name=\"searchwhat\" aria-label=\"Что искать\">");
    Option("", "MP3 и аккорды", listing == SearchListing::Mp3AndChords);
    Option("mp3", "MP3", listing == SearchListing::Mp3);
    Option("chords", "аккорды", listing == SearchListing::Chords);
    page_.Markup("</select>\n<input type=\"search\" name=\"words\" placeholder=\"Название, строка из песни или исполнитель\" value=\"");
    if (request && !request->wordsUtf8.empty()) {
      page_.Text(ShownQuery(request->wordsUtf8));
    } else if (request) {
      page_.Text1251(ShownQuery(request->words));
    }
    page_.Markup("\">\n<button type=\"submit\">Искать</button>\n</form>\n");
  }

  const std::string& base_;
  HtmlPage page_;
};

void Excerpt(HtmlPage& page, std::string_view excerpt) {
  page.Markup("<span class=\"excerpt\">");
  std::size_t start = 0;
  bool afterBreak = false;  // verses apart by an empty line still get one " / "
  for (std::size_t i = 0; i <= excerpt.size(); ++i) {
    const char c = i < excerpt.size() ? excerpt[i] : '\0';
    if (i < excerpt.size() && c != MatchBegin && c != MatchEnd && c != '\n') continue;
    const std::string_view text = excerpt.substr(start, i - start);
    if (!text.empty()) afterBreak = false;
    page.Text(text);
    if (c == MatchBegin) page.Markup("<mark>");
    if (c == MatchEnd) page.Markup("</mark>");
    if (c == '\n' && !afterBreak) {
      page.Markup(" / ");
      afterBreak = true;
    }
    start = i + 1;
  }
  page.Markup("</span>");
}

void ResultsTable(PageBuilder& builder, SearchListing listing, const std::vector<SongMatch>& songs) {
  HtmlPage& page = builder.page();
  const bool mp3 = listing != SearchListing::Chords;
  const bool chords = listing != SearchListing::Mp3;
  page.Markup("<table class=\"results\">\n<tr><th>№</th><th>Песня</th><th>Исполнитель</th>");
  if (mp3) page.Markup("<th>Длительность</th><th>Размер</th><th>MP3</th>");
  if (chords) page.Markup("<th>Тональность</th><th>Аккорды</th>");
  page.Markup("</tr>\n");
  std::size_t number = 0;
  for (const SongMatch& song : songs) {
    page.Markup("<tr><td class=\"num\">");
    page.Markup(std::to_string(++number));
    const bool hasAudio = !song.audioType.empty();
    const std::string audioLink = AudioPath(song.id, song.audioType);
    page.Markup("</td><td><a href=\"");
    builder.Link(mp3 && hasAudio ? audioLink : ChordsPath(song.id));
    page.Markup("\">");
    page.Text(song.title);
    page.Markup("</a>");
    if (!song.credits.empty()) {
      page.Markup("<span class=\"credits\">");
      page.Text(song.credits);
      page.Markup("</span>");
    }
    if (!song.excerpt.empty()) Excerpt(page, song.excerpt);
    page.Markup("</td><td>");
    page.Text(song.singer);
    page.Markup("</td>");
    if (mp3 && !hasAudio) page.Markup("<td>—</td><td>—</td><td>—</td>");
    if (mp3 && hasAudio) {
      page.Markup("<td class=\"nowrap\">");
      page.Markup(minutesAndSeconds(song.audioSeconds));
      page.Markup("</td><td class=\"nowrap\">");
      page.Markup(Kilobytes(song.audioBytes));
      page.Markup("</td><td class=\"nowrap\"><a href=\"");
      builder.Link(audioLink);
      page.Markup("\">Слушать</a></td>");
    }
    if (chords && !song.hasSheet) page.Markup("<td></td><td>—</td>");
    if (chords && song.hasSheet) {
      page.Markup("<td>");
      page.Text(song.key);
      page.Markup("</td><td class=\"nowrap\"><a href=\"");
      builder.Link(ChordsPath(song.id));
      page.Markup("\">Аккорды</a></td>");
    }
    page.Markup("</tr>\n");
  }
  page.Markup("</table>\n");
}

std::string_view StatusTitle(int status) {
  switch (status) {
    case 400: return "Неверный запрос";
    case 404: return "Страница не найдена";
    case 405: return "Такой запрос не поддерживается";
    case 414: return "Слишком длинный запрос";
    case 500: return "Ошибка сервера";
    case 503: return "Сервер занят";
    default: return "Ошибка";
  }
}

}  // namespace

Site::Site(const Catalogue& catalogue, std::string publicHost)
    : catalogue_(catalogue), baseUrl_("http://" + std::move(publicHost)) {}

Reply Site::Home() const {
  const bool library = catalogue_.IsLibrary();
  PageBuilder builder(baseUrl_);
  HtmlPage& page = builder.page();
  builder.Begin("Быстрый поиск музыки");
  page.Markup(library ? kLibraryAbout : kDemoAbout);
  page.Markup("<h2 id=\"catalogue\">Каталог: ");
  // The demo catalogue is listed whole; a library, which may hold a million songs, in part.
  const std::size_t total = catalogue_.Size();
  const std::vector<SongMatch> songs = catalogue_.AllSongs(library ? MaxListedSongs : SIZE_MAX);
  page.Markup(CountSongs(total));
  page.Markup("</h2>\n<ul class=\"songs\">\n");
  for (const SongMatch& song : songs) {
    // A song links to its chord sheet, a song of the library without one to its audio.
    page.Markup("<li><a href=\"");
    builder.Link(song.hasSheet || song.audioType.empty() ? ChordsPath(song.id) : AudioPath(song.id, song.audioType));
    page.Markup("\">");
    page.Text(song.title);
    page.Markup("</a> <span class=\"credits\">");
    page.Text(song.singer);
    page.Markup("</span></li>\n");
  }
  page.Markup("</ul>\n");
  if (total > songs.size())
    page.Markup("<p class=\"summary\">Показаны первые " + std::to_string(songs.size()) + ".</p>\n");
  return {200, PageContentType, builder.End(library), {}, false};
}

Reply Site::Search(std::string_view target) const {
  const ParsedSearchRequest parsed = ParseSearchRequest(target);
  if (!parsed.request) return Error(400, parsed.error);
  const SearchRequest& request = *parsed.request;

  const std::vector<std::string> terms =
      request.wordsUtf8.empty() ? SearchTerms(request.words) : SearchTermsOfUtf8(request.wordsUtf8);
  const std::vector<SongMatch> songs = catalogue_.Search(request.field, terms, MaxResults, request.listing);
  const std::string shown = ShownQuery(request.words);

  PageBuilder builder(baseUrl_);
  HtmlPage& page = builder.page();
  builder.Begin("Результаты поиска", &request);
  page.Markup("<h1>Результаты поиска</h1>\n<p class=\"summary\">Поиск ");
  page.Markup(FieldName(request.field));
  if (!request.wordsUtf8.empty()) {
    page.Markup(": «");
    page.Text(ShownQuery(request.wordsUtf8));
    page.Markup("»");
  } else if (!shown.empty()) {
    page.Markup(": «");
    page.Text1251(shown);
    page.Markup("»");
  }
  page.Markup(". Раздел: ");
  page.Markup(ListingName(request.listing));
  page.Markup(".");
  if (!songs.empty()) {
    page.Markup(" Найдено: ");
    page.Markup(CountSongs(songs.size()));
    page.Markup(".");
  }
  page.Markup("</p>\n");

  if (terms.empty()) {
    page.Markup("<p class=\"empty\">Пустой запрос. Введите название песни, строку из неё или имя исполнителя.</p>\n");
  } else if (songs.empty()) {
    page.Markup("<p class=\"empty\"><b>Ничего не найдено.</b> Проверьте написание или введите только "
                "начало слова: «калин» найдёт и «Калинку», и «калину».</p>\n");
  } else {
    ResultsTable(builder, request.listing, songs);
    if (terms.size() == MaxSearchTerms)
      page.Markup("<p class=\"summary\">Учитываются не более " + std::to_string(MaxSearchTerms) +
                  " слов запроса.</p>\n");
  }
  return {200, PageContentType, builder.End(catalogue_.IsLibrary()), {}, false};
}

Reply Site::Chords(std::string_view idText) const {
  const std::optional<int> id = SongNumber(idText);
  const std::optional<Song> song = id ? catalogue_.FindSong(*id) : std::nullopt;
  if (!song) return Error(404, "Такой песни в каталоге нет.");
  if (song->sheet.empty()) return Error(404, "Аккордов к этой песне нет.");

  PageBuilder builder(baseUrl_);
  HtmlPage& page = builder.page();
  builder.Begin(song->title + " — аккорды");
  page.Markup("<h1>");
  page.Text(song->title);
  page.Markup("</h1>\n<p class=\"summary\">");
  page.Text(song->singer);
  if (!song->credits.empty()) {
    page.Markup(". ");
    page.Text(song->credits);
  }
  if (!song->key.empty()) {
    page.Markup(". Тональность: ");
    page.Text(song->key);
  }
  if (const std::optional<AudioSource> audio = catalogue_.FindAudio(song->id)) {
    page.Markup(". <a href=\"");
    builder.Link(AudioPath(song->id, audio->type));
    page.Markup("\">Слушать</a></p>\n<pre class=\"sheet\">");
  } else {
    page.Markup(".</p>\n<pre class=\"sheet\">");
  }
  for (const std::string& line : song->sheet) {
    const ChordLine laid = LayOutChordLine(line);
    if (!laid.chords.empty()) {
      page.Markup("<span class=\"chord\">");
      page.Text(laid.chords);
      page.Markup("</span>\n");
    }
    page.Text(laid.lyrics);
    page.Markup("\n");
  }
  page.Markup("</pre>\n");
  return {200, PageContentType, builder.End(catalogue_.IsLibrary()), {}, false};
}

Reply Site::Audio(std::string_view idText) const {
  const std::optional<int> id = SongNumber(idText);
  const std::optional<AudioSource> audio = id ? catalogue_.FindAudio(*id) : std::nullopt;
  if (!audio) return Error(404, "Такого звукового файла нет.");
  // Only files the index holds are served, found by the song's number, never by a path of the request.
  if (!audio->path.empty()) return {200, AudioContentType(audio->type), {}, audio->path, true};
  const std::optional<Song> song = catalogue_.FindSong(*id);
  if (!song) return Error(404, "Такого звукового файла нет.");
  return {200, "audio/wav", SongTone(*song), {}, true};
}

Reply Site::Error(int status, std::string_view message) const {
  PageBuilder builder(baseUrl_);
  HtmlPage& page = builder.page();
  const std::string_view title = StatusTitle(status);
  builder.Begin(title);
  page.Markup("<h1>");
  page.Markup(title);
  page.Markup("</h1>\n<p class=\"empty\">");
  if (!message.empty()) {
    page.Text(message);
    page.Markup(" ");
  }
  page.Markup("Начните поиск заново или перейдите на <a href=\"");
  builder.Link("/");
  page.Markup("\">главную страницу</a>.</p>\n");
  return {status, PageContentType, builder.End(catalogue_.IsLibrary()), {}, false};
}

}  // namespace sonarix
