# Keeps the plugin's layers one way: plugin -> overlay -> controllers -> geometry -> sdk, none of
# them reaching into host/, and the plugin module linked against the SDK library alone.
#
# tactora_layers_test(MODULE_TARGET SDK_TARGET) registers the test `layers`. What the module is
# linked with is worked out here, from the targets; the test reads that list, scans the
# plugin's includes and reads the built module's imports (check-layers.cmake).

# Every target a target's link line reaches. A shared library's own dependencies stay behind it:
# only its interface carries on.
function(_tactora_link_closure target out)
  set(seen ${${out}})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "EXECUTABLE")
    get_target_property(items ${target} LINK_LIBRARIES)
  else()
    get_target_property(items ${target} INTERFACE_LINK_LIBRARIES)
  endif()
  if(NOT items)
    set(items "")
  endif()
  foreach(item IN LISTS items)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(TARGET ${item})
      _tactora_link_closure(${item} seen)
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(tactora_layers_test module_target sdk_target)
  set(linked "")
  _tactora_link_closure(${module_target} linked)
  # An alias names its target.
  set(resolved "")
  foreach(item IN LISTS linked)
    if(TARGET ${item})
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
    endif()
    list(APPEND resolved ${item})
  endforeach()
  set(list_file ${CMAKE_BINARY_DIR}/layers/${module_target}-links.txt)
  string(REPLACE ";" "\n" text "${resolved}")
  file(WRITE ${list_file} "${text}\n")

  if(WIN32)
    set(format PE)
  else()
    set(format ELF)
  endif()
  add_test(NAME layers
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                   -DMODULE=$<TARGET_FILE:${module_target}>
                   -DSDK_TARGET=${sdk_target}
                   -DSDK_LIBRARY=$<TARGET_FILE_NAME:${sdk_target}>
                   -DLINKS=${list_file} -DFORMAT=${format}
                   -DREADELF=${CMAKE_READELF} -DOBJDUMP=${CMAKE_OBJDUMP} -DNM=${CMAKE_NM}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check-layers.cmake)
endfunction()
