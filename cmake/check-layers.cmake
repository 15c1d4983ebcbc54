# The layer check behind the test `layers` (see layers.cmake). Fails, naming each file and
# line, when
# - a file of the plugin (sdk/, plugin/, controllers/, overlay/, geometry/) includes anything
#   from host/, or a header outside the standard library ("<nlohmann/json.hpp>");
# - a layer includes one above it (plugin -> overlay -> controllers -> geometry -> sdk);
# - geometry/ includes from sdk/ anything but the value types (not the wrappers);
# - a folder of the host includes one above it (see "The host's layers" in CONTRIBUTING.md),
#   or includes by a bare name a header that is not in its own folder;
# - the module's link line holds a target other than the plugin's own code and the SDK library;
# - the built module imports a library other than the SDK library and system libraries, or
#   holds code of the host's (symbols in namespace host).

cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR MODULE SDK_TARGET SDK_LIBRARY LINKS FORMAT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check-layers.cmake needs -D${variable}=...")
  endif()
endforeach()

set(faults "")
macro(fault text)
  list(APPEND faults "${text}")
endmacro()

# Lower rank: lower layer. A file may include its own layer and those below.
set(rank_sdk 0)
set(rank_geometry 1)
set(rank_controllers 2)
set(rank_overlay 3)
set(rank_plugin 4)
set(layers sdk geometry controllers overlay plugin)

foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h
       ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        continue()
      endif()
      set(bracket "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_2}")
      set(where "${file}:${number}: includes ${header}")
      if(header MATCHES "^host/")
        fault("${where}: the plugin must not include the host")
      elseif(bracket STREQUAL "<")
        # Standard headers have no folder; <windows.h> is the system's.
        if(header MATCHES "/")
          fault("${where}: the plugin uses nothing beyond the standard library")
        endif()
      elseif(header MATCHES "^([a-z]+)/")
        set(target_layer ${CMAKE_MATCH_1})
        if(NOT target_layer IN_LIST layers)
          fault("${where}: not a layer of the plugin")
        elseif(rank_${target_layer} GREATER rank_${layer})
          fault("${where}: ${layer}/ is below ${target_layer}/")
        elseif(layer STREQUAL "geometry" AND target_layer STREQUAL "sdk" AND
               NOT header STREQUAL "sdk/value_types.h")
          fault("${where}: geometry/ works on the SDK's value types only")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# The host's folders, from the bottom; a folder may include its own rank and those below, and
# every rank may use the SDK's headers.
set(host_ranks
    "world canvas"
    "pluginsdk loader scenario"
    "render"
    "outputs"
    "frame"
    "live"
    "app")
set(rank 0)
set(host_folders "")
foreach(folders IN LISTS host_ranks)
  string(REPLACE " " ";" folders "${folders}")
  foreach(folder IN LISTS folders)
    set(host_rank_${folder} ${rank})
    list(APPEND host_folders ${folder})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()
file(GLOB children RELATIVE ${SOURCE_DIR}/host ${SOURCE_DIR}/host/*)
foreach(child IN LISTS children)
  if(IS_DIRECTORY ${SOURCE_DIR}/host/${child} AND NOT child IN_LIST host_folders)
    fault("host/${child}/: a folder of the host without a layer (give it one in check-layers.cmake and CONTRIBUTING.md)")
  endif()
endforeach()
foreach(folder IN LISTS host_folders)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/host/${folder}/*.h
       ${SOURCE_DIR}/host/${folder}/*.cpp ${SOURCE_DIR}/host/${folder}/*.in)
  foreach(file IN LISTS files)
    get_filename_component(own_dir ${SOURCE_DIR}/${file} DIRECTORY)
    file(STRINGS ${SOURCE_DIR}/${file} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(header "${CMAKE_MATCH_1}")
      set(where "${file}:${number}: includes ${header}")
      if(header MATCHES "^host/([a-z]+)/")
        set(target_folder ${CMAKE_MATCH_1})
        if(NOT target_folder IN_LIST host_folders)
          fault("${where}: not a folder of the host")
        elseif(host_rank_${target_folder} GREATER host_rank_${folder})
          fault("${where}: host/${folder}/ is below host/${target_folder}/")
        endif()
      elseif(header MATCHES "^sdk/")
        # The SDK is below every folder of the host.
      elseif(NOT header MATCHES "/" AND NOT EXISTS ${own_dir}/${header})
        fault("${where}: not in its own folder (name another folder's header by its path)")
      elseif(header MATCHES "/" AND NOT header MATCHES "^(host|sdk)/")
        fault("${where}: neither the host nor the SDK")
      endif()
    endforeach()
  endforeach()
endforeach()

# The link line, as the build worked it out from the targets.
file(STRINGS ${LINKS} linked)
foreach(item IN LISTS linked)
  if(NOT item MATCHES "^(tactora_core|sdk_headers|${SDK_TARGET})$" AND
     NOT item MATCHES "^-" AND NOT item MATCHES "^(dl|m|pthread)$")
    fault("${MODULE}: linked with ${item}: the module links the SDK library and the plugin's own code only")
  endif()
endforeach()

# The imports of the built module.
if(NOT EXISTS ${MODULE})
  fault("${MODULE}: not built")
elseif(FORMAT STREQUAL "ELF")
  execute_process(COMMAND ${READELF} --dynamic --wide ${MODULE} OUTPUT_VARIABLE dynamic
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    fault("${MODULE}: readelf failed (${result})")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
  if(NOT needed)
    fault("${MODULE}: readelf shows no imported library; the SDK library is missing")
  endif()
  set(sdk_library "${SDK_LIBRARY}")
  set(system_libraries
      "^(libc|libm|libdl|libpthread|librt|libstdc\\+\\+|libgcc_s|libasan|libubsan|ld-linux[-a-z0-9_]*)\\.so(\\.[0-9]+)*$")
  set(imported "")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
    list(APPEND imported "${library}")
  endforeach()
  # Host code linked in statically shows in the symbol table.
  execute_process(COMMAND ${NM} --demangle --defined-only ${MODULE} OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    fault("${MODULE}: nm failed (${result})")
  endif()
  string(REGEX MATCHALL "[^\n]* host::[^\n]*" host_symbols "${symbols}")
  if(host_symbols)
    list(GET host_symbols 0 first)
    fault("${MODULE}: holds host code, for instance ${first}")
  endif()
else()
  execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    fault("${MODULE}: objdump failed (${result})")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  # Windows names its DLLs in any case.
  string(TOLOWER "${SDK_LIBRARY}" sdk_library)
  set(system_libraries "^(kernel32|user32|msvcrt|ntdll|advapi32|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
  set(imported "")
  foreach(entry IN LISTS imports)
    string(REGEX REPLACE "DLL Name: ([^ \t\r]+).*" "\\1" library "${entry}")
    string(TOLOWER "${library}" library)
    list(APPEND imported "${library}")
  endforeach()
endif()
if(EXISTS ${MODULE})
  set(found_sdk FALSE)
  foreach(library IN LISTS imported)
    if(library STREQUAL sdk_library)
      set(found_sdk TRUE)
    elseif(NOT library MATCHES "${system_libraries}")
      fault("${MODULE}: imports ${library}: neither the SDK library nor a system library")
    endif()
  endforeach()
  if(NOT found_sdk)
    fault("${MODULE}: does not import ${SDK_LIBRARY}")
  endif()
endif()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "${count} layer fault(s):\n  ${text}")
endif()
message(STATUS "layers: the plugin's and the host's includes go one way; ${MODULE} links and imports the SDK library and system libraries only")
