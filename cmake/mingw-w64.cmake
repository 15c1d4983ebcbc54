# Cross-builds 64-bit Windows binaries with Debian's mingw-w64 (posix thread model) and runs
# them under Wine. Usage: cmake --preset windows, or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TACTORA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TACTORA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TACTORA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TACTORA_MINGW_PREFIX}-windres)

# Headers and libraries come from the mingw-w64 sysroot only; build tools from the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${TACTORA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes (libgcc, libstdc++, winpthread) are linked into every binary, so a
# module needs nothing beside it but system DLLs and pluginsdk.dll.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static")
endforeach()

# Tests run under Wine, in a prefix of their own inside the build tree, without its debug chatter
# and without the offers to install Mono or Gecko, which nothing here needs.
find_program(TACTORA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(TACTORA_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine
             NO_CMAKE_FIND_ROOT_PATH)
set(TACTORA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
if(TACTORA_WINE AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${TACTORA_WINE_PREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
      ${TACTORA_WINE})
endif()
