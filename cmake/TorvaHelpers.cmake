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

# torva_test(name SOURCES ... DEPS lib...): one GoogleTest executable whose
# cases CTest lists one by one when the suite runs.
function(torva_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} torva_test_main)
  target_compile_options(${name} PRIVATE ${TORVA_WARNINGS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TORVA_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
