# Warnings are errors in the project's own code.
function(vok_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                           -Wnon-virtual-dtor -Werror)
endfunction()

# A static library of one subsystem, its headers reached from the project root.
function(vok_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${VOK_ROOT})
  vok_warnings(${name})
endfunction()
