# What the Windows cross build takes from the build machine, and how its tests meet Wine.

# nlohmann-json is header-only. Expose its folder alone: the cross compiler must not see the
# build machine's /usr/include, whose C library headers are not Windows ones.
find_path(TACTORA_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(TACTORA_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TACTORA_HOST_HEADERS})
file(CREATE_LINK ${TACTORA_NLOHMANN_DIR}/nlohmann ${TACTORA_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(tactora_nlohmann_json INTERFACE)
target_include_directories(tactora_nlohmann_json SYSTEM INTERFACE ${TACTORA_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS tactora_nlohmann_json)

# CLI11 is header-only too: its folder alone, the same way.
find_path(TACTORA_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
file(CREATE_LINK ${TACTORA_CLI11_DIR}/CLI ${TACTORA_HOST_HEADERS}/CLI SYMBOLIC)
add_library(tactora_cli11 INTERFACE)
target_include_directories(tactora_cli11 SYSTEM INTERFACE ${TACTORA_HOST_HEADERS})
add_library(CLI11::CLI11 ALIAS tactora_cli11)

# GoogleTest from Debian's sources, built with the cross compiler.
if(TACTORA_TESTS)
  set(TACTORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(NOT EXISTS ${TACTORA_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${TACTORA_GOOGLETEST_SOURCE} "
                        "(Debian package googletest)")
  endif()
  add_subdirectory(${TACTORA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
endif()

# Registers a test that runs under Wine. The first one also registers the tests that start the
# Wine session all of them share, making the prefix on the first run, and stop it at the end.
function(tactora_wine_test name)
  if(NOT TACTORA_WINE OR NOT TACTORA_WINESERVER OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "Wine not found: install the Debian packages wine and wine64")
  endif()
  get_property(registered GLOBAL PROPERTY TACTORA_WINE_SESSION)
  if(NOT registered)
    set_property(GLOBAL PROPERTY TACTORA_WINE_SESSION ON)
    foreach(action start stop)
      add_test(NAME wine_${action}
               COMMAND ${CMAKE_COMMAND} -DACTION=${action} -DWINE=${TACTORA_WINE}
                       -DWINESERVER=${TACTORA_WINESERVER} -DPREFIX=${TACTORA_WINE_PREFIX}
                       -P ${PROJECT_SOURCE_DIR}/cmake/wine-session.cmake)
    endforeach()
    set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
    set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
  endif()
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine)
  get_property(timeout TEST ${name} PROPERTY TIMEOUT)
  if(NOT timeout)
    set_property(TEST ${name} PROPERTY TIMEOUT 300) # a hung Wine must not stall the run
  endif()
endfunction()
