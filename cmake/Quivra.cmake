# The standard library headers most sources include: parsing them is most of a test
# source's compile time, so they are precompiled with GoogleTest.
set(QUIVRA_STD_PCH
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio>
    <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <iostream> <list> <map>
    <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <tuple>
    <unordered_map> <utility> <variant> <vector>)

# The host of the precompiled GoogleTest and standard headers that every test program reuses
# (building them once instead of once per program); a test program with headers of its own
# to precompile names them with PCH.
if(NOT TARGET quivra_test_pch)
  add_executable(quivra_test_pch ${CMAKE_CURRENT_LIST_DIR}/test_pch_host.cpp)
  target_link_libraries(quivra_test_pch PRIVATE GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_options(quivra_test_pch PRIVATE -O0 -fPIC)
  target_precompile_headers(quivra_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${QUIVRA_STD_PCH})
endif()

# quivra_sanitized_process_start(<program>): in a thread-sanitizer build, the program starts
# its child processes in a way the sanitizer follows (see tsan_process_start.cpp).
function(quivra_sanitized_process_start exe)
  if(SANITIZE STREQUAL "thread")
    target_sources(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/tsan_process_start.cpp)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/cmake/tsan_process_start.cpp
                                TARGET_DIRECTORY ${exe} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                                SKIP_PRECOMPILE_HEADERS ON)
    target_link_libraries(${exe} PRIVATE ${CMAKE_DL_LIBS})
  endif()
endfunction()

# quivra_add_test_exe(<exe> PREFIX <ctest prefix> LIBS <libs...> SOURCES <sources...>
#                     [PCH <headers...> | PCH_FROM <host target>])
# One test executable; its CTest names start with the prefix so one library's tests run alone.
# PCH_FROM reuses another host's precompiled headers (a host of the same compile flags).
# Test code is compiled without optimisation (it compiles in half the time); the libraries
# it tests keep theirs. Every test program is compiled position independent (Qt asks its
# users for -fPIC), so that one precompiled header fits them all.
function(quivra_add_test_exe exe)
  cmake_parse_arguments(T "" "PREFIX;PCH_FROM" "LIBS;SOURCES;PCH" ${ARGN})
  add_executable(${exe} ${T_SOURCES})
  quivra_sanitized_process_start(${exe})
  target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_options(${exe} PRIVATE -O0 -fPIC)
  # Test sources are compiled a few to a unit: most of a test source's time goes to
  # instantiating the same GoogleTest and library templates, which one unit does once.
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ${QUIVRA_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8)
  if(T_PCH_FROM)
    target_precompile_headers(${exe} REUSE_FROM ${T_PCH_FROM})
    get_target_property(_host_flags ${T_PCH_FROM} COMPILE_OPTIONS)
    target_compile_options(${exe} PRIVATE ${_host_flags})
  elseif(T_PCH)
    target_precompile_headers(${exe} PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${QUIVRA_STD_PCH} ${T_PCH})
  else()
    target_precompile_headers(${exe} REUSE_FROM quivra_test_pch)
  endif()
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
