# Warnings are errors in our own code.
function(tactora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror)
  # GCC 12 at -O3 reports std::string concatenations inlined from libstdc++ as overlapping
  # copies, a known false positive of -Wrestrict.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# The plugin computes in single precision on purpose: flag every silent widening to double.
function(tactora_plugin_warnings target)
  target_compile_options(${target} PRIVATE -Wdouble-promotion -Wconversion)
endfunction()
