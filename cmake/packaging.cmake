# The version number, the DLL's version resource, install rules and the zip users install from.
# Included at the end of the top-level CMakeLists.txt, once the targets exist.

# project(VERSION) is the one place the version is written. The plugin's descriptor reads it from
# this generated header, the DLL's version resource from the generated resource script (the
# host's --version takes it as a compile definition).
set(TACTORA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/packaging/Version.h.in
               ${TACTORA_GENERATED_DIR}/version/TactoraVersion.h @ONLY)
add_library(tactora_version INTERFACE)
target_include_directories(tactora_version INTERFACE ${TACTORA_GENERATED_DIR}/version)
target_link_libraries(TactoraPlugin PRIVATE tactora_version)
if(TARGET TactoraPluginFuzz)
  target_link_libraries(TactoraPluginFuzz PRIVATE tactora_version)
endif()

# The descriptor names its source file without this machine's paths. The compiler may be handed
# the file by a path relative to the build folder (ccache with base_dir rewrites absolute paths
# so), which the absolute prefix map does not catch: map that form too.
file(RELATIVE_PATH TACTORA_SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/$" "" TACTORA_SOURCE_FROM_BUILD "${TACTORA_SOURCE_FROM_BUILD}")
foreach(target TactoraPlugin TactoraPluginFuzz)
  if(TARGET ${target} AND TACTORA_SOURCE_FROM_BUILD)
    target_compile_options(${target} PRIVATE -ffile-prefix-map=${TACTORA_SOURCE_FROM_BUILD}/=)
  endif()
endforeach()

option(TACTORA_STRIP "Strip the symbol tables from the plugin DLL (release packages)" OFF)

if(WIN32)
  # Windows shows this in the DLL's properties; the host's plugin manager may show it too.
  enable_language(RC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/TactoraPlugin.rc.in
                 ${TACTORA_GENERATED_DIR}/TactoraPlugin.rc @ONLY)
  target_sources(TactoraPlugin PRIVATE ${TACTORA_GENERATED_DIR}/TactoraPlugin.rc)
  if(TARGET tactora_tests)
    # The file test checks that the resource carries this version.
    target_link_libraries(tactora_tests PRIVATE tactora_version)
  endif()
  if(TACTORA_STRIP)
    # Only the symbol table goes; the export directory the host reads stays.
    target_link_options(TactoraPlugin PRIVATE -s)
  endif()

  # The package holds the plugin DLL and how to install it, nothing else: above all not the
  # stand-in SDK library pluginsdk.dll, which would shadow the host's own.
  install(TARGETS TactoraPlugin LIBRARY DESTINATION . COMPONENT plugin)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/INSTALL.txt.in ${TACTORA_GENERATED_DIR}/INSTALL.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${TACTORA_GENERATED_DIR}/INSTALL.txt ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION . COMPONENT plugin)

  set(CPACK_PACKAGE_NAME TactoraPlugin)
  set(CPACK_PACKAGE_VENDOR "Tactora")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tactora, a replay-review plugin (64-bit Windows DLL)")
  set(CPACK_PACKAGE_FILE_NAME TactoraPlugin-${PROJECT_VERSION}-win64)
  set(CPACK_GENERATOR ZIP)
  # The files sit at the top of the zip, beside each other, as they go into the plugin folder.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENTS_ALL plugin)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_STRIP_FILES OFF) # TACTORA_STRIP strips at link time, so the build tree's DLL is the shipped one
  set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
  include(CPack)
endif()
