include(GoogleTest)

# halvane_add_gtest(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# LABELS may hold "tsan" or "asan": the test is then also built and run in that
# sanitizer tree. In a sanitizer tree every other test is skipped.
set_property(GLOBAL PROPERTY HALVANE_SANITIZER_TESTS "")
function(halvane_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(HALVANE_FUZZ)
    return()
  endif()
  if(HALVANE_SANITIZE STREQUAL "thread" AND NOT "tsan" IN_LIST T_LABELS)
    return()
  endif()
  if(HALVANE_SANITIZE STREQUAL "address" AND NOT "asan" IN_LIST T_LABELS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  target_compile_definitions(${T_NAME} PRIVATE
    HALVANE_BIN_DIR="${HALVANE_BIN_DIR}"
    HALVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    HALVANE_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  # Shared test helpers are included as "tests/support/...".
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  # The code under test is built as shipped; the test's own code is built
  # for debugging (-Og), which halves the time of the largest files of the
  # build and changes nothing the tests check.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
  # Each test runs through tests/support/exit-status, which can say how the
  # program ended: ctest keeps no exit status for a test it counts as skipped
  # by gtest's skip line, and scripts/ctest-stage needs it. (Read by the
  # discovery below.)
  set_target_properties(${T_NAME} PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/exit-status)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # Labels are set after discovery from a list-safe script: passed through
  # PROPERTIES, an empty label list shifts every later property and a list of
  # several labels is split into property names.
  if(T_LABELS)
    set(labelfile ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${labelfile}
      "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labelfile})
  endif()
  set_property(GLOBAL APPEND PROPERTY HALVANE_SANITIZER_TESTS ${T_NAME})
endfunction()

# Called once at the end of the top level: one target that builds every test
# of a sanitizer tree and nothing else.
function(halvane_finish_tests)
  get_property(tests GLOBAL PROPERTY HALVANE_SANITIZER_TESTS)
  add_custom_target(all_tests)
  if(tests)
    add_dependencies(all_tests ${tests})
  endif()
endfunction()
