# Project helpers.

# Narrow literals of the payment side are cp1251 at run time.
function(pv_cp1251 target)
  target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=CP1251)
endfunction()

# A shared library or plug-in: hidden symbols, bound to its own copies.
function(pv_shared_options target)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
endfunction()

add_custom_target(pv_concurrency_tests)

# Run each test program whole under CTest (one entry a program) rather than
# one process a test.
option(PV_TEST_WHOLE "CTest runs each test program whole" OFF)

# Test programs compile their files in batches of PV_TEST_UNITY_BATCH.
option(PV_TEST_UNITY "Compile each test program's files as a few units" ON)
set(PV_TEST_UNITY_BATCH 16 CACHE STRING "Test files in one compiled unit")

# Libraries compile their files in batches of PV_LIB_UNITY_BATCH as well
# (pv_unity_libraries, called once every component has defined its targets):
# the framework headers are read and their inline code generated once a batch.
# A library's files share one character set, so a batch never mixes two. Names
# local to one file of a library must differ from those of its other files; a
# file that cannot share a unit sets SKIP_UNITY_BUILD_INCLUSION, a library
# whose files cannot the target property PV_NO_UNITY.
option(PV_LIB_UNITY "Compile each library's files as a few units" ON)
set(PV_LIB_UNITY_BATCH 24 CACHE STRING "Library files in one compiled unit")

function(pv_unity_libraries dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(no_unity ${t} PV_NO_UNITY)
    if(type MATCHES "^(STATIC|OBJECT|SHARED|MODULE)_LIBRARY$" AND NOT t MATCHES "^pv_test_pch" AND NOT no_unity)
      set_target_properties(${t} PROPERTIES UNITY_BUILD ${PV_LIB_UNITY}
        UNITY_BUILD_BATCH_SIZE ${PV_LIB_UNITY_BATCH})
      if(PV_LIB_UNITY)
        # A batch includes its files as if they were headers; a class in a
        # file's anonymous namespace is still used by that file alone.
        target_compile_options(${t} PRIVATE -Wno-subobject-linkage)
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    pv_unity_libraries(${d})
  endforeach()
endfunction()

# The headers most tests include, precompiled once for each character set the
# tests compile with (a precompiled header is only used with the flags it was
# made with). Test objects take them from pv_test_pch or pv_test_pch_cp1251.
set(PV_TEST_PCH_STD <algorithm> <atomic> <chrono> <cstdio> <cstdlib> <cstring> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <set> <sstream> <string> <thread> <vector>
  <gtest/gtest.h> <gmock/gmock.h>)
set(PV_TEST_PCH_FRAMEWORK <framework/base/GBaseObj.h> <framework/config/AProperties.h>
  <framework/logger/ILogger.h>)

# In the CI build the test programs' own files (and those of their helper
# programs and of the benchmarks, which that build never runs) compile
# without optimisation: generating their code (large test bodies, every check
# instrumented by the sanitizers) is most of the build, and -O0 takes about
# half the time of -O1. The libraries and simulators they test keep the CI
# flags.
set(PV_TEST_CI_FLAGS -O0 CACHE STRING "Extra compile flags of the test programs in the CI build")
# Under ASan their own files also go without the undefined-behaviour checks,
# which cost about 40 % of their compile time at -O0: the code under test (the
# libraries, simulators and peers) keeps them.
set(pv_test_ci_san "")
if(PV_SANITIZE STREQUAL "asan")
  set(pv_test_ci_san -fno-sanitize=undefined)
endif()

# The CI build's flags of code that only tests or benchmarks compile.
function(pv_ci_own_flags target)
  set(flags ${PV_TEST_CI_FLAGS} ${pv_test_ci_san})
  target_compile_options(${target} PRIVATE "$<$<CONFIG:CI>:${flags}>")
endfunction()

function(pv_test_compile_options target)
  pv_ci_own_flags(${target})
  target_compile_definitions(${target} PRIVATE
    PV_TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    PV_TEST_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
    PV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# pv_test_pch(<target> [CP1251]): <target> (an object library) reuses the
# precompiled test headers of its character set.
function(pv_test_pch target)
  cmake_parse_arguments(A "CP1251" "" "" ${ARGN})
  if(A_CP1251)
    set(pch pv_test_pch_cp1251)
  else()
    set(pch pv_test_pch)
  endif()
  if(NOT TARGET ${pch})
    set(src ${CMAKE_BINARY_DIR}/${pch}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Compiles the precompiled test headers.\n")
    add_library(${pch} OBJECT ${src})
    set_property(TARGET ${pch} PROPERTY EXCLUDE_FROM_ALL ON)
    target_link_libraries(${pch} PRIVATE GTest::gmock Threads::Threads)
    pv_test_compile_options(${pch})
    if(A_CP1251)
      pv_cp1251(${pch})
      target_precompile_headers(${pch} PRIVATE ${PV_TEST_PCH_STD} ${PV_TEST_PCH_FRAMEWORK})
    else()
      target_precompile_headers(${pch} PRIVATE ${PV_TEST_PCH_STD})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()

# The lock files of every test that CTest runs go to a directory of the
# tests' own (VESPRALOCKDIR names its shared place, open to every user as
# /dev/shm is), made before the first of them and removed after the last, so
# the user's own lock directory never gathers the names of the tests.
set(PV_TEST_LOCK_BASE ${CMAKE_BINARY_DIR}/test-locks)
add_test(NAME pv_test_locks_made
  COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && chmod 1777 \"$1\"" sh ${PV_TEST_LOCK_BASE})
set_tests_properties(pv_test_locks_made PROPERTIES FIXTURES_SETUP pv_test_locks)
add_test(NAME pv_test_locks_removed COMMAND sh -c "rm -rf \"$1\" && test ! -e \"$1\"" sh ${PV_TEST_LOCK_BASE})
set_tests_properties(pv_test_locks_removed PROPERTIES FIXTURES_CLEANUP pv_test_locks)

# A test program started without VESPRALOCKDIR (alone, outside CTest) takes
# a lock directory of its own; every test program links this object.
add_library(pv_test_own_lockdir OBJECT ${CMAKE_SOURCE_DIR}/testing/support/OwnLockDir.cpp)

# pv_test_own_locks(<test>...): the tests take the tests' lock directory
# (after their own ENVIRONMENT is set).
function(pv_test_own_locks)
  foreach(t ${ARGN})
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "VESPRALOCKDIR=${PV_TEST_LOCK_BASE}")
    set_property(TEST ${t} APPEND PROPERTY FIXTURES_REQUIRED pv_test_locks)
  endforeach()
endfunction()

# pv_add_tests(DIR <tests dir> LIBS <libs...> [CP1251] [ENVIRONMENT <VAR=value...>])
# The *_test.cpp files of DIR make one GoogleTest program for the directory
# (named after its path: prot/impl/ecr/tests gives prot_impl_ecr_tests), the
# *_mt_test.cpp files a second one with the label "concurrency" (<name>_mt_tests)
# and the *_slow_test.cpp files a third one with the label "slow"
# (<name>_slow_tests). With PV_TEST_WHOLE, CTest runs each program whole (all
# its tests in one process, so a test that leaves process-wide state behind
# shows as a failure); without it, CTest runs every test in its own process.
# Each file also names an interface library (<stem>), to which a directory
# adds what that file's tests need (libraries, build order, definitions, all
# with INTERFACE); its program links them. A program compiles its files in
# batches (PV_TEST_UNITY), so test-local names of the files of one directory
# must differ. Every <DIR>/*_helper.cpp becomes a
# helper program the tests of DIR may start; tests find them in PV_TEST_BIN_DIR.
# ENVIRONMENT is set for the programs when CTest runs them.
function(pv_add_tests)
  cmake_parse_arguments(A "CP1251" "DIR" "LIBS;ENVIRONMENT" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${A_DIR}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${A_DIR}/*_helper.cpp)
  set(cp1251)
  if(A_CP1251)
    set(cp1251 CP1251)
  endif()
  set(helper_targets)
  if(NOT PV_SANITIZE STREQUAL "tsan")
    foreach(h ${helpers})
      get_filename_component(stem ${h} NAME_WE)
      add_executable(${stem} ${h})
      target_link_libraries(${stem} PRIVATE ${A_LIBS} Threads::Threads)
      pv_ci_own_flags(${stem})
      if(A_CP1251)
        pv_cp1251(${stem})
      endif()
      list(APPEND helper_targets ${stem})
    endforeach()
  endif()

  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${A_DIR})
  string(REGEX REPLACE "(^|/)tests(/|$)" "\\1" rel "${rel}")
  string(REGEX REPLACE "/+$" "" rel "${rel}")
  string(REPLACE "/" "_" base "${rel}")
  set(plain_objs)
  set(mt_objs)
  set(slow_objs)
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    if(stem MATCHES "_mt_test$")
      list(APPEND mt_objs ${stem})
    elseif(PV_SANITIZE STREQUAL "tsan")
      continue()
    elseif(stem MATCHES "_slow_test$")
      list(APPEND slow_objs ${stem})
    else()
      list(APPEND plain_objs ${stem})
    endif()
    # The file's own needs (libraries, build order) hang on <stem>; its
    # source compiles in its program.
    add_library(${stem} INTERFACE)
    set_property(TARGET ${stem} PROPERTY PV_TEST_SOURCE ${t})
  endforeach()

  foreach(kind plain mt slow)
    if(NOT ${kind}_objs)
      continue()
    endif()
    if(kind STREQUAL "plain")
      set(prog ${base}_tests)
      set(labels)
    elseif(kind STREQUAL "mt")
      set(prog ${base}_mt_tests)
      set(labels concurrency)
    else()
      set(prog ${base}_slow_tests)
      set(labels slow)
    endif()
    set(srcs)
    foreach(stem ${${kind}_objs})
      get_property(src TARGET ${stem} PROPERTY PV_TEST_SOURCE)
      list(APPEND srcs ${src})
    endforeach()
    add_executable(${prog} ${srcs})
    target_link_libraries(${prog} PRIVATE ${${kind}_objs} pv_test_own_lockdir ${A_LIBS} GTest::gmock_main
      Threads::Threads)
    pv_test_compile_options(${prog})
    if(A_CP1251)
      pv_cp1251(${prog})
    endif()
    pv_test_pch(${prog} ${cp1251})
    # The precompiled headers are position-independent code, as the objects
    # that use them must be.
    target_compile_options(${prog} PRIVATE -fPIC)
    # The files of a program compile a few at a time as one unit: the test
    # headers are read and their inline code generated once a batch.
    set_target_properties(${prog} PROPERTIES UNITY_BUILD ${PV_TEST_UNITY}
      UNITY_BUILD_BATCH_SIZE ${PV_TEST_UNITY_BATCH})
    if(PV_TEST_UNITY)
      # A batch includes its test files as if they were headers; a fixture in
      # a file's anonymous namespace is still used by that file alone.
      target_compile_options(${prog} PRIVATE -Wno-subobject-linkage)
    endif()
    if(helper_targets)
      add_dependencies(${prog} ${helper_targets})
    endif()
    if(PV_TEST_WHOLE)
      add_test(NAME ${prog} COMMAND ${prog})
      # A whole program on a loaded machine (the largest take a quarter of
      # an hour beside twice as many busy processes as cores).
      set_tests_properties(${prog} PROPERTIES TIMEOUT 1800)
      if(labels)
        set_tests_properties(${prog} PROPERTIES LABELS "${labels}")
      endif()
      if(A_ENVIRONMENT)
        set_tests_properties(${prog} PROPERTIES ENVIRONMENT "${A_ENVIRONMENT}")
      endif()
      pv_test_own_locks(${prog})
    else()
      # Every test the program holds takes the tests' lock directory and
      # requires its fixture, so the directory is made before the first and
      # removed after the last. The discovered tests' properties are pairs
      # of one value each: the lock directory is a property of its own, not
      # a second value of ENVIRONMENT (which would be read as a property's
      # name and lost).
      set(props TIMEOUT 300 FIXTURES_REQUIRED pv_test_locks
        ENVIRONMENT_MODIFICATION "VESPRALOCKDIR=set:${PV_TEST_LOCK_BASE}")
      if(labels)
        list(APPEND props LABELS "${labels}")
      endif()
      list(LENGTH A_ENVIRONMENT envs)
      if(envs GREATER 1)
        message(FATAL_ERROR "pv_add_tests(${A_DIR}): one ENVIRONMENT entry at most where tests are discovered")
      elseif(envs EQUAL 1)
        list(APPEND props ENVIRONMENT "${A_ENVIRONMENT}")
      endif()
      gtest_discover_tests(${prog} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    endif()
    if(kind STREQUAL "mt")
      add_dependencies(pv_concurrency_tests ${prog})
    endif()
  endforeach()
endfunction()

# pv_add_bench(NAME <name> SOURCES <src...> LIBS <libs...> [CP1251])
function(pv_add_bench)
  cmake_parse_arguments(A "CP1251" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND OR PV_SANITIZE STREQUAL "tsan")
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark_main Threads::Threads)
  # The CI build compiles the benchmarks to keep them building, never runs
  # them: their own files take the test programs' cheaper flags there.
  pv_ci_own_flags(${A_NAME})
  if(A_CP1251)
    pv_cp1251(${A_NAME})
  endif()
endfunction()
