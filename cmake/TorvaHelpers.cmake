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

# torva_test(name SOURCES ... DEPS lib... [OWN_NETWORK]): one GoogleTest
# executable whose cases CTest lists one by one when the suite runs.
# OWN_NETWORK runs it in a network namespace of its own (testing/netns_exec),
# where it may serve the port mapper's port 111; where namespaces are not
# available its cases share the host's port mapper, one test at a time.
function(torva_test name)
  cmake_parse_arguments(A "OWN_NETWORK" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} torva_test_main)
  target_compile_options(${name} PRIVATE ${TORVA_WARNINGS})
  set(properties ENVIRONMENT "TORVA_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  if(A_OWN_NETWORK)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/bin/netns_exec)
    add_dependencies(${name} netns_exec)
    if(NOT TORVA_OWN_NETWORK_WORKS)
      list(APPEND properties RESOURCE_LOCK host_port_mapper)
    endif()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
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
