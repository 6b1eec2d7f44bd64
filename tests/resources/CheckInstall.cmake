# Installs the desktop component into a scratch prefix and checks that the menu
# entry and every size of the application icon land where desktops look for them.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -DDATADIR=share -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --component desktop
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected "${DATADIR}/applications/sonarix.desktop=resources/sonarix.desktop"
             "${DATADIR}/icons/hicolor/scalable/apps/sonarix.svg=resources/icons/src/sonarix.svg")
foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
  list(APPEND expected "${DATADIR}/icons/hicolor/${size}x${size}/apps/sonarix.png=resources/icons/app-${size}.png")
endforeach()

foreach(pair IN LISTS expected)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 installed)
  list(GET pair 1 source)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
  file(SHA256 "${PREFIX}/${installed}" got)
  file(SHA256 "${SOURCE_DIR}/${source}" want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${installed} is not a copy of ${source}")
  endif()
endforeach()

file(GLOB_RECURSE everything RELATIVE "${PREFIX}" "${PREFIX}/*")
list(LENGTH everything count)
list(LENGTH expected wanted)
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "installed ${count} files, expected ${wanted}: ${everything}")
endif()
