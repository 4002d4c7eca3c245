# The sanitizer trees' compile and link options (HALVANE_SANITIZE: address,
# thread, or empty). Also included by the test run's self-test
# (tests/scripts/stage_rules_test.sh), so that what it proves of the stages
# holds for the options the trees are really built with.
#
# UndefinedBehaviorSanitizer joins either tree and stops at its first finding.
# Its vptr check is left out: the plug-ins and our libraries hide their
# symbols, so one class has a type_info per module and the check would
# report every call across a module boundary.
# -g1 (line tables and function names) is all a report's stack needs;
# HALVANE_FULL_DEBUG_INFO (CMakeLists.txt) asks for -g.
if(HALVANE_SANITIZE)
  if(HALVANE_FULL_DEBUG_INFO)
    set(_halvane_debug_info -g)
  else()
    set(_halvane_debug_info -g1)
  endif()
  add_compile_options(-fsanitize=${HALVANE_SANITIZE},undefined -fno-sanitize=vptr
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer ${_halvane_debug_info})
  add_link_options(-fsanitize=${HALVANE_SANITIZE},undefined -fno-sanitize=vptr)
  # Tests assert no upper time limits here (tests/support/Timing.h).
  add_compile_definitions(HALVANE_SANITIZED=1)
endif()
