# End-to-end tests: the real programs run headless (or in a tmux pane) and their
# transcripts are checked. They carry the label "e2e", so that a run can pick them
# out or leave them out (`ctest -L e2e`, `-LE e2e`); the sanitizer run takes them too.
include_guard(GLOBAL)

add_library(vok_e2e_support STATIC ${VOK_ROOT}/tests/e2e/program_run.cpp)
target_include_directories(vok_e2e_support PUBLIC ${VOK_ROOT})
target_link_libraries(vok_e2e_support PUBLIC GTest::gtest)
vok_warnings(vok_e2e_support)

# The distributions that the installer's end-to-end tests build, and the databases
# the runs leave, read back.
add_library(vok_e2e_kit STATIC ${VOK_ROOT}/tests/e2e/kit.cpp ${VOK_ROOT}/tests/e2e/database_view.cpp)
target_link_libraries(vok_e2e_kit PUBLIC vok_e2e_support vok_charts vok_vokmsg vok_test_support)
vok_warnings(vok_e2e_kit)

# vok_e2e_test(name PROGRAMS target... LIBS lib... SOURCES file...): each program's
# path reaches the test as the macro <TARGET>_PROGRAM, e.g. VERTRIEB_PROGRAM.
function(vok_e2e_test name)
  cmake_parse_arguments(ARG "" "" "PROGRAMS;LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vok_e2e_support ${ARG_LIBS} GTest::gtest
                                        GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${VOK_ROOT})
  vok_warnings(${name})
  foreach(program ${ARG_PROGRAMS})
    string(TOUPPER ${program} macro)
    target_compile_definitions(${name} PRIVATE ${macro}_PROGRAM="$<TARGET_FILE:${program}>")
    add_dependencies(${name} ${program})
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES PROPERTIES TIMEOUT 120
                       LABELS e2e)
endfunction()
