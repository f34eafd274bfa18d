# Breaks each rule of rooms.cmake on purpose in a small tree of its own and expects the
# check to fail, naming the file; a tree that keeps every rule must pass. Run as
# `cmake -DCHECK=<rooms.cmake> -DWORK=<scratch dir> -P rooms_rules.cmake`.
cmake_minimum_required(VERSION 3.25)

# file | include line | which rule it breaks
set(cases
    "installer/a.cpp|#include \"vertrieb/viewer.h\"|an arrow pointing up"
    "tools/maskc/a.cpp|#include \"database/engine.h\"|a tool using a room it is not given"
    "screen/a.cpp|#include \"platform/internal/input.h\"|platform/internal/ outside its room"
    "tests/charts/a.cpp|#include \"database/internal.h\"|database/internal.h in another room's test"
    "charts/a.cpp|#include \"database/node.h\"|a header of database/ that is not public"
    "installer/a.cpp|#include <unistd.h>|a host header outside platform/"
    "tools/vokdb/export.cpp|#include <sqlite3.h>|SQLite outside the export's writer"
    "installer/copy.cpp|#include <zlib.h>|zlib outside the unpacking")

function(write_tree root file line)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/tests/platform/a.cpp "#include \"platform/internal/input.h\"\n")
  file(WRITE ${root}/tests/e2e/a.cpp "#include <unistd.h>\n#include \"database/node.h\"\n")
  file(WRITE ${root}/installer/sha256.cpp "#include <openssl/evp.h>\n#include \"charts/a.h\"\n")
  file(WRITE ${root}/platform/a.cpp "#include <unistd.h>\n")
  if(NOT file STREQUAL "")
    file(WRITE ${root}/${file} "${line}\n")
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/check_rules.cmake)
write_tree(${WORK}/clean "" "")
expect_passes(${WORK}/clean "a tree that keeps every rule")
set(n 0)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 why)
  math(EXPR n "${n} + 1")
  write_tree(${WORK}/case${n} ${file} "${line}")
  expect_caught(${WORK}/case${n} "${file}" "${why} (${file}: ${line})")
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures EQUAL 0)
  message(STATUS "rooms: every rule broken on purpose was caught")
endif()
