# Writes the CTest entries of the test executable, run after each link of it:
#   cmake -D TEST_EXECUTABLE=… -D CTEST_FILE=… -P register_tests.cmake
#
# A sanitized start of the test executable costs about half a second, more
# than most unit tests take, so the unit tests run one process per folder of
# tests/unit (every suite defined there, in that process), in an order shuffled
# afresh for every run, so that no test comes to lean on what another left
# behind (a failing run prints its seed: --gtest_random_seed=N repeats it).
# End-to-end and conformance tests wait on other processes and on time, so
# each of them runs alone and CTest runs them side by side.
cmake_minimum_required(VERSION 3.25)

foreach(var TEST_EXECUTABLE CTEST_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "register_tests.cmake wants -D ${var}=…")
  endif()
endforeach()

set(listing "${CTEST_FILE}.json")
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests "--gtest_output=json:${listing}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
endif()
file(READ "${listing}" json)
file(REMOVE "${listing}")

# One bracket argument that no name can end early.
function(quoted out text)
  set(${out} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

set(lines "")
set(groups "")
string(JSON suite_count LENGTH "${json}" testsuites)
math(EXPR last_suite "${suite_count} - 1")
foreach(s RANGE ${last_suite})
  string(JSON suite GET "${json}" testsuites ${s} name)
  string(JSON test_count LENGTH "${json}" testsuites ${s} testsuite)
  if(test_count EQUAL 0)
    continue()
  endif()
  string(JSON file GET "${json}" testsuites ${s} testsuite 0 file)
  # The path is as the compiler was given it, absolute or relative to the build.
  if(file MATCHES "(^|/)e2e/[^/]+$")
    set(folder e2e)
  elseif(file MATCHES "(^|/)(unit/[^/]+)/[^/]+$")
    set(folder "${CMAKE_MATCH_2}")
  else()
    set(folder unit)
  endif()
  # A parameterized suite is listed as Prefix/Suite.
  string(REGEX REPLACE "^.*/" "" bare_suite "${suite}")

  if(folder STREQUAL "e2e" OR bare_suite MATCHES "^Conformance")
    if(bare_suite MATCHES "^Conformance")
      # The longest entries (Prism loads a large description and builds each
      # answer from it): a high cost makes CTest start them first, so that
      # they do not run on alone at the end.
      set(properties "LABELS conformance TIMEOUT 600 COST 1000")
    else()
      set(properties "LABELS e2e TIMEOUT 300")
    endif()
    math(EXPR last_test "${test_count} - 1")
    foreach(t RANGE ${last_test})
      string(JSON test GET "${json}" testsuites ${s} testsuite ${t} name)
      quoted(name "${suite}.${test}")
      quoted(filter "--gtest_filter=${suite}.${test}")
      string(APPEND lines "add_test(${name} \"${TEST_EXECUTABLE}\" ${filter})\n"
                          "set_tests_properties(${name} PROPERTIES ${properties})\n")
    endforeach()
  else()
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT key IN_LIST groups)
      list(APPEND groups ${key})
      set(group_name_${key} "${folder}")
      set(group_filter_${key} "")
    endif()
    string(APPEND group_filter_${key} "${suite}.*:")
  endif()
endforeach()

foreach(key IN LISTS groups)
  string(REGEX REPLACE ":$" "" filter "${group_filter_${key}}")
  quoted(name "${group_name_${key}}")
  quoted(filter "--gtest_filter=${filter}")
  string(APPEND lines "add_test(${name} \"${TEST_EXECUTABLE}\" ${filter} --gtest_shuffle)\n"
                      "set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 300)\n")
endforeach()

file(WRITE "${CTEST_FILE}" "${lines}")
