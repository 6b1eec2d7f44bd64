# Debian packages, one per install component group:
#   sonarix         the program (component sonarix) with its menu entry and icons (component desktop)
#   sonarix-server  the search service and its demo catalogue (component server)
# Build them with scripts/package (release build, cpack -G DEB).
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonarix)
set(CPACK_PACKAGE_VENDOR Quillon)
set(CPACK_PACKAGE_CONTACT "Quillon <sonarix@example.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake)

# The fourth number of the project version is the Windows file version's build
# number; a Debian version carries it only when it is not 0 (0.1.2.0 -> 0.1.2-1).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
if(PROJECT_VERSION_TWEAK)
  string(APPEND CPACK_PACKAGE_VERSION .${PROJECT_VERSION_TWEAK})
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENT_SONARIX_GROUP sonarix)
set(CPACK_COMPONENT_DESKTOP_GROUP sonarix)
set(CPACK_COMPONENT_SERVER_GROUP sonarix-server)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")

# The first line of a description is the package's summary.
set(CPACK_DEBIAN_SONARIX_PACKAGE_NAME sonarix)
set(CPACK_DEBIAN_SONARIX_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_SONARIX_DESCRIPTION [=[tray program that finds music on the Internet
Sonarix lives in the notification area. Its small window takes a query (a song
title, a phrase from the song or a singer), a kind of search and a category
(MP3 files or chords), asks the Sonarix search service and shows the results
in a browser window of its own. It remembers the last 35 queries and an
optional HTTP proxy. Its text is Russian.
.
Быстрый поиск музыки в сети Internet]=])
# Qt finds its window system plugins at run time (libqt6gui6 only recommends
# them); the browser engine's QtWebEngineProcess comes with its library's
# dependencies. libcurl, linked by the fetch process (sonarix-fetch), is named
# with its version; the Russian of the browser's menus and dialogs comes from
# qt6-translations-l10n.
set(CPACK_DEBIAN_SONARIX_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libcurl4 (>= 7.80)")
# It asks a local copy of the service out of the box.
set(CPACK_DEBIAN_SONARIX_PACKAGE_RECOMMENDS "sonarix-server, qt6-wayland")

set(CPACK_DEBIAN_SONARIX-SERVER_PACKAGE_NAME sonarix-server)
set(CPACK_DEBIAN_SONARIX-SERVER_PACKAGE_SECTION web)
set(CPACK_DEBIAN_SONARIX-SERVER_DESCRIPTION [=[search service for the Sonarix music finder
sonarix-server answers the Sonarix program's searches with result pages in
Windows-1251, chord sheets and audio files from a catalogue of songs: the
user's own music (MP3, FLAC, Ogg Vorbis, Opus and M4A files, found by their
tags and lyrics) and ChordPro songbooks, kept in a lasting index, or the demo
catalogue of public-domain folk songs and romances with chords. It runs as a
systemd user service that the user's first search starts through a socket in
the user's runtime folder, and it can share itself with the home network,
announced through Avahi and guarded by an access key.]=])
# The maintainer scripts (named as dpkg wants them) enable the user socket for every user and disable it
# as the package goes; cpack installs them as they are (mode 0755).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_SONARIX-SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/sonarix-server/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/sonarix-server/prerm)

# Writes FILE.gz into the build tree as Debian wants it (best compression; -n: no
# name or time stamp in the header, so that the same text gives the same bytes)
# and installs it into DESTINATION for COMPONENT.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
function(sonarix_install_gzipped file destination component)
  get_filename_component(name ${file} NAME)
  set(gzipped ${PROJECT_BINARY_DIR}/debian/${destination}/${name}.gz)
  get_filename_component(dir ${gzipped} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${GZIP_EXECUTABLE} -9n -c ${file} OUTPUT_FILE ${gzipped} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  install(FILES ${gzipped} DESTINATION ${destination} COMPONENT ${component})
endfunction()

# Each package's copyright file, Debian changelog and manual page; a package for
# each part the build makes.
set(CPACK_COMPONENTS_ALL)
function(sonarix_package_docs package component manual_page)
  set(version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
  set(maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  set(changelog ${PROJECT_BINARY_DIR}/debian/${package}/changelog.Debian)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/changelog.in ${changelog} @ONLY)
  sonarix_install_gzipped(${changelog} ${doc_dir} ${component})
  install(FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/copyright DESTINATION ${doc_dir} COMPONENT ${component})
  # The manual page's header names the project's version, whatever its text says.
  file(READ ${manual_page} text)
  string(REGEX REPLACE "(\\.TH [^\n]*\"Sonarix )[0-9.]+\"" "\\1${CPACK_PACKAGE_VERSION}\"" text "${text}")
  get_filename_component(name ${manual_page} NAME)
  set(versioned ${PROJECT_BINARY_DIR}/man/${name})
  set(old)
  if(EXISTS ${versioned})
    file(READ ${versioned} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${versioned} "${text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manual_page})
  sonarix_install_gzipped(${versioned} ${CMAKE_INSTALL_MANDIR}/man1 ${component})
endfunction()
if(SONARIX_BUILD_GUI)
  list(APPEND CPACK_COMPONENTS_ALL sonarix desktop)
  sonarix_package_docs(sonarix sonarix ${PROJECT_SOURCE_DIR}/resources/sonarix.1)
endif()
if(SONARIX_BUILD_SERVER)
  list(APPEND CPACK_COMPONENTS_ALL server)
  sonarix_package_docs(sonarix-server server ${PROJECT_SOURCE_DIR}/server/sonarix-server.1)
endif()

include(CPack)
