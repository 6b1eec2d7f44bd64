#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "PortText.h"

namespace sonarix {
namespace {

TEST(portFromText, Converts) {
  const struct {
    std::string_view text;
    std::int32_t port;
  } cases[] = {
      {"3128", 3128},
      {" 3128", 3128},
      {"    3128", 3128},
      {"+3128", 3128},
      {"$C38", 3128},
      {"0xC38", 3128},
      {"0XC38", 3128},
      {"xc38", 3128},
      {"Xc38", 3128},
      {"$c38", 3128},
      {" $50", 80},
      {" 80", 80},
      {"00080", 80},
      {"1", 1},
      {"65535", 65535},
      {"65536", 65536},
      {"0", 0},
      {"-0", 0},
      {"-5", -5},
      {"X7fffffff", std::numeric_limits<std::int32_t>::max()},
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"+2147483647", std::numeric_limits<std::int32_t>::max()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"$80000000", std::numeric_limits<std::int32_t>::min()},
      {"$FFFFFFFF", -1},
      {"0xfffffffe", -2},
      {"$000000001", 1},
      {"0x0000000000FF", 255},
      {"0000000000000000000080", 80},
  };
  for (const auto& c : cases)
    EXPECT_EQ(portFromText(c.text), std::optional<std::int32_t>(c.port)) << '"' << c.text << '"';
}

TEST(portFromText, Refuses) {
  const std::string_view cases[] = {
      "",
      " ",
      "   ",
      "+",
      "-",
      "$",
      "x",
      "X",
      "0x",
      "0X",
      " $",
      "80 ",
      "3128\r",
      "2147483648",
      "-2147483649",
      "99999999999999999999",
      "$100000000",
      "0x1FFFFFFFF",
      "-$5",
      "+0x5",
      "$-5",
      "0x+5",
      "12a",
      "1 2",
      "\t80",
      "80\t",
      "\xA0"
      "80",
      "3,1",
      "3.1",
      "1e3",
      "$G",
      "0xg",
      "0b101",
      "--5",
      "+-5",
      "$$5",
      "0x0x5",
      std::string_view("80\0", 3),
      std::string_view("\0"
                       "80",
                       3),
  };
  for (const std::string_view text : cases)
    EXPECT_EQ(portFromText(text), std::nullopt) << '"' << text << '"';
}

}  // namespace
}  // namespace sonarix
