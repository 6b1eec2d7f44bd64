#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "SearchQuery.h"
#include "Windows1251.h"

namespace sonarix {
namespace {

#ifdef _WIN32
// Converts with the system's code page converter, the reference on Windows: it
// returns the converted text, or nothing when it refuses the input (a byte or
// character the target cannot hold, malformed UTF-8). Windows fills the byte
// 1251 leaves unassigned, 0x98, with the C1 control U+0098 both ways; that pair
// counts as refused here, as glibc refuses it.
class Converter final {
 public:
  Converter(const char* to, const char* from) : toUtf8_(std::string_view(to) == "UTF-8") {
    valid_ = IsValidCodePage(1251) && IsValidCodePage(CP_UTF8) &&
             std::string_view(toUtf8_ ? from : to) == "WINDOWS-1251";
  }

  bool valid() const { return valid_; }

  std::optional<std::string> operator()(std::string_view in) const {
    if (in.empty()) return std::string();
    const std::optional<std::wstring> wide = widen(toUtf8_ ? 1251 : CP_UTF8, in);
    if (!wide) return std::nullopt;
    if (toUtf8_) {
      for (const wchar_t c : *wide) {
        if (c == 0x98) return std::nullopt;
      }
      return narrow(CP_UTF8, *wide);
    }
    std::optional<std::string> bytes = narrow(1251, *wide);
    if (bytes && bytes->find('\x98') != std::string::npos) return std::nullopt;
    return bytes;
  }

 private:
  static std::optional<std::wstring> widen(UINT codePage, std::string_view in) {
    const int inSize = static_cast<int>(in.size());
    const int size =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), inSize, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), inSize, out.data(), size) !=
        size)
      return std::nullopt;
    return out;
  }

  static std::optional<std::string> narrow(UINT codePage, const std::wstring& in) {
    const int inSize = static_cast<int>(in.size());
    // UTF-8 takes neither the flag nor the default-character report.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* reportDefault = codePage == CP_UTF8 ? nullptr : &usedDefault;
    const int size =
        WideCharToMultiByte(codePage, flags, in.data(), inSize, nullptr, 0, nullptr, reportDefault);
    if (size <= 0 || usedDefault) return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, flags, in.data(), inSize, out.data(), size, nullptr,
                            reportDefault) != size ||
        usedDefault)
      return std::nullopt;
    return out;
  }

  bool toUtf8_;
  bool valid_ = false;
};
#else
// Converts with glibc's converter, the reference: it returns the converted
// text, or nothing when it refuses the input (a byte or character the target
// cannot hold).
class Converter final {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::string> operator()(std::string_view in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string input(in);
    std::string output(in.size() * 4 + 4, '\0');
    char* src = input.data();
    std::size_t srcLeft = input.size();
    char* dst = output.data();
    std::size_t dstLeft = output.size();
    if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
      return std::nullopt;
    output.resize(output.size() - dstLeft);
    return output;
  }

 private:
  iconv_t cd_;
};
#endif

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

class Windows1251 : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(toUtf8_.valid());
    ASSERT_TRUE(to1251_.valid());
  }
  Converter toUtf8_{"UTF-8", "WINDOWS-1251"};
  Converter to1251_{"WINDOWS-1251", "UTF-8"};
};

TEST_F(Windows1251, EveryByteDecodesAsTheReferenceDoes) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::optional<std::string> expected = toUtf8_(byte);
    if (expected) {
      EXPECT_EQ(decodeWindows1251(byte), *expected) << "byte " << b;
    } else {
      // This is the one byte 1251 leaves unassigned.
      EXPECT_EQ(b, 0x98);
      EXPECT_EQ(decodeWindows1251(byte), "\xEF\xBF\xBD");
    }
  }
}

TEST_F(Windows1251, EveryByteSurvivesTheRoundTrip) {
  for (int b = 0; b < 256; ++b) {
    if (b == 0x98) continue;
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(encodeWindows1251(decodeWindows1251(byte)), byte) << "byte " << b;
    EXPECT_EQ(encodeWindows1251(*toUtf8_(byte)), *to1251_(*toUtf8_(byte))) << "byte " << b;
  }
  EXPECT_EQ(encodeWindows1251(decodeWindows1251("\x98")), std::string(1, kUnrepresentable1251));
}

TEST_F(Windows1251, EveryBmpCharacterEncodesAsTheReferenceDoes) {
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;  // These are not characters; the malformed cases hold them.
    const std::string text = utf8(c);
    const std::optional<std::string> expected = to1251_(text);
    const std::string actual = encodeWindows1251(text);
    if (expected) {
      ASSERT_EQ(actual, *expected) << "U+" << std::hex << static_cast<unsigned>(c);
    } else {
      ASSERT_EQ(actual, std::string(1, kUnrepresentable1251))
          << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

TEST_F(Windows1251, CharactersBeyondTheBmpBecomeOneQuestionMarkEach) {
  for (const char32_t c :
       {char32_t{0x10000}, char32_t{0x1F3B5}, char32_t{0x1F600}, char32_t{0x10FFFF}}) {
    EXPECT_FALSE(to1251_(utf8(c)));
    EXPECT_EQ(encodeWindows1251(utf8(c)), "?");
  }
  EXPECT_EQ(encodeWindows1251("a\xF0\x9F\x8E\xB5"
                              "b\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                              "c"),
            "a?b??c");
}

TEST_F(Windows1251, MalformedSequencesBecomeOneQuestionMarkPerMaximalSubpart) {
  const struct {
    const char* name;
    std::string_view utf8;
    std::string_view expected;
  } cases[] = {
      {"lone continuation byte", "a\x80z", "a?z"},
      {"two continuation bytes", "\x80\xBF", "??"},
      {"truncated two-byte at the end", "a\xD0", "a?"},
      {"truncated three-byte at the end", "a\xE2\x80", "a?"},
      {"truncated four-byte at the end", "a\xF0\x9F\x8E", "a?"},
      {"truncated three-byte before ASCII", "\xE2\x80z", "?z"},
      {"truncated two-byte before a letter", "\xD0\xD0\xB0", "?\xE0"},
      {"overlong two-byte slash", "\xC0\xAF", "??"},
      {"overlong three-byte", "\xE0\x80\xAF", "???"},
      {"overlong four-byte", "\xF0\x80\x80\xAF", "????"},
      {"encoded surrogate", "\xED\xA0\x80", "???"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"invalid lead bytes", "\xF5\xF8\xFE\xFF", "????"},
      {"NUL passes", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeWindows1251(c.utf8), c.expected) << c.name;
}

TEST_F(Windows1251, QueryAlphabetLettersEncodeToTheirBytes) {
  // Every letter of the query alphabet, typed as UTF-8, reaches the URL unchanged;
  // Ukrainian ґ and the typographic apostrophe encode but lie outside the alphabet.
  const std::string typed =
      "0123456789azAZ"
      "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
      "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
      "єіїЄІЇ'";
  const std::string encoded = encodeWindows1251(typed);
  EXPECT_EQ(encoded, *to1251_(typed));
  EXPECT_EQ(encoded.size(), 14u + 33 + 33 + 6 + 1);
  EXPECT_EQ(filterQuery(encoded), encoded);
  EXPECT_EQ(encodeWindows1251("ёЁ"), "\xB8\xA8");
  EXPECT_EQ(encodeWindows1251("ґҐўЎ\u2019\u00A0№"), "\xB4\xA5\xA2\xA1\x92\xA0\xB9");
  EXPECT_EQ(filterQuery(encodeWindows1251("ґҐўЎ\u2019\u00A0№")), "+++++++");
  EXPECT_EQ(filterQuery(encodeWindows1251("ы\u4E2D\U0001F3B5ы")), "\xFB++\xFB");
}

TEST_F(Windows1251, DecodesAPageOfMixedBytes) {
  const std::string page =
      "<p>\xCD\xEE\xF7\xFC \x96 \xB9"
      "5</p>";
  EXPECT_EQ(decodeWindows1251(page), "<p>Ночь \u2013 №5</p>");
  EXPECT_EQ(decodeWindows1251(page), *toUtf8_(page));
  EXPECT_EQ(decodeWindows1251(""), "");
}

}  // namespace
}  // namespace sonarix
