# quillora_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable registered with CTest, one CTest entry per test case.
include(GoogleTest)

# Test programs and test doubles are built at -O1 in the optimised build: the
# code under test keeps its -O2 in its own libraries, and -O2 code generation
# of GoogleTest, Asio and JSON templates in every test file is most of the
# build's compile time. The sanitizer builds have their own level.
function(quillora_test_code target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT QUILLORA_SANITIZE AND NOT QUILLORA_TSAN)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      target_compile_options(${target} PRIVATE -O1)
    endif()
  endif()
endfunction()

function(quillora_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main project_warnings)
  quillora_test_code(${T_NAME})
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS "${labels}"
    DISCOVERY_TIMEOUT 60
    EXTRA_ARGS --gtest_brief=1)
endfunction()

# quillora_add_node_test(NAME name FILE test.mjs [LABELS ...])
# A page script's logic under node's own test runner, as one CTest entry.
find_program(NODE_EXECUTABLE node)
function(quillora_add_node_test)
  cmake_parse_arguments(T "" "NAME;FILE" "LABELS" ${ARGN})
  if(NOT NODE_EXECUTABLE)
    message(WARNING "node not found: ${T_NAME} is not registered")
    return()
  endif()
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/${T_FILE})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}")
endfunction()
