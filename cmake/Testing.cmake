# quillora_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable registered with CTest, one CTest entry per test case.
include(GoogleTest)

function(quillora_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main project_warnings)
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS "${labels}"
    DISCOVERY_TIMEOUT 60
    EXTRA_ARGS --gtest_brief=1)
endfunction()
