# The zip's texts must say truly which hosts the DLL loads into: the family of C++ names the DLL
# imports from the host's SDK library is the one INSTALL.txt and docs/dll.md name, the import
# INSTALL.txt quotes is one the DLL has, and the changelog's newest section is the version the
# zip carries.
# Usage: cmake -DOBJDUMP=... -DDLL=... -DINSTALL_TEXT=... -DDLL_DOC=... -DCHANGELOG=...
#              -DVERSION=... -P check-dll-texts.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${status})")
endif()

# The import table lists each library as "DLL Name: NAME", a header line, then one line a
# function ending in its name, then a blank line.
string(REPLACE "\n" ";" lines "${dump}")
set(inside OFF)
set(imports "")
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: (.*)$")
    string(TOLOWER "${CMAKE_MATCH_1}" library)
    if(library STREQUAL "pluginsdk.dll")
      set(inside ON)
    else()
      set(inside OFF)
    endif()
  elseif(inside AND line MATCHES "^[ \t]*$")
    set(inside OFF)
  elseif(inside AND line MATCHES "^[ \t]*[0-9a-f]+[ \t]+[0-9a-f]+[ \t]+([^ \t]+)[ \t]*$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(LENGTH imports count)
if(count EQUAL 0)
  message(FATAL_ERROR "${DLL} imports nothing from pluginsdk.dll, or its import table was not read:\n${dump}")
endif()

set(gcc 0)
set(msvc 0)
set(other "")
foreach(name IN LISTS imports)
  if(name MATCHES "^_Z")
    math(EXPR gcc "${gcc} + 1")
  elseif(name MATCHES "^\\?")
    math(EXPR msvc "${msvc} + 1")
  else()
    list(APPEND other "${name}")
  endif()
endforeach()
if(gcc EQUAL count)
  set(family "GCC")
elseif(msvc EQUAL count)
  set(family "Microsoft Visual C++")
else()
  message(FATAL_ERROR "${DLL} imports ${count} functions from pluginsdk.dll: ${gcc} under GCC's "
                      "names, ${msvc} under MSVC's and these under neither: ${other}")
endif()
message(STATUS "${DLL}: ${count} imports from pluginsdk.dll, all under ${family}'s C++ names")

# Texts compared with their lines joined and their Markdown quotes dropped.
function(read_flat path out)
  file(READ ${path} text)
  string(REGEX REPLACE "[\r\n\t ]+" " " text "${text}")
  string(REPLACE "`" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_flat(${INSTALL_TEXT} install)
read_flat(${DLL_DOC} doc)
foreach(page install doc)
  set(claim "loads only into a host whose pluginsdk.dll was built with ${family}")
  string(FIND "${${page}}" "${claim}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The ${page} text does not say \"${claim}\", which the DLL's imports make "
                        "true (INSTALL.txt: ${INSTALL_TEXT}, docs: ${DLL_DOC})")
  endif()
endforeach()

string(REGEX MATCHALL "_Z[A-Za-z0-9_]+" quoted "${install}")
if(NOT quoted)
  message(FATAL_ERROR "${INSTALL_TEXT} quotes no imported name for users to look for")
endif()
foreach(name IN LISTS quoted)
  if(NOT name IN_LIST imports)
    message(FATAL_ERROR "${INSTALL_TEXT} quotes ${name}, which ${DLL} does not import")
  endif()
endforeach()

file(STRINGS ${CHANGELOG} headings REGEX "^## ")
list(GET headings 0 newest)
if(NOT newest MATCHES "^## ${VERSION}( |$)" OR newest MATCHES "unreleased")
  message(FATAL_ERROR "${CHANGELOG}: the newest section is \"${newest}\", but the zip ships "
                      "version ${VERSION}")
endif()
