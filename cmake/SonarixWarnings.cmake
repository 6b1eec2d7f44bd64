# Warnings every target of the project is built with.
function(sonarix_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${SONARIX_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                           $<$<BOOL:${SONARIX_WERROR}>:-Werror>)
  endif()
endfunction()

# Qt defines that keep byte strings (Windows-1251 queries and pages) and text apart.
function(sonarix_strict_qt target)
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
    QT_NO_CAST_FROM_BYTEARRAY QT_NO_KEYWORDS)
endfunction()
