# Every arrow between the rooms points down: a room's files include only headers of
# its own room and of the rooms below it. Run as `cmake -DROOT=<source dir> -P
# rooms.cmake`; each include that points elsewhere is reported with its file, and
# the run fails.
cmake_minimum_required(VERSION 3.25)

set(allowed_platform "")
set(allowed_text platform)
set(allowed_configuration text)
set(allowed_database platform)
set(allowed_format text platform)
set(allowed_screen database text platform)
set(allowed_charts screen database format text platform)
set(allowed_installer charts screen database format configuration text platform)
set(allowed_vertrieb platform)
set(allowed_tools charts screen database format configuration text platform)
set(allowed_distribution tools platform)

set(rooms platform text configuration database format screen charts installer vertrieb tools
          distribution)
set(findings 0)
foreach(room ${rooms})
  file(GLOB_RECURSE files ${ROOT}/${room}/*.h ${ROOT}/${room}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
      if(NOT target STREQUAL room AND NOT target IN_LIST allowed_${room})
        file(RELATIVE_PATH shown ${ROOT} ${file})
        message(SEND_ERROR "${shown}: ${room}/ includes ${target}/ (${line})")
        math(EXPR findings "${findings} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(findings EQUAL 0)
  message(STATUS "rooms: every include points down")
endif()
