# quivra_add_tests(<library> <sources...>): one test executable per library,
# its CTest names prefixed with the library so one library's tests run alone.
function(quivra_add_tests lib)
  set(exe ${lib}_tests)
  add_executable(${exe} ${ARGN})
  target_link_libraries(${exe} PRIVATE ${lib} GTest::gmock GTest::gtest_main Threads::Threads)
  target_precompile_headers(${exe} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  gtest_discover_tests(${exe} TEST_PREFIX "${lib}." DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# quivra_add_bench(<name> <libraries...> SOURCES <sources...>)
function(quivra_add_bench name)
  cmake_parse_arguments(B "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
