/*
 * Runs isBearerKey over a table of keys: visible ASCII passes, while an empty key, spaces, control
 * bytes and bytes from 0x7F up are refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "BearerKey.h"

namespace sonarix {
namespace {

TEST(BearerKey, OnlyVisibleAsciiGoesInTheHeaderLine) {
  using namespace std::string_literals;
  // The s suffix keeps all 8 bytes of the NUL case; a plain literal would end at "nul", which is
  // sendable.
  const struct {
    std::string key;
    bool sendable;
  } cases[] = {
      {"3f9a0c6d1e7b4a2f8c5d0e9b7a6f1c3d", true},
      {"A-Za-z0-9._~+/=", true},
      {"!\"#$%&'()*,:;<>?@[\\]^`{|}", true},
      {"", false},
      {"with space", false},
      {"tab\there", false},
      {"line\r\nX-Added: 1", false},
      {"line\nend", false},
      {"nul\0byte"s, false},
      {"\x7F", false},
      {"ключ", false},
      {"\xC0\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isBearerKey(c.key), c.sendable) << c.key;
}

}  // namespace
}  // namespace sonarix
