# halvane_add_plugin(NAME X SOURCES ... [LIBS ...] [NO_CRUNCHER] [NO_COMPONENTS] [TEST_ONLY])
# Builds the plug-in module X.so with the entry core compiled in. Only the
# plug-in's own exports (marked HALVANE_PLUGIN_API) are visible: everything
# else, the static libraries it links included, stays inside, so two plug-ins
# never bind to each other's copies. Modules land beside the program; TEST_ONLY
# ones in tests-bin/plugins, out of the program's folder.
function(halvane_add_plugin)
  cmake_parse_arguments(P "NO_CRUNCHER;NO_COMPONENTS;TEST_ONLY" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT P_NAME OR NOT P_SOURCES)
    message(FATAL_ERROR "halvane_add_plugin: NAME and SOURCES are required")
  endif()
  if(HALVANE_FUZZ)
    return()
  endif()
  add_library(${P_NAME} MODULE ${P_SOURCES})
  if(P_TEST_ONLY)
    set(outdir ${CMAKE_BINARY_DIR}/tests-bin/plugins)
  else()
    set(outdir ${HALVANE_BIN_DIR})
  endif()
  set_target_properties(${P_NAME} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${outdir}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_link_libraries(${P_NAME} PRIVATE halvane_plugincore Qt6::Widgets ${P_LIBS})
  if(NOT P_NO_CRUNCHER)
    target_link_libraries(${P_NAME} PRIVATE cruncher)
  endif()
  if(NOT P_NO_COMPONENTS)
    target_link_libraries(${P_NAME} PRIVATE QuenlorComponents)
  endif()
  # Every symbol of a linked static library becomes local; a plug-in that
  # misses a symbol fails at build time, not when it is loaded.
  target_link_options(${P_NAME} PRIVATE "LINKER:--exclude-libs,ALL")
  if(NOT HALVANE_SANITIZE)
    # (a sanitizer's run-time symbols come from the program)
    target_link_options(${P_NAME} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
