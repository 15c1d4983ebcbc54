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

  # The zip's texts and the DLL's imports must agree on the hosts it loads into.
  if(TACTORA_TESTS)
    find_program(TACTORA_OBJDUMP NAMES ${CMAKE_OBJDUMP} x86_64-w64-mingw32-objdump REQUIRED)
    add_test(NAME dll_texts_match_imports
             COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TACTORA_OBJDUMP} -DDLL=$<TARGET_FILE:TactoraPlugin>
                     -DINSTALL_TEXT=${TACTORA_GENERATED_DIR}/INSTALL.txt
                     -DDLL_DOC=${PROJECT_SOURCE_DIR}/docs/dll.md
                     -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DVERSION=${PROJECT_VERSION}
                     -P ${PROJECT_SOURCE_DIR}/cmake/check-dll-texts.cmake)
  endif()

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

# tactora-host installed as a tool (cmake --install, or the Debian package below). The program,
# the plugin module and the SDK library sit together in libexec/tactora-host, as in the build
# folder, so that the host finds the module beside itself and both find the library by
# $ORIGIN; bin/tactora-host is a link to the program. Text is drawn with the DejaVu Sans that
# fontconfig finds, as in the source tree.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  include(GNUInstallDirs)
  # libexec: the folder is the program's own, not one the dynamic linker searches, so the package
  # runs no ldconfig for it.
  set(TACTORA_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBEXECDIR}/tactora-host)
  set_target_properties(tactora-host TactoraPlugin pluginsdk PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS tactora-host RUNTIME DESTINATION ${TACTORA_INSTALL_LIBDIR} COMPONENT host)
  install(TARGETS TactoraPlugin pluginsdk LIBRARY DESTINATION ${TACTORA_INSTALL_LIBDIR}
          COMPONENT host)
  file(RELATIVE_PATH TACTORA_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${TACTORA_INSTALL_LIBDIR})
  file(MAKE_DIRECTORY ${TACTORA_GENERATED_DIR}/bin)
  file(CREATE_LINK ${TACTORA_BIN_TO_LIB}/tactora-host ${TACTORA_GENERATED_DIR}/bin/tactora-host
       SYMBOLIC)
  install(FILES ${TACTORA_GENERATED_DIR}/bin/tactora-host DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT host)

  # The man page compressed as Debian installs man pages: gzip at its best, without a name or
  # time in the header, so that two builds give the same file.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/tactora-host.1.in
                 ${TACTORA_GENERATED_DIR}/man/tactora-host.1 @ONLY)
  find_program(TACTORA_GZIP gzip REQUIRED)
  execute_process(COMMAND ${TACTORA_GZIP} -9 -n -c ${TACTORA_GENERATED_DIR}/man/tactora-host.1
                  OUTPUT_FILE ${TACTORA_GENERATED_DIR}/man/tactora-host.1.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${TACTORA_GENERATED_DIR}/man/tactora-host.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT host)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tactora-host.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME tactora-host COMPONENT host)

  # The docs as they lie in the source tree, so that their links and pictures work: README.md
  # beside docs/, and what they link to from outside docs/ (the example scenarios, by a link to
  # where they are installed; the scripts and settings files the docs name, to read).
  set(TACTORA_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tactora-host)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md ${PROJECT_SOURCE_DIR}/CMakePresets.json
                ${PROJECT_SOURCE_DIR}/.clang-format ${PROJECT_SOURCE_DIR}/.editorconfig
          DESTINATION ${TACTORA_DOCDIR} COMPONENT host)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${TACTORA_DOCDIR}/docs COMPONENT host
          FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.gif" PATTERN "*.json")
  install(FILES ${PROJECT_SOURCE_DIR}/scripts/deps.sh ${PROJECT_SOURCE_DIR}/scripts/make_gallery.sh
          DESTINATION ${TACTORA_DOCDIR}/scripts COMPONENT host)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/make_default_scenario.py
          DESTINATION ${TACTORA_DOCDIR}/tools COMPONENT host)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenarios/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tactora-host/scenarios
          COMPONENT host FILES_MATCHING PATTERN "*.json")
  # The examples name their schema as ../../docs/scenario.schema.json.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/scenario.schema.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/tactora-host/docs COMPONENT host)
  file(RELATIVE_PATH TACTORA_DOC_TO_SCENARIOS /${TACTORA_DOCDIR}
       /${CMAKE_INSTALL_DATADIR}/tactora-host/scenarios)
  file(MAKE_DIRECTORY ${TACTORA_GENERATED_DIR}/doc)
  file(CREATE_LINK ${TACTORA_DOC_TO_SCENARIOS} ${TACTORA_GENERATED_DIR}/doc/scenarios SYMBOLIC)
  install(FILES ${TACTORA_GENERATED_DIR}/doc/scenarios DESTINATION ${TACTORA_DOCDIR}
          COMPONENT host)

  # What Debian wants beside the docs: the copyright and a changelog in its own format
  # (CHANGELOG.md says what changed), compressed.
  set(TACTORA_DEB_MAINTAINER "Tactora developers <maintainers@tactora-project.org>" CACHE STRING
      "The Debian package's maintainer and the changelog's signer: the project's address")
  # The time of the build, or SOURCE_DATE_EPOCH's for a reproducible one.
  string(TIMESTAMP TACTORA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${TACTORA_GENERATED_DIR}/doc/changelog
                 @ONLY)
  execute_process(COMMAND ${TACTORA_GZIP} -9 -n -c ${TACTORA_GENERATED_DIR}/doc/changelog
                  OUTPUT_FILE ${TACTORA_GENERATED_DIR}/doc/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${TACTORA_GENERATED_DIR}/doc/changelog.gz
          DESTINATION ${TACTORA_DOCDIR} COMPONENT host)

  # The Debian package of the host tools: cmake --workflow --preset deb.
  set(CPACK_PACKAGE_NAME tactora-host)
  set(CPACK_PACKAGE_VENDOR "Tactora")
  set(CPACK_PACKAGE_CONTACT "${TACTORA_DEB_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "stand-in host that plays scripted replays through the Tactora plugin")
  set(CPACK_PACKAGE_DESCRIPTION
      "tactora-host loads the Tactora replay-review plugin module, plays a scripted\n\
replay through it, records every SDK call it makes and shows what it draws:\n\
PNG pictures, videos and a live window.")
  set(CPACK_GENERATOR DEB)
  set(CPACK_COMPONENTS_ALL host)
  set(CPACK_DEB_COMPONENT_INSTALL OFF)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the libraries' packages, from the binaries
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, man-db")
  # dpkg-shlibdeps must find the SDK library the program and the module link to.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
  include(CPack)
endif()

