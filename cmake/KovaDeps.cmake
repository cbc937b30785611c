# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(SDL2 REQUIRED)
find_package(PNG REQUIRED)

pkg_check_modules(LZO2 REQUIRED IMPORTED_TARGET lzo2)
add_library(kova::lzo ALIAS PkgConfig::LZO2)
# lzo2.pc points at include/lzo, while the headers are included as <lzo/lzo1x.h>.
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
add_library(kova::tinyxml ALIAS PkgConfig::TINYXML)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
add_library(kova::openal ALIAS PkgConfig::OPENAL)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbisenc vorbis ogg)
add_library(kova::vorbis ALIAS PkgConfig::VORBIS)
pkg_check_modules(TOMCRYPT REQUIRED IMPORTED_TARGET libtomcrypt)
add_library(kova::tomcrypt ALIAS PkgConfig::TOMCRYPT)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
add_library(kova::bullet ALIAS PkgConfig::BULLET)
# The Direct3D stand-in's OpenGL back end: GL entry points, and SPIR-V to GLSL.
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
add_library(kova::epoxy ALIAS PkgConfig::EPOXY)
pkg_check_modules(SPIRV_CROSS REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
add_library(kova::spirv_cross ALIAS PkgConfig::SPIRV_CROSS)
# The validator every module passes before SPIRV-Cross reads it.
find_package(SPIRV-Tools CONFIG REQUIRED)
add_library(kova::spirv_tools ALIAS SPIRV-Tools-static)
# The HLSL compiler: glslang's front ends, its SPIR-V back end (which pulls in
# SPIRV-Tools for its legalisation passes) and its default resource limits.
find_package(glslang CONFIG REQUIRED)
add_library(kova_glslang INTERFACE)
target_link_libraries(kova_glslang INTERFACE glslang::SPIRV glslang::glslang glslang::HLSL
                      glslang::glslang-default-resource-limits)
add_library(kova::glslang ALIAS kova_glslang)
# glslang is built without run-time type information, which the sanitizers'
# check of dynamic types needs for every call on its objects: the one file
# that calls it goes without that check.
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/d3dx9/d3dx9_compile.cpp
                            PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)

if(KOVA_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KOVA_BENCH)
  find_package(benchmark REQUIRED)
endif()
