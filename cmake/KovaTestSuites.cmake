# Test entries by suite: the tests of a suite share one process of their
# test program instead of starting it once for each test, and small suites of
# one program share a process with the suites listed after them, up to a
# part's worth of tests. Starting a large sanitized program, and its leak
# check at the end, made most of the test phase's time. The tests of a suite
# with many of them are split into parts by the test framework's own
# sharding, so no entry runs for long and two processors stay busy to the
# end. A failing test is named in the entry's output; an entry is named after
# its program's library and the suites it runs (`world.WOR_Load+WOR_Reinit`),
# so `ctest -R '^world\.'` runs one library and `ctest -R 'world\..*WOR_Load'`
# the entry that holds a suite.
#
# The list of suites is read from the program when ctest starts (as
# gtest_discover_tests does with DISCOVERY_MODE PRE_TEST), so a new test needs
# no new configure run.

# Tests per entry at most: a suite with more is split into parts, smaller
# suites share an entry up to this many.
set(KOVA_TESTS_PER_PART 40)

# kova_add_test_suites(target [PREFIX p] [ENVIRONMENT var=value...]):
# registers the suites of a test program as entries named <prefix><Suite>,
# <prefix><Suite>+<Suite>... for suites sharing one, or
# <prefix><Suite>#<i>of<n> for the parts of a large suite.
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

# At ctest time: lists the program's tests and writes their entries to the
# list file.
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
  set(shared "")
  set(shared_count 0)
  foreach(suite IN LISTS suites)
    set(count ${count_${suite}})
    if(count EQUAL 0)
      continue()
    endif()
    if(count GREATER ${KOVA_TESTS_PER_PART})
      math(EXPR parts "(${count} + ${KOVA_TESTS_PER_PART} - 1) / ${KOVA_TESTS_PER_PART}")
      foreach(part RANGE 1 ${parts})
        math(EXPR index "${part} - 1")
        set(props ${env} GTEST_TOTAL_SHARDS=${parts} GTEST_SHARD_INDEX=${index})
        kova_suite_entry(script "${prefix}${suite}#${part}of${parts}" "${suite}.*" "${props}")
      endforeach()
      continue()
    endif()
    math(EXPR total "${shared_count} + ${count}")
    if(NOT shared STREQUAL "" AND total GREATER ${KOVA_TESTS_PER_PART})
      kova_shared_suites_entry(script "${prefix}" "${shared}" "${env}")
      set(shared "")
      set(total ${count})
    endif()
    list(APPEND shared "${suite}")
    set(shared_count ${total})
  endforeach()
  if(NOT shared STREQUAL "")
    kova_shared_suites_entry(script "${prefix}" "${shared}" "${env}")
  endif()
  file(WRITE "${list_file}" "${script}")
endfunction()

# Appends to <script_var> the entry <name> running the tests <filter> of the
# program <exe> in <dir> (the caller's) with the environment <props>.
function(kova_suite_entry script_var name filter props)
  # Disabled tests stay disabled: the filter names suites, no more.
  string(APPEND ${script_var} "add_test([==[${name}]==] [==[${exe}]==] [==[--gtest_filter=${filter}]==])\n")
  # One quoted argument: the list of variables is the property's value.
  string(APPEND ${script_var} "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${dir}]==]"
                              " ENVIRONMENT \"${props}\")\n")
  set(${script_var} "${${script_var}}" PARENT_SCOPE)
endfunction()

# Appends to <script_var> one entry for the suites <suites>, named after them.
function(kova_shared_suites_entry script_var prefix suites env)
  list(JOIN suites "+" name)
  list(TRANSFORM suites APPEND ".*")
  list(JOIN suites ":" filter)
  kova_suite_entry(${script_var} "${prefix}${name}" "${filter}" "${env}")
  set(${script_var} "${${script_var}}" PARENT_SCOPE)
endfunction()
