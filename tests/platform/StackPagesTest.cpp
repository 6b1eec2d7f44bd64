#include <gtest/gtest.h>

#include "linux/StackPages.h"

#if defined(__linux__)
#include <alloca.h>

#include <cstddef>
#include <fstream>
#include <string>
#endif

namespace sonarix {
namespace {

#if defined(__linux__)

constexpr std::size_t kFrameBytes = 16 * 1024;
constexpr int kDepth = 48;  // 768 KiB of stack

// The resident KiB of the main thread's stack mapping.
long stackResidentKib() {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inStack = false;
  while (std::getline(smaps, line)) {
    if (line.find(" [stack]") != std::string::npos) {
      inStack = true;
    } else if (inStack && line.rfind("Rss:", 0) == 0) {
      return std::stol(line.substr(4));
    }
  }
  return -1;
}

// Writes every byte of depth frames of the stack and reads them back: their sum.
// The frames are alloca's, which stay on the stack under the sanitizers too.
unsigned long touchStack(int depth) {
  if (depth == 0) return 0;
  auto* frame = static_cast<volatile unsigned char*>(alloca(kFrameBytes));
  for (std::size_t i = 0; i < kFrameBytes; ++i) frame[i] = static_cast<unsigned char>(i + depth);
  const unsigned long below = touchStack(depth - 1);
  unsigned long sum = 0;
  for (std::size_t i = 0; i < kFrameBytes; ++i) sum += frame[i];
  return sum + below;
}

// What touchStack(depth) sums to.
unsigned long expectedSum(int depth) {
  unsigned long sum = 0;
  for (int d = 1; d <= depth; ++d)
    for (std::size_t i = 0; i < kFrameBytes; ++i) sum += static_cast<unsigned char>(i + d);
  return sum;
}

// A deep call leaves its pages resident; released, those below the part in
// use go back, and the stack serves the next deep call as before.
TEST(StackPages, ThePagesBelowThePartInUseGoBack) {
  ASSERT_EQ(touchStack(kDepth), expectedSum(kDepth));
  const long touched = stackResidentKib();
  ASSERT_GE(touched, long(kDepth * kFrameBytes / 1024)) << "the deep call did not touch the stack";
  releaseUnusedStack();
  const long released = stackResidentKib();
  EXPECT_LT(released, touched - long(kDepth * kFrameBytes / 1024) * 3 / 4)
      << "from " << touched << " KiB";
  EXPECT_EQ(touchStack(kDepth), expectedSum(kDepth)) << "the stack does not work on";
  releaseUnusedStack();
  releaseUnusedStack();
  EXPECT_EQ(touchStack(2), expectedSum(2));
}

#endif

}  // namespace
}  // namespace sonarix
