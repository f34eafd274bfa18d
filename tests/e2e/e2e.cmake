# End-to-end tests: the real programs run headless (or in a tmux pane) and their
# transcripts are checked. They carry the label "e2e", so that a run can pick them
# out or leave them out (`ctest -L e2e`, `-LE e2e`); the sanitizer run takes them too.
include_guard(GLOBAL)

add_library(vok_e2e_support STATIC ${VOK_ROOT}/tests/e2e/program_run.cpp)
target_include_directories(vok_e2e_support PUBLIC ${VOK_ROOT})
target_link_libraries(vok_e2e_support PUBLIC GTest::gtest vok_test_support)
vok_warnings(vok_e2e_support)

# The distributions that the installer's end-to-end tests build, and the databases
# the runs leave, read back.
add_library(vok_e2e_kit STATIC ${VOK_ROOT}/tests/e2e/kit.cpp ${VOK_ROOT}/tests/e2e/database_view.cpp)
target_link_libraries(vok_e2e_kit PUBLIC vok_e2e_support vok_charts vok_vokmsg vok_test_support)
vok_warnings(vok_e2e_kit)

# vok_e2e_test(name PROGRAMS target... LIBS lib... SOURCES file...): a vok_test with the
# end-to-end support and the label.
function(vok_e2e_test name)
  vok_test(${name} ${ARGN} LIBS vok_e2e_support PROPERTIES LABELS e2e)
endfunction()
