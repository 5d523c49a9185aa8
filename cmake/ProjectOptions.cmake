set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

option(KELVANE_ENABLE_SANITIZERS "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KELVANE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(KELVANE_BUILD_BENCHMARKS "Build the benchmarks under bench/" OFF)
option(KELVANE_BUILD_FUZZERS "Build libFuzzer targets under fuzz/ (needs clang)" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_library(kelvane_options INTERFACE)
add_library(kelvane_warnings INTERFACE)
target_compile_options(kelvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wimplicit-fallthrough
  $<$<BOOL:${KELVANE_WARNINGS_AS_ERRORS}>:-Werror>)

if(KELVANE_ENABLE_SANITIZERS)
  target_compile_options(kelvane_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(kelvane_options INTERFACE -fsanitize=address,undefined)
endif()
if(KELVANE_BUILD_FUZZERS)
  # No UBSan here: clang 14 cannot emit coroutine code built with it ("Cannot represent a
  # difference across sections"), so the fuzzers run with ASan alone.
  target_compile_options(kelvane_options INTERFACE -fsanitize=fuzzer-no-link,address)
  target_link_options(kelvane_options INTERFACE -fsanitize=address)
endif()

# Declares an area library with the project's policy targets: kelvane_area(name SOURCES... [DEPS ...])
function(kelvane_area name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(kelvane_${name} STATIC ${A_SOURCES})
  add_library(kelvane::${name} ALIAS kelvane_${name})
  target_include_directories(kelvane_${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
  target_link_libraries(kelvane_${name} PUBLIC kelvane_options ${A_DEPS} PRIVATE kelvane_warnings ${A_PRIVATE_DEPS})
endfunction()
