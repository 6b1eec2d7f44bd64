#pragma once

#include <cstdio>
#include <cstdlib>

// Checks a property every input must keep; a broken one aborts, and libFuzzer saves the input.
#define SONARIX_FUZZ_CHECK(condition)                                                       \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
