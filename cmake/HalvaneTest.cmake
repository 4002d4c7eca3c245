include(GoogleTest)

# halvane_add_gtest(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s]
#                   [LONG regex])
# LONG: tests whose names match take a minute or more (they wait); ctest
# starts them before the rest, so a fresh tree's stage does not end on one.
# LABELS may hold "tsan" or "asan": the test is then also built and run in that
# sanitizer tree. In a sanitizer tree every other test is skipped.
set_property(GLOBAL PROPERTY HALVANE_SANITIZER_TESTS "")

# What every test program is built with. The precompiled header below is
# built once per tree and taken by every test program, so each test program
# must be built with the same options and definitions as it.
function(_halvane_test_setup target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Qt6::Widgets)
  target_compile_definitions(${target} PRIVATE
    HALVANE_BIN_DIR="${HALVANE_BIN_DIR}"
    HALVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    HALVANE_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  # Shared test helpers are included as "tests/support/...".
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # The code under test is built as shipped; the test's own code is built
  # for debugging (-Og), which halves the time of the largest files of the
  # build and changes nothing the tests check.
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
endfunction()

# GoogleTest's and Qt's headers, which every test file reads, are parsed
# once per tree: a third of a test file's compile time otherwise. QtTest is
# left out: its headers read QT_TESTCASE_SOURCEDIR, which differs between
# test folders and would make the header unusable for all but one.
if(HALVANE_PCH AND NOT HALVANE_FUZZ AND NOT TARGET halvane_test_pch)
  add_executable(halvane_test_pch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/HalvaneTestPch.cpp)
  _halvane_test_setup(halvane_test_pch)
  target_precompile_headers(halvane_test_pch PRIVATE
    <gtest/gtest.h>
    <QApplication> <QWidget> <QDialog> <QLabel> <QPushButton> <QCheckBox> <QRadioButton>
    <QLineEdit> <QComboBox> <QSpinBox> <QTabWidget> <QTimer> <QFile> <QDir> <QTemporaryDir>
    <QString> <QStringList> <QByteArray> <QRegularExpression>
    <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <map> <memory>
    <optional> <set> <string> <thread> <vector>)
endif()
function(halvane_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;LONG" "SOURCES;LIBS;LABELS" ${ARGN})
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
  _halvane_test_setup(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  if(HALVANE_PCH)
    target_precompile_headers(${T_NAME} REUSE_FROM halvane_test_pch)
  endif()
  # Most test programs' moc file is empty: loading the header would cost it
  # more than its compile.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  # Each test runs through tests/support/exit-status, which can say how the
  # program ended: ctest keeps no exit status for a test it counts as skipped
  # by gtest's skip line, and scripts/ctest-stage needs it. (Read by the
  # discovery below.)
  set_target_properties(${T_NAME} PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/exit-status)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # Labels and costs are set after discovery from a list-safe script: passed
  # through PROPERTIES, an empty label list shifts every later property and a
  # list of several labels is split into property names. ctest runs the
  # costliest first; measured costs of earlier runs, where a tree has them,
  # take over from this.
  set(props "")
  if(T_LABELS)
    string(APPEND props
      "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
  endif()
  if(T_LONG)
    string(APPEND props
      "foreach(t IN LISTS ${T_NAME}_TESTS)\n  if(t MATCHES \"${T_LONG}\")\n    set_tests_properties(\${t} PROPERTIES COST 100)\n  endif()\nendforeach()\n")
  endif()
  if(props)
    set(propfile ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
    file(WRITE ${propfile} "${props}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${propfile})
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
