# Shared build rules: warnings, sanitizers and the test helper.

set(TORVA_WARNINGS -Wall -Wextra -Wshadow)
if(TORVA_WERROR)
  list(APPEND TORVA_WARNINGS -Werror)
endif()

if(TORVA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(TORVA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

# torva_library(name [INTERFACE] SOURCES ... INCLUDE dir... DEPS lib...)
function(torva_library name)
  cmake_parse_arguments(A "INTERFACE" "" "SOURCES;INCLUDE;DEPS" ${ARGN})
  if(A_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${A_INCLUDE})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  else()
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${A_INCLUDE})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    target_compile_options(${name} PRIVATE ${TORVA_WARNINGS})
  endif()
endfunction()

# torva_test(name SOURCES ... DEPS lib... [OWN_NETWORK] [BY_SUITE]): one
# GoogleTest executable whose cases CTest lists one by one when the suite
# runs (named <program>:<suite>.<case>); with BY_SUITE, CTest lists one test
# per test suite instead (named <program>:<suite>), whose cases run in one
# process, so that a suite's shared set-up runs once
# (cmake/TorvaSuiteTests.cmake). Every CTest test of a program starts with
# the program's name, so that `ctest -R <program>` finds them.
# OWN_NETWORK runs it in a network namespace of its own (testing/netns_exec),
# where it may serve the port mapper's port 111; where namespaces are not
# available its cases share the host's port mapper, one test at a time.
# A test program's own code is compiled without optimisation (TORVA_TEST_OPT):
# it only drives the libraries, which keep the build type's; this halves
# the time the tests take to build.
set(TORVA_TEST_OPT -O0 CACHE STRING "Optimisation of the test programs' own sources")
# GoogleTest's header is precompiled once, with the test programs' own
# flags, for every test program's sources: every test source includes it,
# and parsing it took more than a second of each one's compile. A program
# whose flags make it unusable parses the header instead. Every test
# program defines _REENTRANT (a no-op of the C library that SDL's flags
# bring to some), so that one header fits all.
function(torva_test_pch)
  if(TARGET torva_test_pch)
    return()
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/test_pch.cpp "// The precompiled GoogleTest header's own unit.\n")
  add_library(torva_test_pch OBJECT ${CMAKE_BINARY_DIR}/test_pch.cpp)
  target_link_libraries(torva_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_compile_options(torva_test_pch PRIVATE ${TORVA_WARNINGS} ${TORVA_TEST_OPT})
  target_compile_definitions(torva_test_pch PRIVATE _REENTRANT)
  target_precompile_headers(torva_test_pch PRIVATE <gtest/gtest.h>)
endfunction()

function(torva_test name)
  cmake_parse_arguments(A "OWN_NETWORK;BY_SUITE" "" "SOURCES;DEPS" ${ARGN})
  torva_test_pch()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} torva_test_main)
  target_compile_options(${name} PRIVATE ${TORVA_WARNINGS} ${TORVA_TEST_OPT} -Wno-error=invalid-pch)
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  target_precompile_headers(${name} REUSE_FROM torva_test_pch)
  set(environment "TORVA_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  set(properties ENVIRONMENT "${environment}")
  set(emulator "")
  set(lock "")
  if(A_OWN_NETWORK)
    set(emulator ${CMAKE_BINARY_DIR}/bin/netns_exec)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${emulator})
    add_dependencies(${name} netns_exec)
    if(NOT TORVA_OWN_NETWORK_WORKS)
      set(lock host_port_mapper)
      list(APPEND properties RESOURCE_LOCK ${lock})
    endif()
  endif()
  if(NOT A_BY_SUITE)
    # A case's CTest name is its GoogleTest name (a parameterised case's is
    # the one its suite's name generator gives), never the printed value of
    # its row, which holds spaces and the bytes of addresses.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}:" NO_PRETTY_VALUES NO_PRETTY_TYPES
                         PROPERTIES ${properties})
    return()
  endif()
  torva_suite_tests(${name} ENVIRONMENT ${environment} EMULATOR ${emulator} LOCK ${lock})
endfunction()

# torva_suite_tests(program ENVIRONMENT var=value... [EMULATOR e] [LOCK l]):
# one CTest test per GoogleTest suite of the program (<program>:<suite>).
# The suites are listed when CTest runs, from the program as built, and
# again only when the program is newer than the list.
function(torva_suite_tests name)
  cmake_parse_arguments(A "" "EMULATOR;LOCK" "ENVIRONMENT" ${ARGN})
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(NOT EXISTS [=[${list_file}]=] OR [=[$<TARGET_FILE:${name}>]=] IS_NEWER_THAN [=[${list_file}]=])
  set(TEST_EXECUTABLE [=[$<TARGET_FILE:${name}>]=])
  set(TEST_EMULATOR [=[${A_EMULATOR}]=])
  set(TEST_NAME_PREFIX [=[${name}:]=])
  set(TEST_ENVIRONMENT [=[${A_ENVIRONMENT}]=])
  set(TEST_RESOURCE_LOCK [=[${A_LOCK}]=])
  set(TEST_TIMEOUT 600)
  set(CTEST_FILE [=[${list_file}]=])
  include([=[${CMAKE_SOURCE_DIR}/cmake/TorvaSuiteTests.cmake]=])
endif()
include([=[${list_file}]=])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# torva_program_test(name SOURCES ... [DEPS lib...] [OWN_NETWORK]): a
# torva_test that starts the real program and talks to it as clients do
# (the end-to-end kit of testing/); the program and its settings tool are
# built first. OWN_NETWORK for a program whose VXI-11 server is on (it
# registers with the port mapper of port 111).
function(torva_program_test name)
  cmake_parse_arguments(A "OWN_NETWORK" "" "SOURCES;DEPS" ${ARGN})
  set(network "")
  if(A_OWN_NETWORK)
    set(network OWN_NETWORK)
  endif()
  torva_test(${name} BY_SUITE ${network} SOURCES ${A_SOURCES} DEPS torva_e2e_kit ${A_DEPS})
  add_dependencies(${name} torva torva_conf)
endfunction()

# Whether this machine gives a test a network namespace of its own.
execute_process(COMMAND unshare --user --map-root-user --net true
                RESULT_VARIABLE torva_netns_result OUTPUT_QUIET ERROR_QUIET)
if(torva_netns_result EQUAL 0)
  set(TORVA_OWN_NETWORK_WORKS TRUE)
else()
  set(TORVA_OWN_NETWORK_WORKS FALSE)
  message(STATUS "No network namespaces: the VXI-11 client tests share the host's port mapper")
endif()

# torva_fuzz(name SOURCES ... INCLUDE dir... SEEDS dir [DEPENDS file...]): a
# libFuzzer target built with clang (address and undefined-behaviour checks)
# apart from the g++ build, from the sources given; CTest runs it for 5 s
# from its checked-in seeds (the test <name>:smoke). New inputs it finds go to the build tree, never
# to the seeds. Each source is compiled on its own (in parallel, through the
# compiler launcher), and targets of one directory that compile a source
# with the same include directories share its object.
find_program(TORVA_CLANGXX NAMES clang++ clang++-14)
option(TORVA_KPX_FUZZ "Build and briefly run the fuzz targets (needs clang)" ON)
function(torva_fuzz name)
  cmake_parse_arguments(A "" "SEEDS" "SOURCES;INCLUDE;DEPENDS" ${ARGN})
  if(NOT TORVA_KPX_FUZZ OR NOT TORVA_CLANGXX)
    message(STATUS "Fuzz target ${name} not built: clang++ with libFuzzer not found")
    return()
  endif()
  set(bin ${CMAKE_BINARY_DIR}/bin/${name})
  set(sanitize -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  list(TRANSFORM A_INCLUDE PREPEND -I OUTPUT_VARIABLE includes)
  string(MD5 key "${CMAKE_CURRENT_SOURCE_DIR};${includes}")
  string(SUBSTRING ${key} 0 12 key)
  set(objects "")
  foreach(source IN LISTS A_SOURCES)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    set(object ${CMAKE_CURRENT_BINARY_DIR}/fuzz_objects/${key}/${relative}.o)
    get_property(made DIRECTORY PROPERTY TORVA_FUZZ_OBJECT_${key}_${relative})
    if(NOT made)
      add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${TORVA_CLANGXX} -std=c++20 -O1 -gline-tables-only ${sanitize}
                ${includes} -MD -MF ${object}.d -c ${source} -o ${object}
        DEPENDS ${source} ${A_DEPENDS}
        DEPFILE ${object}.d
        COMMENT "Compiling ${relative} for the fuzz targets with clang"
        VERBATIM)
      set_property(DIRECTORY PROPERTY TORVA_FUZZ_OBJECT_${key}_${relative} TRUE)
    endif()
    list(APPEND objects ${object})
  endforeach()
  add_custom_command(OUTPUT ${bin}
    COMMAND ${TORVA_CLANGXX} ${sanitize} ${objects} -o ${bin} -lpthread
    DEPENDS ${objects}
    COMMENT "Linking the fuzz target ${name} with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${bin})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}:smoke
    COMMAND ${bin} -max_total_time=5 -timeout=10 -rss_limit_mb=2048
            -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}- ${corpus} ${A_SEEDS})
  set_tests_properties(${name}:smoke PROPERTIES TIMEOUT 120)
endfunction()
