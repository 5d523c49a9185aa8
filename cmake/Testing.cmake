find_package(GTest REQUIRED)
include(GoogleTest)

# add_kelvane_test(<target> SOURCES... DEPS... [GUI] [TIMEOUT s])
# Test names come from the suites (WavHeader.*, Dispatcher.*), so they say their area.
function(add_kelvane_test target)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main
    kelvane_options kelvane_warnings ${T_DEPS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  set(labels unit)
  if(T_GUI)
    set(labels gui)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}"
    ENVIRONMENT "KELVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};KELVANE_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
