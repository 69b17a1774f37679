# Shared build rules: sanitizers, the 32-bit build, GoogleTest and small helpers.

set(HOLVIK_M32_EMULATOR "" CACHE STRING
    "Command that runs the 32-bit test programs where this machine cannot (e.g. qemu-i386)")
if(HOLVIK_M32)
  add_compile_options(-m32)
  add_link_options(-m32)
  # Under qemu-i386 the kernel answers as to a 64-bit program: directory
  # offsets and file sizes only fit the large-file calls (readdir and stat
  # without them fail with EOVERFLOW on ext4).
  add_compile_definitions(_FILE_OFFSET_BITS=64)
  # ctest starts every test program built here under the emulator; tests
  # that start a 32-bit program themselves (the media host, seed makers)
  # put $HOLVIK_EMULATOR before it.
  if(HOLVIK_M32_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${HOLVIK_M32_EMULATOR})
  endif()
endif()
# ctest reads this file before it runs any test, so every test, fixture and
# script sees HOLVIK_EMULATOR as this build wants it, whatever the caller's
# environment holds.
if(HOLVIK_M32 AND HOLVIK_M32_EMULATOR)
  string(REPLACE ";" " " emulator_words "${HOLVIK_M32_EMULATOR}")
  file(WRITE ${CMAKE_BINARY_DIR}/holvik_emulator.cmake "set(ENV{HOLVIK_EMULATOR} \"${emulator_words}\")\n")
else()
  file(WRITE ${CMAKE_BINARY_DIR}/holvik_emulator.cmake "unset(ENV{HOLVIK_EMULATOR})\n")
endif()
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_BINARY_DIR}/holvik_emulator.cmake)

if(HOLVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(HOLVIK_TSAN)
  if(HOLVIK_SANITIZE OR HOLVIK_M32 OR HOLVIK_FUZZ)
    message(FATAL_ERROR "HOLVIK_TSAN goes alone: not with HOLVIK_SANITIZE, HOLVIK_M32 or HOLVIK_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Every program takes the project's QMutex, QWaitCondition and QSemaphore
  # calls through this library, ahead of Qt, so the sanitizer sees them.
  find_package(Qt5 REQUIRED COMPONENTS Core)
  add_library(holvik_tsan_qt_locks SHARED ${CMAKE_SOURCE_DIR}/tests/support/tsan_qt_locks.cpp)
  target_link_libraries(holvik_tsan_qt_locks PRIVATE Qt5::Core ${CMAKE_DL_LIBS})
  link_libraries(holvik_tsan_qt_locks)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# The CI builds of test.sh: line tables only (all a sanitizer report or a
# backtrace needs; full debug information costs a third of the compile), and
# test programs unoptimised (see tests/CMakeLists.txt).
option(HOLVIK_CI "Build for CI: -g1, test programs at -O0, lld where installed" OFF)
if(HOLVIK_CI)
  add_compile_options(-g1)
  # lld links a sanitizer test program in half the time of the default linker.
  find_program(HOLVIK_LLD ld.lld)
  if(HOLVIK_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Stops a leaf CMakeLists.txt from being read in the 32-bit build.
macro(holvik_skip_on_m32)
  if(HOLVIK_M32)
    return()
  endif()
endmacro()

# Adds every direct child folder of the current source folder that has a
# CMakeLists.txt, in name order.
function(holvik_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# GoogleTest is compiled from Debian's sources with this build's own flags, so
# the sanitizer and 32-bit builds get a matching copy.
if(HOLVIK_TESTS AND NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  # In the CI builds it is test-program code like the rest (unoptimised):
  # optimising it took as long as compiling ten test programs, in each build.
  if(HOLVIK_CI)
    foreach(library gtest gtest_main gmock gmock_main)
      target_compile_options(${library} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O0>)
    endforeach()
  endif()
endif()

# holvik_gtest(NAME SOURCES a.cpp b.cpp LIBS x y [LABELS l] [ENV K=V ...] [TIMEOUT s] [CASES])
# One test executable, registered as one ctest test; with CASES each of its
# test cases is a ctest test of its own, NAME.Suite.Case (listed when ctest
# starts), so that a long program's cases run side by side.
# A demux library's sources compiled into a static library of their own,
# for the tests that call its internal functions (a fast path held to its
# plain version): `name` is the library, `dir` the plug-in's folder below
# plugins/demux/.
function(holvik_demux_direct_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/plugins/demux/${dir}/*.c)
  add_library(${name} STATIC ${sources} ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/plugins/demux/${dir}
    ${CMAKE_SOURCE_DIR}/plugins/demux/${dir}/include)
  target_link_libraries(${name} PUBLIC kvr_plugin_convention)
endfunction()

function(holvik_gtest name)
  cmake_parse_arguments(T "CASES" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gmock gtest_main Threads::Threads)
  if(TARGET holvik_gtest_pch)
    target_precompile_headers(${name} REUSE_FROM holvik_gtest_pch)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_CASES)
    if(T_LABELS OR T_ENV)
      message(FATAL_ERROR "holvik_gtest(${name}): CASES takes no LABELS or ENV")
    endif()
    include(GoogleTest)
    # Each case keeps a core busy (see cmake/HolvikTestWeights.cmake).
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES TEST_PREFIX "${name}."
                         EXTRA_ARGS ${T_ARGS} PROPERTIES TIMEOUT ${T_TIMEOUT} PROCESSORS 2)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# holvik_waiting_test(name...) marks tests registered by add_test that spend
# most of their time asleep (a board tool's own pauses): ctest gives them one
# slot of two per core, not two (cmake/HolvikTestWeights.cmake), so that a
# busy test runs beside them instead of a core standing idle.
function(holvik_waiting_test)
  set_property(GLOBAL APPEND PROPERTY HOLVIK_WAITING_TESTS ${ARGN})
endfunction()

find_package(Threads REQUIRED)

include(HolvikFuzz)
include(HolvikPlugins)
