# Assembles the page's folder SITE: the page's files (from the folder PAGE), the README as a
# UTF-8 text page, the pad pictures (PICTURES) and the texture library
# (LIBRARY) with library.txt, its textures by family.
#   cmake -DSITE=... -DREADME=... -DPICTURES=... -DLIBRARY=... -DPAGE=... -P MakeSite.cmake
file(MAKE_DIRECTORY ${SITE}/pictures)
file(GLOB page ${PAGE}/*.html ${PAGE}/*.js ${PAGE}/*.css)
file(COPY ${page} DESTINATION ${SITE})

# A browser guesses a plain text file's encoding: this page says UTF-8.
file(READ ${README} text)
string(REPLACE "&" "&amp;" text "${text}")
string(REPLACE "<" "&lt;" text "${text}")
string(REPLACE ">" "&gt;" text "${text}")
file(WRITE ${SITE}/readme.html.part "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\
<title>Kivander: README</title><style>body{max-width:60em;margin:1em auto;padding:0 1em}\
pre{white-space:pre-wrap;font-size:15px;line-height:1.4}</style></head><body><pre>${text}</pre></body></html>\n")
file(RENAME ${SITE}/readme.html.part ${SITE}/readme.html)

file(GLOB pictures ${PICTURES}/PAD_*.jpg)
file(COPY ${pictures} DESTINATION ${SITE}/pictures)
file(REMOVE_RECURSE ${SITE}/library)
file(COPY ${LIBRARY}/ DESTINATION ${SITE}/library)
file(GLOB_RECURSE textures RELATIVE ${SITE}/library ${SITE}/library/*.texture)
list(SORT textures)
set(list "")
foreach(texture IN LISTS textures)
    string(REGEX REPLACE "\\.texture$" "" name "${texture}")
    string(APPEND list "${name}\n")
endforeach()
file(WRITE ${SITE}/library.txt "${list}")
