# The GTK 3 build natively on Wayland: on a headless sway, with its IPC
# client and the tests' own keyboard (wlkeys) built from the virtual keyboard
# protocol (test_wayland); on a headless GNOME Shell with its own buses,
# driven through its D-Bus interfaces (test_gnome). GTK 3 trees only: GTK+ 2
# has no Wayland backend. Included from program.cmake.
if(NOT CHANGEPIN_GTK STREQUAL "gtk3")
  return()
endif()
find_program(SWAY_EXECUTABLE sway)
find_program(SWAYMSG_EXECUTABLE swaymsg)
find_program(UNSHARE_EXECUTABLE unshare)
find_program(WAYLAND_SCANNER_EXECUTABLE wayland-scanner)
find_program(WAYLAND_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
pkg_check_modules(WLKEYS IMPORTED_TARGET wayland-client xkbcommon)

find_program(GNOME_SHELL_EXECUTABLE gnome-shell)
find_program(GNOME_DBUS_DAEMON_EXECUTABLE dbus-daemon)
set(GNOME_PYTHON_GI NOTFOUND)
if(WAYLAND_PYTHON3)
  execute_process(COMMAND ${WAYLAND_PYTHON3} -c "import gi; gi.require_version('Gio', '2.0')"
    RESULT_VARIABLE gi_status OUTPUT_QUIET ERROR_QUIET)
  if(gi_status EQUAL 0)
    set(GNOME_PYTHON_GI "python3-gi")
  endif()
endif()
changepin_tests_need(have_gnome "test_gnome" GNOME_SHELL_EXECUTABLE GNOME_DBUS_DAEMON_EXECUTABLE UNSHARE_EXECUTABLE
  WAYLAND_PYTHON3 GNOME_PYTHON_GI)
if(have_gnome)
  program_test(test_gnome test_gnome.cpp support/gnome_shell.cpp support/piped.cpp)
  target_compile_definitions(test_gnome PRIVATE
    GNOME_SHELL="${GNOME_SHELL_EXECUTABLE}" DBUS_DAEMON="${GNOME_DBUS_DAEMON_EXECUTABLE}"
    UNSHARE="${UNSHARE_EXECUTABLE}" PYTHON3="${WAYLAND_PYTHON3}"
    GNOME_SHELL_PY="${CMAKE_CURRENT_SOURCE_DIR}/wayland/gnome_shell.py")
  set_tests_properties(test_gnome PROPERTIES TIMEOUT 300 LABELS wayland)
endif()

changepin_tests_need(have_wayland "test_wayland" SWAY_EXECUTABLE SWAYMSG_EXECUTABLE UNSHARE_EXECUTABLE
  WAYLAND_SCANNER_EXECUTABLE WAYLAND_PYTHON3 WLKEYS_FOUND)
if(NOT have_wayland)
  return()
endif()

set(protocol ${CMAKE_CURRENT_SOURCE_DIR}/wayland/virtual-keyboard-unstable-v1.xml)
set(generated ${CMAKE_CURRENT_BINARY_DIR}/wayland)
add_custom_command(
  OUTPUT ${generated}/virtual-keyboard-unstable-v1-client-protocol.h ${generated}/virtual-keyboard-unstable-v1.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
  COMMAND ${WAYLAND_SCANNER_EXECUTABLE} client-header ${protocol}
          ${generated}/virtual-keyboard-unstable-v1-client-protocol.h
  COMMAND ${WAYLAND_SCANNER_EXECUTABLE} private-code ${protocol} ${generated}/virtual-keyboard-unstable-v1.c
  DEPENDS ${protocol})
add_executable(wlkeys wayland/wlkeys.c ${generated}/virtual-keyboard-unstable-v1.c)
target_include_directories(wlkeys PRIVATE ${generated})
target_link_libraries(wlkeys PRIVATE PkgConfig::WLKEYS)

program_test(test_wayland test_wayland.cpp support/wayland.cpp support/piped.cpp)
add_dependencies(test_wayland wlkeys)
target_compile_definitions(test_wayland PRIVATE
  SWAY="${SWAY_EXECUTABLE}" SWAYMSG="${SWAYMSG_EXECUTABLE}" UNSHARE="${UNSHARE_EXECUTABLE}"
  PYTHON3="${WAYLAND_PYTHON3}" TREE_VIEWS="${CMAKE_CURRENT_SOURCE_DIR}/wayland/tree_views.py"
  WLKEYS="$<TARGET_FILE:wlkeys>")
set_tests_properties(test_wayland PROPERTIES TIMEOUT 300 LABELS wayland)
