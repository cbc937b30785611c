# Build helpers: one static library per layout folder, one test binary per
# library (tests/<same folder>), one executable per benchmark, tool and fuzzer.

include(${CMAKE_CURRENT_LIST_DIR}/KovaTestSuites.cmake)

set(KOVA_LIBRARIES "" CACHE INTERNAL "")
set(KOVA_WARNINGS -Wall -Wextra)
# Test programs compile unoptimised in the sanitized (Debug) build: their
# bodies are long runs of checks, which the optimiser and the sanitizers'
# instrumentation together made most of the build's time, while what they
# test runs in the libraries, optimised as before; both sanitizers stay on.
set(KOVA_TEST_OPTIONS ${KOVA_WARNINGS} $<$<CONFIG:Debug>:-O0>)

# kova_add_library(name dir [dir...] [TESTS dir] [DEPS ...]): a library of one
# folder, or of several folders that only work together. TESTS names the one
# folder under tests/ that holds the library's tests (a library whose faces and
# sources sit in separate folders); such a library's tests link only the
# library, its test support (tests/<dir>/support/*.cpp, when present) and the
# test framework, since it lies below the engine and must test without it.
function(kova_add_library name)
  cmake_parse_arguments(ARG "" "TESTS" "DEPS" ${ARGN})
  set(dirs ${ARG_UNPARSED_ARGUMENTS})
  set(srcs "")
  foreach(dir ${dirs})
    file(GLOB dir_srcs CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND srcs ${dir_srcs})
  endforeach()
  if(NOT srcs)
    set(empty ${CMAKE_BINARY_DIR}/empty/${name}_empty.cpp)
    file(WRITE ${empty} "// ${dirs} has no sources yet\n")
    set(srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KOVA_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  set_property(TARGET ${name} PROPERTY KOVA_DIR ${dirs})
  if(ARG_TESTS)
    set_property(TARGET ${name} PROPERTY KOVA_TEST_DIR ${ARG_TESTS})
  endif()
  set(KOVA_LIBRARIES ${KOVA_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()

# Everything, for benchmarks and tools that cross the layers.
function(kova_all_target)
  if(NOT TARGET kova_all)
    add_library(kova_all INTERFACE)
    target_link_libraries(kova_all INTERFACE ${KOVA_LIBRARIES})
  endif()
endfunction()

# One test binary per folder: a library of several folders gets one for each,
# named after the folder rather than the library.
function(kova_test_binary_name out lib dir dir_count suffix)
  set(name ${lib})
  if(dir_count GREATER 1)
    string(REPLACE "/" "_" name ${dir})
  endif()
  set(${out} ${name}${suffix} PARENT_SCOPE)
endfunction()

# The prefix of a library's ctest entries: its name without "engine_", so
# that `ctest -R '^world\.'` runs the world's tests and no other library's
# (a library of several test programs gives them all its prefix).
function(kova_test_prefix out lib)
  string(REGEX REPLACE "^engine_" "" short ${lib})
  set(${out} ${short} PARENT_SCOPE)
endfunction()

# Every test source reads the test framework, and through it much of the
# standard library: one precompiled header holds them for every test program
# and test support library (KOVA_TEST_OPTIONS, so it matches their
# compilations). In the batched build that was about a fifth of each batch's
# time. The compiler cache reuses compilations that read it only with the
# sloppiness set in CMakeLists.txt.
set(KOVA_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <cmath> <cstring> <functional> <map> <memory>
    <string> <vector>)

function(kova_test_pch_target)
  set(src ${CMAKE_BINARY_DIR}/kova_generated/kova_test_pch.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// Only builds the test programs' precompiled header.\n")
  add_library(kova_test_pch OBJECT ${src})
  target_link_libraries(kova_test_pch PRIVATE GTest::gtest)
  target_compile_options(kova_test_pch PRIVATE ${KOVA_TEST_OPTIONS})
  target_precompile_headers(kova_test_pch PRIVATE ${KOVA_TEST_PCH_HEADERS})
endfunction()

# A test program or test support library compiled with KOVA_TEST_OPTIONS.
function(kova_test_compile t)
  target_compile_options(${t} PRIVATE ${KOVA_TEST_OPTIONS})
  target_precompile_headers(${t} REUSE_FROM kova_test_pch)
endfunction()

# A test program that starts the core library gets the object that gives its
# console server a free port (tests/common/free_console_port.cpp).
function(kova_link_test_console_port t lib)
  kova_stands_on(stands_on_trov ${lib} trov)
  if(stands_on_trov)
    target_link_libraries(${t} PRIVATE kova_test_console_port)
  endif()
endfunction()

# Whether `lib` is `base` or links it, directly or through the libraries it
# links.
function(kova_stands_on out lib base)
  set(todo ${lib})
  set(seen "")
  while(todo)
    list(POP_FRONT todo l)
    if(l STREQUAL base)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(l IN_LIST seen OR NOT TARGET ${l})
      continue()
    endif()
    list(APPEND seen ${l})
    get_target_property(deps ${l} LINK_LIBRARIES)
    if(deps)
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# The tests of a library named with TESTS: the library, its test support and
# the framework, nothing of the engine.
function(kova_add_isolated_tests lib dir)
  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT tsrcs)
    return()
  endif()
  set(t ${lib}_tests)
  add_executable(${t} ${tsrcs})
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/support/*.cpp)
  if(support)
    add_library(${lib}_test_support STATIC ${support})
    target_link_libraries(${lib}_test_support PUBLIC ${lib} GTest::gmock GTest::gtest)
    target_include_directories(${lib}_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
    kova_test_compile(${lib}_test_support)
    target_link_libraries(${t} PRIVATE ${lib}_test_support)
  endif()
  target_link_libraries(${t} PRIVATE ${lib} GTest::gmock_main GTest::gmock GTest::gtest)
  kova_link_test_console_port(${t} ${lib})
  target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_BINARY_DIR}/kova_generated)
  kova_test_compile(${t})
  target_link_options(${t} PRIVATE -no-pie)
  set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  kova_test_prefix(prefix ${lib})
  kova_add_test_suites(${t} PREFIX ${prefix}. ENVIRONMENT SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
endfunction()

# Whether any of the files, or a header they include from the tree (however
# deep), includes one of the tools' writers (`tools/...`).
function(kova_includes_tools out)
  set(todo ${ARGN})
  set(seen "")
  while(todo)
    list(POP_FRONT todo f)
    get_filename_component(f ${f} ABSOLUTE)
    if(f IN_LIST seen OR NOT EXISTS ${f} OR IS_DIRECTORY ${f})
      continue()
    endif()
    list(APPEND seen ${f})
    get_filename_component(dir ${f} DIRECTORY)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
      if(inc MATCHES "^tools/")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
      # Only the tests' own headers lead on: the engine's never include the
      # tools (the layer check sees to it).
      foreach(c ${CMAKE_SOURCE_DIR}/${inc} ${CMAKE_SOURCE_DIR}/tests/${inc} ${dir}/${inc})
        if(EXISTS ${c} AND c MATCHES "^${CMAKE_SOURCE_DIR}/tests/")
          list(APPEND todo ${c})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# A test program links the tools' writers only when its tests write fixtures
# with them: the core library's and the platform's tests then build none of
# the writers, which were a third of their first build's compilations.
function(kova_link_tools_if_used t)
  get_target_property(srcs ${t} SOURCES)
  get_target_property(src_dir ${t} SOURCE_DIR)
  set(files "")
  foreach(s IN LISTS srcs)
    if(IS_ABSOLUTE ${s})
      list(APPEND files ${s})
    else()
      list(APPEND files ${src_dir}/${s})
    endif()
  endforeach()
  kova_includes_tools(uses ${files})
  if(uses)
    target_link_libraries(${t} PRIVATE kova_tools)
  endif()
endfunction()

# A test binary of the library: the library with what lies below it (its
# DEPS) and the tests' common support. A test that needs a higher library
# does not link; it belongs with that library's tests. The libraries named in
# KOVA_WIRED_TESTS (set beside the library list) still link the whole engine
# and start with every module connected; the composition root's tests always
# do, as the engine itself is what they test.
function(kova_link_test_base t lib)
  target_link_libraries(${t} PRIVATE ${lib} kova_test_common)
  kova_link_test_console_port(${t} ${lib})
  kova_link_tools_if_used(${t})
  if(lib IN_LIST KOVA_WIRED_TESTS)
    target_link_libraries(${t} PRIVATE kova_test_wiring)
  endif()
endfunction()

function(kova_add_tests)
  kova_all_target()
  kova_test_pch_target()
  # What every test binary of the tree gets: the test framework and the
  # tests' own headers. The tools' writers, with which tests make their
  # binary fixtures, come with kova_link_tools_if_used.
  add_library(kova_test_common INTERFACE)
  target_link_libraries(kova_test_common INTERFACE GTest::gmock GTest::gtest)
  target_include_directories(kova_test_common INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_BINARY_DIR}/kova_generated)
  # The whole engine with every module connected as the engine's start-up
  # connects them, for the tests of the libraries named in KOVA_WIRED_TESTS.
  # Objects, not an archive: their set-up registers itself and must be linked
  # into every such test binary.
  add_library(kova_test_wiring OBJECT ${CMAKE_SOURCE_DIR}/tests/common/connect_modules.cpp)
  target_link_libraries(kova_test_wiring PUBLIC kova_all kova_test_common)
  # Objects as well: nothing calls into it, its set-up runs on its own.
  add_library(kova_test_console_port OBJECT ${CMAKE_SOURCE_DIR}/tests/common/free_console_port.cpp)
  target_include_directories(kova_test_console_port PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(kova_test_console_port PRIVATE GTest::gtest)
  kova_test_compile(kova_test_console_port)
  # The tree's paths reach the tests through a header, not the command line:
  # a definition that names the build folder would make every test source of
  # every checkout a different compilation to the compiler cache.
  file(WRITE ${CMAKE_BINARY_DIR}/kova_generated/kova_test_paths.h.in
       "#pragma once\n#define KOVA_BINARY_DIR \"${CMAKE_BINARY_DIR}\"\n#define KOVA_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\"\n")
  configure_file(${CMAKE_BINARY_DIR}/kova_generated/kova_test_paths.h.in
                 ${CMAKE_BINARY_DIR}/kova_generated/kova_test_paths.h COPYONLY)

  foreach(lib ${KOVA_LIBRARIES})
    get_property(test_dir TARGET ${lib} PROPERTY KOVA_TEST_DIR)
    if(test_dir)
      kova_add_isolated_tests(${lib} ${test_dir})
      continue()
    endif()
    get_property(dirs TARGET ${lib} PROPERTY KOVA_DIR)
    list(LENGTH dirs dir_count)
    foreach(dir ${dirs})
      file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
      if(NOT tsrcs)
        continue()
      endif()
      kova_test_binary_name(t ${lib} ${dir} ${dir_count} _tests)
      add_executable(${t} ${tsrcs})
      kova_link_test_base(${t} ${lib})
      target_link_libraries(${t} PRIVATE GTest::gmock_main)
      kova_test_compile(${t})
      # The AI cells need static data below 4 GB, in tests as in the game.
      target_link_options(${t} PRIVATE -no-pie)
      set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      # The shell's tests start the executable itself.
      if(TARGET kova AND lib STREQUAL "engine_exe")
        add_dependencies(${t} kova)
        if(TARGET kova_sample_data)
          add_dependencies(${t} kova_sample_data)
        endif()
      endif()
      kova_test_prefix(prefix ${lib})
      kova_add_test_suites(${t} PREFIX ${prefix}. ENVIRONMENT SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
    endforeach()
  endforeach()

  # ThreadSanitizer variants: a test folder may hold a tsan/ sub-folder whose
  # tests are built again in a separate ThreadSanitizer build (scripts/test.sh).
  if(KOVA_TSAN)
    foreach(lib ${KOVA_LIBRARIES})
      # A library with a test folder of its own keeps its tsan/ there.
      get_property(dirs TARGET ${lib} PROPERTY KOVA_TEST_DIR)
      if(NOT dirs)
        get_property(dirs TARGET ${lib} PROPERTY KOVA_DIR)
      endif()
      list(LENGTH dirs dir_count)
      foreach(dir ${dirs})
        file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/tsan/*.cpp)
        if(tsrcs)
          kova_test_binary_name(t ${lib} ${dir} ${dir_count} _tsan_tests)
          add_executable(${t} ${tsrcs})
          # Only the library under test and what it needs: this build is a
          # second full compile under ThreadSanitizer. Engine tests also get
          # the modules connected as the engine's start-up connects them.
          target_link_libraries(${t} PRIVATE ${lib} GTest::gmock_main GTest::gmock GTest::gtest)
          if(lib MATCHES "^engine_")
            kova_link_test_base(${t} ${lib})
          else()
            kova_link_test_console_port(${t} ${lib})
          endif()
          target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
          target_link_options(${t} PRIVATE -no-pie)
          set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
          kova_test_prefix(prefix ${lib})
          kova_add_test_suites(${t} PREFIX tsan.${prefix}.)
        endif()
      endforeach()
    endforeach()
  endif()

  # Fuzz targets are also replayed over their saved corpora as ordinary tests,
  # all by one program (one link instead of one per target): each target's
  # entry is compiled under a name of its own and found by the target's name.
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  if(fuzzers)
    set(gen ${CMAKE_BINARY_DIR}/kova_generated/fuzz_replay)
    set(srcs ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp ${gen}/replay_entries.cpp)
    set(decls "")
    set(rows "")
    foreach(f ${fuzzers})
      get_filename_component(n ${f} NAME_WE)
      if(KOVA_UNITY)
        # The batched build renames the entries itself, so that the targets
        # can share batches (KOVA_UNITY_RENAME below).
        list(APPEND srcs ${f})
      else()
        file(CONFIGURE OUTPUT ${gen}/${n}.cpp CONTENT
             "#define LLVMFuzzerTestOneInput KovaReplay_${n}\n#include \"fuzz/${n}.cpp\"\n")
        list(APPEND srcs ${gen}/${n}.cpp)
      endif()
      string(APPEND decls "extern \"C\" int KovaReplay_${n}(const uint8_t*, size_t);\n")
      string(APPEND rows "    {\"${n}\", KovaReplay_${n}},\n")
      # Each input is held to the outcome its row gives (fuzz/replay_main.cpp).
      add_test(NAME fuzz_replay.${n} COMMAND kova_fuzz_replay --outcomes ${CMAKE_SOURCE_DIR}/fuzz/corpus/${n}.outcomes
               ${n} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${n})
      # A row holds what the reader logged, so it is written and checked on
      # one device setting, whatever the caller's shell holds: no window
      # system and no sound device, as CI runs.
      set_tests_properties(fuzz_replay.${n} PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
    endforeach()
    # A file is a corpus of one input; a path that gives no input fails.
    add_test(NAME fuzz_replay.one_file COMMAND kova_fuzz_replay big_file_fuzz
             ${CMAKE_SOURCE_DIR}/fuzz/corpus/big_file_fuzz/seed-00.big)
    set_tests_properties(fuzz_replay.one_file PROPERTIES PASS_REGULAR_EXPRESSION "replayed 1 inputs")
    add_test(NAME fuzz_replay.no_input_fails COMMAND kova_fuzz_replay big_file_fuzz ${CMAKE_BINARY_DIR}/no-such-input)
    set_tests_properties(fuzz_replay.no_input_fails PROPERTIES WILL_FAIL TRUE)
    # Outcome rows against one input whose outcome is known: the matching
    # row passes; an input without a row, a row without an input and a row
    # that says otherwise each fail and are named.
    set(seed ${CMAKE_SOURCE_DIR}/fuzz/corpus/big_file_fuzz/seed-00.big)
    string(CONCAT row "seed-00.big\n"
           "  entry: refused: LOA: entry header of index 0 refused: a format version newer than this engine reads\n"
           "  archive: loads\n  entry 0: loads\n  entry 1: loads\n  entry 2: loads\n  entry 3: loads\n")
    file(CONFIGURE OUTPUT ${gen}/rows/as_written.outcomes CONTENT "${row}")
    file(CONFIGURE OUTPUT ${gen}/rows/no_row.outcomes CONTENT "# none\n")
    file(CONFIGURE OUTPUT ${gen}/rows/row_without_input.outcomes CONTENT "${row}gone.big\n  archive: loads\n")
    file(CONFIGURE OUTPUT ${gen}/rows/other_outcome.outcomes CONTENT "seed-00.big\n  entry: loads\n  archive: loads\n")
    foreach(rows_case as_written no_row row_without_input other_outcome)
      add_test(NAME fuzz_replay.rows_${rows_case}
               COMMAND kova_fuzz_replay --outcomes ${gen}/rows/${rows_case}.outcomes big_file_fuzz ${seed})
    endforeach()
    set_tests_properties(fuzz_replay.rows_as_written PROPERTIES PASS_REGULAR_EXPRESSION "1 inputs as their rows say, 0 not")
    set_tests_properties(fuzz_replay.rows_no_row PROPERTIES PASS_REGULAR_EXPRESSION "seed-00.big: no row in")
    set_tests_properties(fuzz_replay.rows_row_without_input PROPERTIES
                         PASS_REGULAR_EXPRESSION "gone.big: a row in [^\n]* without its input")
    set_tests_properties(fuzz_replay.rows_other_outcome PROPERTIES
                         PASS_REGULAR_EXPRESSION "seed-00.big: not what its row says")
    # A write switch left in the environment with an off-looking value is no
    # reason to pass a row that says otherwise (nor to rewrite it).
    foreach(off "0" "")
      file(CONFIGURE OUTPUT ${gen}/rows/other_outcome_switch_${off}.outcomes
           CONTENT "seed-00.big\n  entry: loads\n  archive: loads\n")
      add_test(NAME "fuzz_replay.rows_other_outcome_write_switch_[${off}]"
               COMMAND kova_fuzz_replay --outcomes ${gen}/rows/other_outcome_switch_${off}.outcomes big_file_fuzz ${seed})
      set_tests_properties("fuzz_replay.rows_other_outcome_write_switch_[${off}]" PROPERTIES
                           ENVIRONMENT "KOVA_WRITE_FUZZ_OUTCOMES=${off}"
                           PASS_REGULAR_EXPRESSION "seed-00.big: not what its row says")
    endforeach()
    file(CONFIGURE OUTPUT ${gen}/replay_entries.cpp CONTENT
         "#include \"fuzz/replay_entries.h\"\n\n${decls}\nconst FUZZ_st_ReplayEntry FUZZ_g_aReplayEntries[] = {\n${rows}    {nullptr, nullptr},\n};\n")
    add_executable(kova_fuzz_replay ${srcs})
    target_include_directories(kova_fuzz_replay PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(kova_fuzz_replay PRIVATE kova_all kova_tools)
    target_link_options(kova_fuzz_replay PRIVATE -no-pie)
    set_target_properties(kova_fuzz_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
                          KOVA_UNITY_RENAME "LLVMFuzzerTestOneInput KovaReplay_")
  endif()
endfunction()

function(kova_add_tools)
  kova_all_target()
  file(GLOB tools CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/cli/*.cpp)
  foreach(f ${tools})
    get_filename_component(n ${f} NAME_WE)
    add_executable(${n} ${f})
    target_link_libraries(${n} PRIVATE kova_tools kova_all)
    target_compile_options(${n} PRIVATE ${KOVA_WARNINGS})
    target_link_options(${n} PRIVATE -no-pie)
    set_target_properties(${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endforeach()
endfunction()

# The benchmarks with a program of their own in every build: one has its own
# main, one is built with the path of the AI module it loads.
set(KOVA_BENCH_OWN_PROGRAMS busy_world ai_module)

function(kova_add_benches)
  kova_all_target()
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  set(shared "")
  foreach(f ${benches})
    get_filename_component(n ${f} NAME_WE)
    # The batched build never runs the benchmarks (scripts/bench.sh builds
    # its own): it only shows they compile and link, in one program whose
    # batches read the common headers once.
    if(KOVA_UNITY AND NOT n IN_LIST KOVA_BENCH_OWN_PROGRAMS)
      list(APPEND shared ${f})
      continue()
    endif()
    kova_add_bench_program(bench_${n} ${f})
  endforeach()
  if(shared)
    kova_add_bench_program(kova_benches ${shared})
    # Never run in this build: compiled unoptimised, in half the time.
    target_compile_options(kova_benches PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
endfunction()

function(kova_add_bench_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE kova_all kova_tools benchmark::benchmark_main)
  target_link_options(${name} PRIVATE -no-pie)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

function(kova_add_fuzzers)
  kova_all_target()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(f ${fuzzers})
    get_filename_component(n ${f} NAME_WE)
    add_executable(${n} ${f})
    target_compile_options(${n} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${n} PRIVATE -fsanitize=fuzzer,address,undefined -no-pie)
    target_link_libraries(${n} PRIVATE kova_all kova_tools)
    set_target_properties(${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endfunction()
