# Fuzz targets (clang/libFuzzer), built only in the fuzz tree (HALVANE_FUZZ).
#
#   halvane_add_fuzz_target(NAME name SOURCES src...
#     SEEDS folder|file...    # seed inputs (a folder's files, or files named
#                             # one by one); a target without any is refused
#     [LIBS lib...] [INCLUDES dir...] [DEFINITIONS def...]
#     [SECONDS n]             # run time in scripts/test (default 15)
#     [ARGS arg...])          # further libFuzzer options (-max_len=...)
#
# Every target is built with AddressSanitizer and UndefinedBehaviorSanitizer;
# undefined behaviour aborts like a crash, so any finding fails the run. The
# test runs the target for a fixed time on a copy of its seeds (libFuzzer adds
# what it finds to its first folder, which must not be the source tree).
#
# A new parser of outside input (a settings file kind, say) gets its target
# with one call:
#   halvane_add_fuzz_target(NAME x_fuzz SOURCES x_fuzz.cpp x.cpp SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/x-corpus)
#
# The settings-file core every file reader stands on, for the targets of the
# settings-file readers (the panel kit is not built in the fuzz tree).
set(HALVANE_FUZZ_SETTINGS_FILE_SOURCES
  ${CMAKE_SOURCE_DIR}/Common/panel/SettingsFile.cpp ${CMAKE_SOURCE_DIR}/Common/DcfHeader.cpp)
set(HALVANE_FUZZ_SETTINGS_FILE_INCLUDES ${CMAKE_SOURCE_DIR}/Common/panel ${CMAKE_SOURCE_DIR}/Common)
function(halvane_add_fuzz_target)
  if(NOT HALVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME;SECONDS" "SOURCES;SEEDS;LIBS;INCLUDES;DEFINITIONS;ARGS" ${ARGN})
  if(NOT F_NAME OR NOT F_SOURCES)
    message(FATAL_ERROR "halvane_add_fuzz_target: NAME and SOURCES are required")
  endif()
  set(seeds "")
  foreach(s IN LISTS F_SEEDS)
    if(IS_DIRECTORY ${s})
      file(GLOB found ${s}/*)
      list(APPEND seeds ${found})
    elseif(EXISTS ${s})
      list(APPEND seeds ${s})
    else()
      message(FATAL_ERROR "fuzz target ${F_NAME}: no seed \"${s}\"")
    endif()
  endforeach()
  if(NOT seeds)
    message(FATAL_ERROR "fuzz target ${F_NAME}: no seed inputs in \"${F_SEEDS}\"")
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 15)
  endif()
  set(flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  add_executable(${F_NAME} ${F_SOURCES})
  target_include_directories(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${F_INCLUDES})
  target_compile_definitions(${F_NAME} PRIVATE ${F_DEFINITIONS})
  target_compile_options(${F_NAME} PRIVATE ${flags})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  add_dependencies(fuzz_targets ${F_NAME})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  file(COPY ${seeds} DESTINATION ${corpus})
  add_test(NAME ${F_NAME}
           COMMAND ${F_NAME} -max_total_time=${F_SECONDS} -rss_limit_mb=2048 ${F_ARGS} ${corpus})
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 180
    ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;ASAN_OPTIONS=detect_leaks=1")
endfunction()
