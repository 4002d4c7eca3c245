# `cmake --install build --prefix P` lays out a working program:
#   P/lib/halvane/          the program folder: what build/bin holds (program,
#                           libraries, plug-ins, description files, Firmware/,
#                           QuenlorSetup.ini, cnsim, the route helper) and an
#                           empty DevicePrograms/
#   P/bin/halvane           the launcher (a link to the program, which finds
#                           its files through its own folder)
#   P/share/applications/   the desktop entry, P/share/icons/ its icon
#   P/share/polkit-1/actions/  the route helper's polkit action
#   P/lib/udev/rules.d/     the Grellan udev rule
# The program folder is copied whole, so every deliverable built into build/bin
# (plug-ins added later included) is installed; RPATH $ORIGIN keeps working.

set(HALVANE_PROGRAM_DIR lib/halvane)

install(DIRECTORY ${HALVANE_BIN_DIR}/ DESTINATION ${HALVANE_PROGRAM_DIR}
  USE_SOURCE_PERMISSIONS
  # Developer tools and test data stay in the build tree.
  PATTERN "qc-gallery" EXCLUDE
  REGEX "/Sample\\[DSP\\]\\.xml$" EXCLUDE)
install(DIRECTORY DESTINATION ${HALVANE_PROGRAM_DIR}/DevicePrograms)

install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/halvane.svg
  DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/data/udev/70-grellan.rules DESTINATION lib/udev/rules.d)

# Files that name installed paths are written at install time, when the
# prefix (and DESTDIR) given to `cmake --install` are known.
install(CODE "set(HALVANE_SOURCE \"${CMAKE_SOURCE_DIR}\")")
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${root}/bin")
  file(CREATE_LINK "../lib/halvane/Halvane" "${root}/bin/halvane" SYMBOLIC)
  message(STATUS "Installing: ${root}/bin/halvane")

  set(HALVANE_LAUNCHER "${CMAKE_INSTALL_PREFIX}/bin/halvane")
  configure_file("${HALVANE_SOURCE}/data/desktop/halvane.desktop.in"
                 "${root}/share/applications/halvane.desktop" @ONLY)
  message(STATUS "Installing: ${root}/share/applications/halvane.desktop")

  # pkexec runs only the exact path the action names.
  set(HALVANE_ROUTE_HELPER "${CMAKE_INSTALL_PREFIX}/lib/halvane/halvane-route-helper")
  configure_file("${HALVANE_SOURCE}/data/polkit/org.quenlorvida.halvane.route.policy.in"
                 "${root}/share/polkit-1/actions/org.quenlorvida.halvane.route.policy" @ONLY)
  message(STATUS "Installing: ${root}/share/polkit-1/actions/org.quenlorvida.halvane.route.policy")

  # The BOOTP helper alone gets the right to bind its port (README,
  # "Privileges"); installing as root grants it, anyone else is told how.
  set(helper "${root}/lib/halvane/halvane-bootp-helper")
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_program(SETCAP setcap PATHS /usr/sbin /sbin)
  set(granted FALSE)
  if(uid STREQUAL "0" AND SETCAP)
    execute_process(COMMAND "${SETCAP}" cap_net_bind_service=+ep "${helper}" RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      set(granted TRUE)
    endif()
  endif()
  if(granted)
    message(STATUS "Granted cap_net_bind_service to ${helper}")
  else()
    message(STATUS "For automatic address assignment run: sudo setcap cap_net_bind_service=+ep ${helper}")
  endif()
]])
