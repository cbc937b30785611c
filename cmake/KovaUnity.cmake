# The batched build (KOVA_UNITY, scripts/test.sh): each target compiles its
# sources in batches of up to KOVA_UNITY_BATCH files, each batch one
# compilation, so the common headers (the test framework, the stand-ins' large
# faces, the standard library) are read and instantiated once per batch rather
# than once per file. cmake/unity_batches.py keeps a file that defines a
# file-level name apart from every file that names it too. A file it cannot
# judge rightly is listed here and compiles by itself; so does a file with
# options of its own, and a file the build writes.
set(KOVA_UNITY_ALONE
  # Writes shader-cache sets through the engine's shader cache, which the
  # tools' other users (the sound and menu libraries' tests) do not link: in
  # a batch, any of the tools' writers would pull it in.
  tools/lib/shader_cache_set.cpp
  # Cut a record short with resize(size() - n): inlined beside other files,
  # GCC 12 no longer sees the size and warns of a memset past any object.
  tests/engine/effects/lgt_light_reader_test.cpp
  tests/engine/foundation/loa_loader_test.cpp
  tests/engine/world/eng_game_material_test.cpp
  tests/engine/world/wor_included_world_test.cpp
)

# Lists the target's sources for the batching script, when it has more than
# one to batch.
function(kova_unity_sources target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$")
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  set(cpp "")
  set(alone "")
  foreach(s ${srcs})
    if(NOT s MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(s ${s} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
    list(APPEND cpp ${s})
    get_source_file_property(opts ${s} COMPILE_OPTIONS)
    get_source_file_property(defs ${s} COMPILE_DEFINITIONS)
    get_source_file_property(flags ${s} COMPILE_FLAGS)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${s})
    string(FIND ${s} ${CMAKE_BINARY_DIR}/ in_build)
    if(opts OR defs OR flags OR rel IN_LIST KOVA_UNITY_ALONE OR in_build EQUAL 0)
      list(APPEND alone ${s})
    endif()
  endforeach()
  list(LENGTH cpp count)
  if(count LESS 2)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/kova_unity/${target})
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/sources.txt "${cpp}")
  file(WRITE ${dir}/alone.txt "${alone}")
  get_target_property(rename ${target} KOVA_UNITY_RENAME)
  if(rename)
    file(WRITE ${dir}/rename.txt "${rename}")
  else()
    file(REMOVE ${dir}/rename.txt)
  endif()
  set_property(GLOBAL APPEND PROPERTY KOVA_UNITY_TARGETS ${target})
endfunction()

# Gives the target the batches the batching script wrote for it.
function(kova_use_unity_batches target)
  get_target_property(srcs ${target} SOURCES)
  file(READ ${CMAKE_BINARY_DIR}/kova_unity/${target}/batched.txt batched)
  list(FILTER srcs EXCLUDE REGEX "\\.cpp$")
  set_property(TARGET ${target} PROPERTY SOURCES ${srcs} ${batched})
  # The batches include their files by the path from the source root.
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # A test fixture in an unnamed namespace is the rule; GCC warns about the
  # tests derived from it once the file is included rather than compiled.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The batches are worked out when cmake runs (as in every CI run, which
# configures a fresh clone); after an edit that adds a clashing name, run cmake
# again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/unity_batches.py)
get_property(kova_targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${kova_targets})
  kova_unity_sources(${t})
endforeach()
get_property(kova_unity_targets GLOBAL PROPERTY KOVA_UNITY_TARGETS)
set(kova_unity_dirs "")
foreach(t ${kova_unity_targets})
  list(APPEND kova_unity_dirs ${CMAKE_BINARY_DIR}/kova_unity/${t})
endforeach()
if(kova_unity_dirs)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/unity_batches.py ${CMAKE_SOURCE_DIR}
                          ${KOVA_UNITY_BATCH} ${kova_unity_dirs}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not batch the sources")
  endif()
endif()
foreach(t ${kova_unity_targets})
  kova_use_unity_batches(${t})
endforeach()
