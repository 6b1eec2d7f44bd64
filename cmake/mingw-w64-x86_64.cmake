# Cross-build for 64-bit Windows with Debian's MinGW-w64, POSIX threads flavour
# (std::thread and std::mutex, which GoogleTest uses, need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
# A prefix with cross-built libraries (scripts/windows-core-tests puts GoogleTest there).
if(SONARIX_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${SONARIX_MINGW_PREFIX})
endif()
# Programs from the build machine, libraries and headers from the target only;
# CMAKE_PREFIX_PATH (a cross-built GoogleTest) is searched under the root too.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: no MinGW runtime DLLs to copy next to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine when one is installed (ctest then works from Linux).
find_program(SONARIX_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SONARIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SONARIX_WINE})
endif()
