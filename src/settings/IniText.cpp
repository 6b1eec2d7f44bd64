#include "IniText.h"

#include <QStringList>

namespace sonarix {

namespace {

bool isHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Returns the escapes QSettings reads back by name; nullptr for other characters.
const char* namedEscape(char16_t c) {
  switch (c) {
    case u'\r':
      return "\\r";
    case u'\n':
      return "\\n";
    case u'\t':
      return "\\t";
    case u'"':
      return "\\\"";
    case u'\\':
      return "\\\\";
    default:
      return nullptr;
  }
}

void appendHexEscape(QByteArray& out, char16_t c) {
  out += "\\x";
  out += QByteArray::number(static_cast<uint>(c), 16);
}

}  // namespace

QByteArray iniValueText(const QString& text) {
  // A leading "@" names a type ("@Variant(...)", "@Invalid()"); "@@" reads back as "@".
  const QString value = text.startsWith(u'@') ? u'@' + text : text;

  QByteArray out;
  out.reserve(value.size() + 2);
  bool needsQuotes = false;
  // A hexadecimal escape takes every hex digit after it, so a digit that
  // follows one is escaped as well.
  bool afterHexEscape = false;
  qsizetype plainStart = -1;  // marks the start of a run of characters copied as UTF-8
  const auto flushPlain = [&](qsizetype end) {
    if (plainStart >= 0) out += QStringView(value).sliced(plainStart, end - plainStart).toUtf8();
    plainStart = -1;
  };

  for (qsizetype i = 0; i < value.size(); ++i) {
    const char16_t c = value.at(i).unicode();
    if (c == u';' || c == u',' || c == u'=') needsQuotes = true;
    if (afterHexEscape && isHexDigit(c)) {
      appendHexEscape(out, c);
      continue;
    }
    afterHexEscape = false;
    const char* named = namedEscape(c);
    if (named != nullptr) {
      flushPlain(i);
      out += named;
    } else if (c < 0x20 || c == 0x7F) {
      flushPlain(i);
      appendHexEscape(out, c);
      afterHexEscape = true;
    } else if (plainStart < 0) {
      plainStart = i;
    }
  }
  flushPlain(value.size());

  // Unquoted, a comma splits the value into a list, a semicolon starts a
  // comment, and spaces at either end are dropped.
  if (needsQuotes || value.startsWith(u' ') || value.endsWith(u' ')) out = '"' + out + '"';
  return out;
}

QByteArray iniFileText(std::span<const StoredText> texts) {
  QStringList sections;
  for (const StoredText& t : texts)
    if (!sections.contains(t.value.section)) sections.append(t.value.section.toString());

  QByteArray out;
  for (const QString& section : sections) {
    if (!out.isEmpty()) out += '\n';
    out += '[' + section.toUtf8() + "]\n";
    for (const StoredText& t : texts) {
      if (t.value.section != section) continue;
      out += t.value.name.toUtf8() + '=' + iniValueText(t.text) + '\n';
    }
  }
  return out;
}

}  // namespace sonarix
