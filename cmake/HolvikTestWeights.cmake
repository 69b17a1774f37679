# Test weights for ctest's parallel runs.
#
# Most of the application's test cases (gtest cases listed when ctest
# starts) spend their time waiting on a thread, a timer or the engine
# stand-in, and take little processor; the others (decoders, demuxers and
# their oracles, mutation runs, the programs that draw the screen) keep a
# core busy. test.sh runs ctest with two slots per core: each busy test
# takes two slots (PROCESSORS 2), so no more busy tests run than there are
# cores, and the waiting cases fill the time that would otherwise be idle.
#
# holvik_weigh_tests() is called once every test folder has been added: it
# gives every test registered so far (by add_test, so not the listed gtest
# cases) two slots. set_tests_properties() reaches only the tests of its own
# folder, so the weights are set by ctest itself, from a file included by
# the last folder it reads (cmake/test-weights).
function(_holvik_collect_tests dir out)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    _holvik_collect_tests(${child} child_tests)
    list(APPEND tests ${child_tests})
  endforeach()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

# The tests marked by holvik_waiting_test() (cmake/Holvik.cmake) keep one.

function(holvik_weigh_tests)
  _holvik_collect_tests(${CMAKE_SOURCE_DIR} tests)
  get_property(waiting GLOBAL PROPERTY HOLVIK_WAITING_TESTS)
  if(waiting)
    list(REMOVE_ITEM tests ${waiting})
  endif()
  set(file ${CMAKE_BINARY_DIR}/test-weights.cmake)
  set(text "# Made by cmake/HolvikTestWeights.cmake: the tests that keep a core busy.\n")
  foreach(test ${tests})
    string(APPEND text "set_tests_properties([==[${test}]==] PROPERTIES PROCESSORS 2)\n")
  endforeach()
  file(WRITE ${file}.new "${text}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
  set(HOLVIK_TEST_WEIGHTS_FILE ${file})
  add_subdirectory(${CMAKE_SOURCE_DIR}/cmake/test-weights ${CMAKE_BINARY_DIR}/test-weights)
endfunction()
