# A target that reads X events beside Qt's (xcb): linked to libxcb where there
# is X11; nothing elsewhere.
function(sonarix_use_xcb target)
  if(UNIX AND NOT APPLE)
    if(NOT TARGET PkgConfig::XCB)
      find_package(PkgConfig REQUIRED)
      pkg_check_modules(XCB REQUIRED IMPORTED_TARGET GLOBAL xcb)
    endif()
    target_link_libraries(${target} PRIVATE PkgConfig::XCB)
  endif()
endfunction()
