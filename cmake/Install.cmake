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
install(CODE "set(HALVANE_BOOTP_GROUP \"${HALVANE_BOOTP_GROUP}\")")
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
  # "Privileges"), and only the members of one system group may run it, as
  # packet-capture helpers are given theirs: root:GROUP, mode 0750, the
  # capability on that file. Installing as root does it (creating the group
  # when missing); anyone else is told how. HALVANE_BOOTP_GROUP in the
  # environment names another group for this install.
  set(helper "${root}/lib/halvane/halvane-bootp-helper")
  set(group "${HALVANE_BOOTP_GROUP}")
  if(DEFINED ENV{HALVANE_BOOTP_GROUP} AND NOT "$ENV{HALVANE_BOOTP_GROUP}" STREQUAL "")
    set(group "$ENV{HALVANE_BOOTP_GROUP}")
  endif()
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_program(SETCAP setcap PATHS /usr/sbin /sbin)
  find_program(GROUPADD groupadd PATHS /usr/sbin /sbin)
  set(granted FALSE)
  # A staged install (DESTDIR) builds a package: the group and the right
  # belong to the machine the package is installed on. A group made here,
  # and its number stored with the file, would mean nothing there.
  set(staged FALSE)
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    set(staged TRUE)
  endif()
  if(NOT staged AND uid STREQUAL "0" AND SETCAP)
    execute_process(COMMAND getent group "${group}" RESULT_VARIABLE missing OUTPUT_QUIET)
    if(NOT missing EQUAL 0 AND GROUPADD)
      execute_process(COMMAND "${GROUPADD}" --system "${group}" RESULT_VARIABLE rc)
      if(rc EQUAL 0)
        message(STATUS "Created the system group ${group}")
        set(missing 0)
      endif()
    endif()
    if(missing EQUAL 0)
      # chown drops file capabilities: the capability comes last.
      execute_process(COMMAND chown "root:${group}" "${helper}" RESULT_VARIABLE rc1)
      execute_process(COMMAND chmod 0750 "${helper}" RESULT_VARIABLE rc2)
      if(rc1 EQUAL 0 AND rc2 EQUAL 0)
        execute_process(COMMAND "${SETCAP}" cap_net_bind_service=+ep "${helper}" RESULT_VARIABLE rc)
        if(rc EQUAL 0)
          set(granted TRUE)
        endif()
      endif()
    endif()
  endif()
  if(staged)
    set(target "${CMAKE_INSTALL_PREFIX}/lib/halvane/halvane-bootp-helper")
    message(STATUS "Staged in DESTDIR: no group was created and no right granted on this machine. "
                   "For automatic address assignment the package's install script runs, as root on "
                   "the target: getent group ${group} >/dev/null || groupadd --system ${group}; "
                   "chown root:${group} ${target}; chmod 0750 ${target}; "
                   "setcap cap_net_bind_service=+ep ${target}")
  elseif(granted)
    message(STATUS "Granted cap_net_bind_service to ${helper} for the members of the group ${group}")
    message(STATUS "A user joins it with: sudo usermod -aG ${group} USER (effective at the next login)")
  else()
    message(STATUS "For automatic address assignment run as root: groupadd --system ${group}; "
                   "chown root:${group} ${helper}; chmod 0750 ${helper}; "
                   "setcap cap_net_bind_service=+ep ${helper}; then usermod -aG ${group} USER")
  endif()
]])
