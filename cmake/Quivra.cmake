# quivra_add_test_exe(<exe> PREFIX <ctest prefix> LIBS <libs...> SOURCES <sources...>)
# One test executable; its CTest names start with the prefix so one library's tests run alone.
function(quivra_add_test_exe exe)
  cmake_parse_arguments(T "" "PREFIX" "LIBS;SOURCES" ${ARGN})
  add_executable(${exe} ${T_SOURCES})
  target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_precompile_headers(${exe} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  gtest_discover_tests(${exe} TEST_PREFIX "${T_PREFIX}." DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# quivra_add_tests(<library> <sources...>): the test executable of a platform library.
function(quivra_add_tests lib)
  quivra_add_test_exe(${lib}_tests PREFIX ${lib} LIBS ${lib} SOURCES ${ARGN})
endfunction()

# quivra_add_engine_tests(<subsystem folder> <sources...>): the test executable of one
# engine subsystem folder (db, devices, model, ...), linked against the whole engine.
function(quivra_add_engine_tests sub)
  quivra_add_test_exe(engine_${sub}_tests PREFIX ${sub} LIBS engine engine_test_support SOURCES ${ARGN})
endfunction()

# quivra_add_bench(<name> LIBS <libraries...> SOURCES <sources...>)
function(quivra_add_bench name)
  cmake_parse_arguments(B "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
