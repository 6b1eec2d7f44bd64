#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ServiceSocket.h"

namespace sonarix {
namespace {

TEST(userServiceSocket, LiesInTheRuntimeFolder) {
  const std::string longest = "/" + std::string(kMaxSocketPathBytes - 21, 'r');
  const struct {
    std::string runtimeDir;
    std::string socket;
  } cases[] = {
      {"/run/user/1000", "/run/user/1000/sonarix/search.sock"},
      {"/run/user/1000/", "/run/user/1000/sonarix/search.sock"},
      {"/run/user/1000//", "/run/user/1000/sonarix/search.sock"},
      {"/tmp/папка", "/tmp/папка/sonarix/search.sock"},
      {"/", "/sonarix/search.sock"},
      // The runtime folder is an absolute path, or there is none.
      {"", ""},
      {"run/user/1000", ""},
      {"~/run", ""},
      // A socket address holds at most 107 bytes of path.
      {longest, longest + "/sonarix/search.sock"},
      {longest + "r", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(userServiceSocket(c.runtimeDir), c.socket) << c.runtimeDir;
    EXPECT_LE(userServiceSocket(c.runtimeDir).size(), kMaxSocketPathBytes);
  }
}

}  // namespace
}  // namespace sonarix
