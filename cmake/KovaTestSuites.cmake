# One test entry per test suite: a suite's tests share one process of their
# test program instead of starting it once for each test, which made most of
# the test phase's time in the sanitized build. The tests of a suite with
# many of them are split into parts by the test framework's own sharding, so
# no entry runs for long and two processors stay busy to the end. A failing
# test is named in the entry's output; `ctest -R <Suite>` picks a suite.
#
# The list of suites is read from the program when ctest starts (as
# gtest_discover_tests does with DISCOVERY_MODE PRE_TEST), so a new test needs
# no new configure run.

# Tests per part at most in a suite split into parts.
set(KOVA_TESTS_PER_PART 40)

# kova_add_test_suites(target [PREFIX p] [ENVIRONMENT var=value...]):
# registers the suites of a test program, each as one entry named
# <prefix><Suite> (or <prefix><Suite>#<i>of<n> for its parts).
function(kova_add_test_suites target)
  cmake_parse_arguments(ARG "" "PREFIX" "ENVIRONMENT" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(list_file "${base}_tests.cmake")
  set(exe "$<TARGET_FILE:${target}>")
  set(script "${CMAKE_SOURCE_DIR}/cmake/KovaTestSuites.cmake")
  string(CONCAT content
    "if(EXISTS \"${exe}\")\n"
    "  if(NOT EXISTS \"${list_file}\" OR\n"
    "     NOT \"${list_file}\" IS_NEWER_THAN \"${exe}\" OR\n"
    "     NOT \"${list_file}\" IS_NEWER_THAN \"${script}\" OR\n"
    "     NOT \"${list_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include(\"${script}\")\n"
    "    kova_write_test_suites([==[${exe}]==] [==[${list_file}]==] [==[${ARG_PREFIX}]==]\n"
    "                           [==[${ARG_ENVIRONMENT}]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "  endif()\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# At ctest time: lists the program's tests and writes one entry per suite
# part to the list file.
function(kova_write_test_suites exe list_file prefix env dir)
  execute_process(COMMAND "${exe}" --gtest_list_tests
                  WORKING_DIRECTORY "${dir}" TIMEOUT 60
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${exe} --gtest_list_tests: ${result}\n${listing}")
  endif()

  # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  # ..."),
  # test lines are indented; only the count of each suite's tests matters here.
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endforeach()

  set(script "")
  foreach(suite IN LISTS suites)
    set(count ${count_${suite}})
    if(count EQUAL 0)
      continue()
    endif()
    math(EXPR parts "(${count} + ${KOVA_TESTS_PER_PART} - 1) / ${KOVA_TESTS_PER_PART}")
    set(name "${prefix}${suite}")
    foreach(part RANGE 1 ${parts})
      set(entry "${name}")
      set(part_env "")
      if(parts GREATER 1)
        set(entry "${name}#${part}of${parts}")
        math(EXPR index "${part} - 1")
        set(part_env "GTEST_TOTAL_SHARDS=${parts}" "GTEST_SHARD_INDEX=${index}")
      endif()
      # Disabled tests stay disabled: the filter names the suite, no more.
      string(APPEND script "add_test([==[${entry}]==] [==[${exe}]==] [==[--gtest_filter=${suite}.*]==])\n")
      # One quoted argument: the list of variables is the property's value.
      set(props ${env} ${part_env})
      string(APPEND script "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${dir}]==]"
                           " ENVIRONMENT \"${props}\")\n")
    endforeach()
  endforeach()
  file(WRITE "${list_file}" "${script}")
endfunction()
