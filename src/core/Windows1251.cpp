#include "Windows1251.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "Utf8.h"

namespace sonarix {

namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

// Lists the characters of the bytes 0x80 to 0xFF; the one unassigned byte, 0x98, reads
// as the replacement character and is never produced by the encoder.
constexpr std::array<char16_t, 128> HighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xF8
};

// Holds the UTF-8 form of each byte's character, for the decoder.
struct Utf8Form {
  std::array<char, 3> bytes{};
  std::uint8_t size = 0;
};

constexpr Utf8Form toUtf8(char32_t c) {
  Utf8Form form;
  if (c < 0x80) {
    form.bytes[0] = static_cast<char>(c);
    form.size = 1;
  } else if (c < 0x800) {
    form.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    form.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    form.size = 2;
  } else {
    form.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    form.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    form.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    form.size = 3;
  }
  return form;
}

constexpr std::array<Utf8Form, 256> makeDecodeTable() {
  std::array<Utf8Form, 256> table{};
  for (std::size_t b = 0; b < 0x80; ++b) table[b] = toUtf8(static_cast<char32_t>(b));
  for (std::size_t b = 0x80; b < 0x100; ++b) table[b] = toUtf8(HighHalf[b - 0x80]);
  return table;
}

constexpr std::array<Utf8Form, 256> DecodeTable = makeDecodeTable();

// The characters of the upper half lie in four 256-character blocks of the BMP (U+00xx,
// U+04xx, U+20xx, U+21xx), so the encoder keeps one byte table per block, zero where 1251
// has no byte (zero is never a mapped upper-half byte).
struct EncodeTable {
  std::array<std::uint8_t, 256> blockOf{};  // maps a character's high byte to block + 1, or 0
  std::array<std::array<std::uint8_t, 256>, 4> blocks{};
};

constexpr EncodeTable makeEncodeTable() {
  EncodeTable table{};
  std::uint8_t used = 0;
  for (std::size_t b = 0x80; b < 0x100; ++b) {
    const char16_t c = HighHalf[b - 0x80];
    if (c == ReplacementCharacter) continue;
    const std::size_t high = c >> 8;
    if (table.blockOf[high] == 0) table.blockOf[high] = ++used;
    table.blocks[table.blockOf[high] - 1u][c & 0xFF] = static_cast<std::uint8_t>(b);
  }
  return table;
}

constexpr EncodeTable kEncoder = makeEncodeTable();

char encodeCharacter(char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  if (c > 0xFFFF) return kUnrepresentable1251;
  const std::uint8_t block = kEncoder.blockOf[c >> 8];
  if (block == 0) return kUnrepresentable1251;
  const std::uint8_t byte = kEncoder.blocks[block - 1u][c & 0xFF];
  return byte == 0 ? kUnrepresentable1251 : static_cast<char>(byte);
}

}  // namespace

std::string encodeWindows1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    // An ill-formed sequence is replaced one maximal ill-formed subpart at a
    // time (each becomes one character).
    const Utf8Sequence sequence = decodeUtf8Sequence(utf8);
    out += sequence.character ? encodeCharacter(*sequence.character) : kUnrepresentable1251;
    utf8.remove_prefix(sequence.length);
  }
  return out;
}

std::string decodeWindows1251(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char b : bytes) {
    const Utf8Form& form = DecodeTable[static_cast<unsigned char>(b)];
    out.append(form.bytes.data(), form.size);
  }
  return out;
}

}  // namespace sonarix
