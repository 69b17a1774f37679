# CMake's GoogleTest module, found first by include(GoogleTest) in this tree,
# with a longer default for gtest_discover_tests' DISCOVERY_TIMEOUT.
#
# With DISCOVERY_MODE PRE_TEST, ctest lists each test program's cases when
# it starts; a listing that takes longer than the timeout (CMake's default:
# 5 s) stops the whole run. A sanitizer build's Qt test program takes a
# second to list its cases on an idle machine and more than five on a
# loaded one. A call that sets its own timeout keeps it.
include(${CMAKE_ROOT}/Modules/GoogleTest.cmake)

set(HOLVIK_GTEST_DISCOVERY_TIMEOUT 120)

# Each argument is passed on as it came, semicolons and all (ENVIRONMENT
# "A=1;B=2" among the PROPERTIES).
function(gtest_discover_tests)
  set(call "")
  set(has_timeout FALSE)
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    set(arg "${ARGV${i}}")
    if(arg STREQUAL "DISCOVERY_TIMEOUT")
      set(has_timeout TRUE)
    endif()
    string(APPEND call " [==[${arg}]==]")
  endforeach()
  if(NOT has_timeout)
    string(APPEND call " DISCOVERY_TIMEOUT ${HOLVIK_GTEST_DISCOVERY_TIMEOUT}")
  endif()
  cmake_language(EVAL CODE "_gtest_discover_tests(${call})")
endfunction()
