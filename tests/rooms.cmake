# The rules of ARCHITECTURE.md between the rooms, checked over every source file:
#   1. every arrow points down: a room's files include only headers of their own room
#      and of the rooms below it (a tool only what ARCHITECTURE.md gives that tool);
#   2. a room's internal headers (platform/internal/, database/internal.h) are included
#      only inside their room and by that room's own tests;
#   3. other rooms use only the public headers of database/;
#   4. host headers (anything but the C++ standard library) only in platform/, and each
#      host library only in the one place that owns it.
# Run as `cmake -DROOT=<source dir> -P rooms.cmake`; each include that breaks a rule is
# reported with its file and the rule, and the run fails.
cmake_minimum_required(VERSION 3.25)

# Rule 1: per unit (a room, or a tool's folder), the rooms or single headers it may use.
set(allowed_platform "")
set(allowed_text platform)
set(allowed_configuration text)
set(allowed_database platform)
set(allowed_format text platform)
set(allowed_screen database text platform)
set(allowed_charts screen database format text platform)
set(allowed_installer charts screen database format configuration text platform)
set(allowed_vertrieb platform)
set(allowed_tools/common platform)
set(allowed_tools/maskc platform screen/mask_layout.h tools/common)
set(allowed_tools/vokdb charts database platform tools/common)
set(allowed_tools/vokmsg screen database platform tools/common)
set(allowed_tools/vokdist configuration platform tools/common)
set(allowed_distribution tools/maskc tools/vokdist tools/common platform)
set(units platform text configuration database format screen charts installer vertrieb
          tools/common tools/maskc tools/vokdb tools/vokmsg tools/vokdist distribution)

# Rule 3: what other rooms may include of database/ (tests and benchmarks may also reach
# the block and node layouts and the journal switch to build and measure files).
set(database_public engine.h check.h scan.h mend.h real48.h)
set(database_for_tests ${database_public} block.h node.h journal.h cache.h)

# Rule 4: host libraries and the one place each may be included from.
set(host_libraries "zlib.h=distribution/unpack/" "sqlite3.h=tools/vokdb/export_sqlite.cpp"
                   "openssl/=installer/sha256.cpp")

set(findings 0)
macro(report shown line why)
  message(SEND_ERROR "${shown}: ${why} (${line})")
  math(EXPR findings "${findings} + 1")
endmacro()

# The unit of a file below ROOT: the longest unit whose folder holds it.
function(unit_of relative out)
  set(found "")
  foreach(unit ${units})
    string(LENGTH "${unit}/" n)
    string(SUBSTRING "${relative}" 0 ${n} head)
    if(head STREQUAL "${unit}/")
      set(found ${unit})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Whether `header` (room/.../file.h) is one of the `allowed` rooms or single headers.
function(allowed_header header allowed out)
  set(ok FALSE)
  foreach(entry ${allowed})
    string(LENGTH "${entry}" n)
    string(SUBSTRING "${header}" 0 ${n} head)
    if(head STREQUAL entry)
      string(SUBSTRING "${header}" ${n} 1 next)
      if(next STREQUAL "" OR next STREQUAL "/")
        set(ok TRUE)
      endif()
    endif()
  endforeach()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

function(check_project_include shown relative unit test_room header line)
  string(REGEX MATCH "^[a-z_]+" room "${header}")
  if(header MATCHES "^platform/internal/" AND NOT unit STREQUAL "platform"
     AND NOT test_room STREQUAL "platform")
    report(${shown} "${line}" "platform/internal/ is used outside platform/ and its tests")
  endif()
  if(header STREQUAL "database/internal.h" AND NOT unit STREQUAL "database"
     AND NOT test_room STREQUAL "database")
    report(${shown} "${line}" "database/internal.h is used outside database/ and its tests")
  endif()
  if(room STREQUAL "database" AND NOT unit STREQUAL "database"
     AND NOT header STREQUAL "database/internal.h")
    string(REGEX REPLACE "^database/" "" name "${header}")
    if(unit STREQUAL "")
      set(public ${database_for_tests})
    else()
      set(public ${database_public})
    endif()
    if(NOT name IN_LIST public)
      report(${shown} "${line}" "${header} is no public header of database/")
    endif()
  endif()
  if(NOT unit STREQUAL "")
    allowed_header("${header}" "${unit};${allowed_${unit}}" ok)
    if(NOT ok)
      report(${shown} "${line}" "${unit}/ includes ${header}, which it may not use")
    endif()
  endif()
  set(findings ${findings} PARENT_SCOPE)
endfunction()

function(check_host_include shown relative unit header line)
  if(NOT header MATCHES "[./]")
    return()  # a header of the C++ standard library
  endif()
  if(unit STREQUAL "" OR unit STREQUAL "platform")
    return()  # tests, benchmarks and the platform may include the host's headers
  endif()
  foreach(entry ${host_libraries})
    string(REGEX REPLACE "=.*" "" library "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" owner "${entry}")
    string(LENGTH "${library}" n)
    string(SUBSTRING "${header}" 0 ${n} head)
    if(head STREQUAL library)
      string(LENGTH "${owner}" m)
      string(SUBSTRING "${relative}" 0 ${m} place)
      if(NOT place STREQUAL owner)
        report(${shown} "${line}" "<${header}> belongs to ${owner} only")
      endif()
      set(findings ${findings} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  report(${shown} "${line}" "<${header}> is a host header outside platform/")
  set(findings ${findings} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
foreach(relative ${files})
  if(relative MATCHES "^(build|\\.git)/")
    continue()
  endif()
  unit_of("${relative}" unit)
  set(test_room "")
  if(relative MATCHES "^tests/([a-z_]+)/")
    set(test_room ${CMAKE_MATCH_1})
  endif()
  file(STRINGS ${ROOT}/${relative} includes REGEX "^#include [\"<]")
  foreach(line ${includes})
    if(line MATCHES "^#include \"([a-z_]+/[^\"]+)\"")
      check_project_include(${relative} ${relative} "${unit}" "${test_room}" ${CMAKE_MATCH_1}
                            "${line}")
    elseif(line MATCHES "^#include <([^>]+)>")
      check_host_include(${relative} ${relative} "${unit}" ${CMAKE_MATCH_1} "${line}")
    endif()
  endforeach()
endforeach()
if(findings EQUAL 0)
  message(STATUS "rooms: every include keeps the rules")
endif()
