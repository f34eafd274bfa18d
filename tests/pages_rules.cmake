# Breaks each kind of reference that pages.cmake checks on purpose, one line of a page in
# a small tree of its own, and expects the check to fail naming that page and line; a
# page whose references all hold must pass. Run as
# `cmake -DCHECK=<pages.cmake> -DWORK=<scratch dir> -P pages_rules.cmake`.
cmake_minimum_required(VERSION 3.25)

# The page of the clean tree: every kind of reference, each one true.
set(clean_page [=[
# A page

Tests `Good.Case`, `Good.*`, `Param.Case`, `Pre/Param.Case/*`, `Pre/Param.Case/0`, `room::Good(x)`,
the test `good_ctest`, the fuzz target `good_fuzz`, `room/file.cpp`, `file.cpp`, `room/`,
`room/*.cpp`, [the other page](docs/other.md#a-heading), [this page](#a-page), a span
`room/file.cpp
--option` over a line end, and `Good.Case` in a fenced block is only text:

```sh
room/file.cpp --run
cmake --preset default && ctest --preset default
```
]=])
set(clean_ci "set -e\n  cmake --preset default\nctest --preset default\n")

# the broken line (as line 14 of the page) | what it breaks
set(cases
    "`Good.Missing`|a test no source defines"
    "`Good.Cas*x`|a pattern no test matches"
    "`Other/Param.Case/*`|a prefix no instantiation gives"
    "`Other/Good.Case`|a prefix on a test that is not parameterised"
    "the test `missing_ctest`|a ctest name no CMake file adds"
    "the fuzz target `missing_fuzz`|a fuzz target no CMake file adds"
    "`room/missing.cpp`|a path that is not there"
    "`room/*.h`|a pattern that matches nothing"
    "`missing.h`|a file name no file of the tree has"
    "run `tests/gone.sh build 3`|a path among the words of a command"
    "[gone](docs/gone.md)|a link to no file"
    "[gone](docs/other.md#gone)|a link to no heading"
    "[gone](#gone)|a link to no heading of its own page"
    "`Good.Case room/gone.cpp`|a path in a code span of several words"
    "`room/gone.cpp\n--option`|a path in a span over a line end"
    "`room::Gone`|a procedure no source has"
    "`gone::Good`|a namespace no source declares")

function(write_tree root line ci)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/tests/a_test.cpp
       "TEST(Good, Case) {}\nTEST_P(Param,\n       Case) {}\n"
       "INSTANTIATE_TEST_SUITE_P(Pre, Param, ::testing::Values(1));\n")
  file(WRITE ${root}/tests/CMakeLists.txt
       "add_test(NAME good_ctest COMMAND true)\nvok_fuzzer(good_fuzz SOURCES a.cpp)\n")
  file(WRITE ${root}/room/file.cpp "namespace room {\nvoid Good();\n}\n")
  file(WRITE ${root}/docs/other.md "# Other\n\n## A heading\n")
  file(WRITE ${root}/ARCHITECTURE.md "# Map\n\n`room/file.cpp` and `room/`\n")
  file(WRITE ${root}/README.md "${clean_page}\n${line}\n")
  file(WRITE ${root}/.ci/run "${ci}")
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/check_rules.cmake)
write_tree(${WORK}/clean "" "${clean_ci}")
expect_passes(${WORK}/clean "a page whose references all hold")
write_tree(${WORK}/ci "" "cmake --preset default\nctest --preset asan\n")
expect_caught(${WORK}/ci "README.md:11:" "CI that does not run the README's test command")
write_tree(${WORK}/order "" "ctest --preset default\ncmake --preset default\n")
expect_caught(${WORK}/order "README.md:11:" "CI that runs the test command out of order")
write_tree(${WORK}/map "" "${clean_ci}")
file(WRITE ${WORK}/map/room/other.cpp "")
expect_caught(${WORK}/map "room/other.cpp is named nowhere" "a source file the map does not name")
set(n 0)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 line)
  list(GET fields 1 why)
  string(REPLACE "\\n" "\n" line "${line}")
  math(EXPR n "${n} + 1")
  write_tree(${WORK}/case${n} "${line}" "${clean_ci}")
  expect_caught(${WORK}/case${n} "README.md:14:" "${why} (${line})")
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures EQUAL 0)
  message(STATUS "pages: every reference broken on purpose was caught")
endif()
