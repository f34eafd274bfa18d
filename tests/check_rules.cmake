# What the self-checks of the tree's checks share (rooms_rules.cmake, pages_rules.cmake):
# the check CHECK run on a scratch tree and its outcome judged. Each miss is reported
# with SEND_ERROR, so that the script ends with a non-zero status, and counted in
# `failures`.
set(failures 0)

# The check passes on the tree at `root`; `what` names the kind of tree.
function(expect_passes root what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK} RESULT_VARIABLE rc
                  OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${what} was refused:\n${err}")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
  endif()
endfunction()

# The check fails on the tree at `root`, and what it reports holds `named` (the file, or
# the page and line, that breaks the rule); `why` says what the tree breaks.
function(expect_caught root named why)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK} RESULT_VARIABLE rc
                  OUTPUT_QUIET ERROR_VARIABLE err)
  string(FIND "${err}" "${named}" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    message(SEND_ERROR "not caught: ${why}\n${err}")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
  endif()
endfunction()
