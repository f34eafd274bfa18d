# Warnings are errors in the project's own code.
function(vok_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                           -Wnon-virtual-dtor -Werror)
  # GCC 12 at -O3 reports -Wrestrict for the memcpy inside std::string's operator+
  # (GCC bug 105329); the warning is false there, so it stays a warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()

# A static library of one subsystem, its headers reached from the project root.
function(vok_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${VOK_ROOT})
  vok_warnings(${name})
endfunction()
