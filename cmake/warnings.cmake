# Warnings are errors in our own code.
function(tactora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror)
endfunction()

# The plugin computes in single precision on purpose: flag every silent widening to double.
function(tactora_plugin_warnings target)
  target_compile_options(${target} PRIVATE -Wdouble-promotion -Wconversion)
endfunction()
