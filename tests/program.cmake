# Tests of the program: its platform layer, its dialog in a real window, and
# the built executable as a process. Included from tests/CMakeLists.txt.

find_program(XVFB_EXECUTABLE Xvfb)
find_program(XDOTOOL_EXECUTABLE xdotool)
find_program(XMLLINT_EXECUTABLE xmllint)
find_program(PKCS11_TOOL_EXECUTABLE pkcs11-tool)
find_program(P11KIT_EXECUTABLE p11-kit)
find_program(SOFTHSM2_UTIL_EXECUTABLE softhsm2-util)
find_file(SOFTHSM2_MODULE libsofthsm2.so PATHS /usr/lib/softhsm /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/softhsm NO_DEFAULT_PATH)
pkg_get_variable(P11_MODULE_PATH p11-kit-1 p11_module_path)
find_file(P11KIT_CLIENT_MODULE p11-kit-client.so PATHS ${P11_MODULE_PATH} NO_DEFAULT_PATH)
find_file(OPENSC_MODULE opensc-pkcs11.so PATHS ${P11_MODULE_PATH} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
# libglade's DTD (Debian package libglade2-dev) checks the description.
find_file(GLADE_DTD glade-2.0.dtd PATHS /usr/share/xml/libglade NO_DEFAULT_PATH)

set(TEST_PATHS
  CHANGEPIN_EXE="$<TARGET_FILE:changePin>"
  CHANGEPIN_GLADE="${CMAKE_SOURCE_DIR}/src/changePin.glade"
  GLADE_DTD="${GLADE_DTD}"
  MOCKP11="$<TARGET_FILE:mockp11>"
  MOCKP11_NOFUNCLIST="$<TARGET_FILE:mockp11_nofunclist>"
  MOCKP11_UNDEFSYM="$<TARGET_FILE:mockp11_undefsym>"
  BOXWATCH="$<TARGET_FILE:boxwatch>"
  CARD_SCRIPT="${CMAKE_SOURCE_DIR}/scripts/card.sh"
  SOFTHSM2_MODULE="${SOFTHSM2_MODULE}"
  P11KIT_CLIENT_MODULE="${P11KIT_CLIENT_MODULE}"
  OPENSC_MODULE="${OPENSC_MODULE}"
  XDOTOOL="${XDOTOOL_EXECUTABLE}")
# MOCKP11 is the module the program's runs load; in the sanitizer tree the
# variant that stays mapped, so that leaks at exit keep the mock's frame
# names. MOCKP11_RELOADABLE is for in-process runs, which unload the module
# and load a fresh one.
if(CHANGEPIN_SANITIZE)
  list(TRANSFORM TEST_PATHS REPLACE "^MOCKP11=.*" "MOCKP11=\"$<TARGET_FILE:mockp11_nodelete>\"")
endif()
list(APPEND TEST_PATHS MOCKP11_RELOADABLE="$<TARGET_FILE:mockp11>")

# The tests read the widget tree with calls that both toolkits have, some of
# which GTK 3 has deprecated.
set(TEST_QUIET_DEPRECATIONS GLIB_DISABLE_DEPRECATION_WARNINGS GDK_DISABLE_DEPRECATION_WARNINGS)

add_library(test_support STATIC support/xvfb.cpp support/process.cpp support/boxes.cpp
  support/dialog_fixture.cpp support/program_run.cpp support/card.cpp support/live_program.cpp
  support/in_process.cpp support/texts.cpp)
target_include_directories(test_support PUBLIC support)
target_link_libraries(test_support PUBLIC changepin_core PkgConfig::GUI GTest::gtest)
target_compile_definitions(test_support PUBLIC ${TEST_PATHS} ${TEST_QUIET_DEPRECATIONS}
  CHANGEPIN_TREE_TOOLKIT="${CHANGEPIN_GTK}")
set_target_properties(test_support PROPERTIES POSITION_INDEPENDENT_CODE ON)

# What the X server says happened to the focus, for tests that act on the
# program's windows through a window manager.
pkg_check_modules(XLIB IMPORTED_TARGET x11)
pkg_check_modules(XTST IMPORTED_TARGET xtst)
if(XLIB_FOUND AND XTST_FOUND)
  add_library(test_xevents STATIC support/xevents.cpp)
  target_include_directories(test_xevents PUBLIC support)
  target_link_libraries(test_xevents PUBLIC PkgConfig::XLIB PkgConfig::XTST GTest::gtest)
endif()

# GTK module that records the boxes of the real executable (GTK_MODULES).
add_library(boxwatch MODULE boxwatch/boxwatch.cpp support/boxes.cpp)
target_include_directories(boxwatch PRIVATE support)
target_compile_definitions(boxwatch PRIVATE ${TEST_QUIET_DEPRECATIONS})
target_link_libraries(boxwatch PRIVATE PkgConfig::GUI)

function(program_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE changepin_core test_support GTest::gtest)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(${name} changePin mockp11 mockp11_nofunclist mockp11_undefsym boxwatch)
  # Each binary runs as one process: its cases share the binary's own
  # configuration file and X server, so they must not run side by side.
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()

# Tests that need no display, no card and no root (the package build runs
# them: ctest -L unit).
program_test(test_platform test_platform.cpp)
target_link_libraries(test_platform PRIVATE GTest::gtest_main)
program_test(test_confread test_confread.cpp)
target_link_libraries(test_confread PRIVATE GTest::gtest_main)
program_test(test_securemem test_securemem.cpp)
target_link_libraries(test_securemem PRIVATE GTest::gtest_main)
set_tests_properties(test_platform test_confread test_securemem PROPERTIES LABELS unit)

# The DTD comes with libglade; a release without libglade (Debian 13) has
# neither, and there the test does not apply.
pkg_check_modules(DTD_LIBGLADE QUIET libglade-2.0)
set(have_glade_dtd FALSE)
if(DTD_LIBGLADE_FOUND)
  changepin_tests_need(have_glade_dtd "glade_dtd" XMLLINT_EXECUTABLE GLADE_DTD)
endif()
if(have_glade_dtd)
  add_test(NAME glade_dtd COMMAND ${XMLLINT_EXECUTABLE} --noout --dtdvalid ${GLADE_DTD} ${CMAKE_SOURCE_DIR}/src/changePin.glade)
  set_tests_properties(glade_dtd PROPERTIES LABELS unit)
endif()

# The rest runs the program on a private X server against the scripted
# module and SoftHSM2; the files included after this one build on it.
if(CHANGEPIN_UNIT_TESTS_ONLY)
  set(CHANGEPIN_HAVE_PROGRAM_TESTS FALSE)
  return()
endif()
changepin_tests_need(CHANGEPIN_HAVE_PROGRAM_TESTS "the program's tests on X (test_dialog, test_pin and the rest)"
  XVFB_EXECUTABLE XDOTOOL_EXECUTABLE PKCS11_TOOL_EXECUTABLE P11KIT_EXECUTABLE
  SOFTHSM2_UTIL_EXECUTABLE SOFTHSM2_MODULE P11KIT_CLIENT_MODULE OPENSC_MODULE)
if(NOT CHANGEPIN_HAVE_PROGRAM_TESTS)
  return()
endif()

program_test(test_dialog test_dialog.cpp support/gtest_main_x.cpp)
program_test(test_startup test_startup.cpp support/gtest_main_x.cpp)

# The in-process tests load the dialog from their own directory, as the
# program does.
add_custom_command(TARGET test_dialog POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          ${CMAKE_SOURCE_DIR}/src/changePin.glade $<TARGET_FILE_DIR:test_dialog>/changePin.glade)

program_test(test_pin test_pin.cpp support/gtest_main_x.cpp)
# The message boxes' titles, each kind on the path that shows it.
program_test(test_boxes test_boxes.cpp support/gtest_main_x.cpp)
# The dialog's own handlers among others on the same signal.
program_test(test_connect test_connect.cpp support/gtest_main_x.cpp)
# The loaders: the translation into GtkBuilder's format, and what a loaded
# description builds.
program_test(test_loader test_loader.cpp support/gtest_main_x.cpp)
# The real dialog dumped fact by fact (loader/widget_dump.cpp), by programs
# of their own whatever this tree's toolkit: through libglade and through
# the translation on GTK+ 2, where libglade is there, to compare the two
# loaders; and on GTK 3 against GTK+ 2, where both toolkits are there, to
# compare the toolkits.
pkg_check_modules(DUMP_GTK2 QUIET IMPORTED_TARGET gtk+-2.0 gmodule-2.0)
pkg_check_modules(DUMP_GTK3 QUIET IMPORTED_TARGET gtk+-3.0 gmodule-2.0)
pkg_check_modules(DUMP_LIBGLADE QUIET IMPORTED_TARGET libglade-2.0)
function(widget_dump name gtk)
  add_executable(${name} loader/widget_dump.cpp ${ARGN})
  target_link_libraries(${name} PRIVATE ${gtk})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE ${TEST_QUIET_DEPRECATIONS})
  add_dependencies(test_loader ${name})
endfunction()
set(DUMP_TRANSLATION ${CMAKE_SOURCE_DIR}/src/gladeloader.cpp ${CMAKE_SOURCE_DIR}/src/gladetranslate.cpp
  ${CMAKE_SOURCE_DIR}/src/toolkit.cpp)
if(DUMP_GTK2_FOUND)
  widget_dump(widget_dump_gtkbuilder PkgConfig::DUMP_GTK2 ${DUMP_TRANSLATION})
  target_compile_definitions(widget_dump_gtkbuilder PRIVATE CHANGEPIN_GTKBUILDER)
  target_compile_definitions(test_loader PRIVATE WIDGET_DUMP_GTKBUILDER="$<TARGET_FILE:widget_dump_gtkbuilder>")
endif()
if(DUMP_GTK2_FOUND AND DUMP_LIBGLADE_FOUND)
  widget_dump(widget_dump_libglade PkgConfig::DUMP_GTK2)
  target_link_libraries(widget_dump_libglade PRIVATE PkgConfig::DUMP_LIBGLADE)
  target_compile_definitions(test_loader PRIVATE WIDGET_DUMP_LIBGLADE="$<TARGET_FILE:widget_dump_libglade>")
endif()
if(DUMP_GTK2_FOUND AND DUMP_GTK3_FOUND)
  widget_dump(widget_dump_gtk3 PkgConfig::DUMP_GTK3 ${DUMP_TRANSLATION})
  target_compile_definitions(widget_dump_gtk3 PRIVATE CHANGEPIN_GTKBUILDER)
  target_compile_definitions(test_loader PRIVATE WIDGET_DUMP_GTK3="$<TARGET_FILE:widget_dump_gtk3>")
else()
  message(STATUS "test_loader compares the toolkits only where both GTK+ 2 and GTK 3 are installed")
endif()
program_test(test_realtoken test_realtoken.cpp support/gtest_main_x.cpp)
# Keys typed while a module call is under way.
program_test(test_typeahead test_typeahead.cpp support/gtest_main_x.cpp)
# Keys held down: the X server's autorepeat, switched on with xset.
find_program(XSET_EXECUTABLE xset)
changepin_tests_need(have_xset "test_typeahead's held keys" XSET_EXECUTABLE)
if(have_xset)
  target_compile_definitions(test_typeahead PRIVATE XSET="${XSET_EXECUTABLE}")
endif()

# The program on a desktop: a window manager, the keyboard, stock items.
find_program(OPENBOX_EXECUTABLE openbox)
find_program(XPROP_EXECUTABLE xprop)
find_program(STRACE_EXECUTABLE strace)
changepin_tests_need(have_desktop "test_desktop" OPENBOX_EXECUTABLE XPROP_EXECUTABLE STRACE_EXECUTABLE XMLLINT_EXECUTABLE
  XLIB_FOUND XTST_FOUND)
if(have_desktop)
  program_test(test_desktop test_desktop.cpp support/gtest_main_x.cpp)
  target_link_libraries(test_desktop PRIVATE test_xevents)
  target_compile_definitions(test_desktop PRIVATE
    OPENBOX="${OPENBOX_EXECUTABLE}" XPROP="${XPROP_EXECUTABLE}" STRACE="${STRACE_EXECUTABLE}"
    XMLLINT="${XMLLINT_EXECUTABLE}" ICON_SVG="${CMAKE_SOURCE_DIR}/data/changePin.svg"
    ICON_DIR="${CMAKE_SOURCE_DIR}/data/icons")
endif()

# The keypad prompt drawn under a window manager before the module call blocks.
if(OPENBOX_EXECUTABLE AND XPROP_EXECUTABLE)
  target_sources(test_pin PRIVATE support/openbox.cpp)
  target_compile_definitions(test_pin PRIVATE OPENBOX="${OPENBOX_EXECUTABLE}" XPROP="${XPROP_EXECUTABLE}")
endif()

# The program as assistive technology sees it, read over AT-SPI on a private
# session bus. Debian's own Python, where python3-pyatspi lives.
find_program(DBUS_DAEMON_EXECUTABLE dbus-daemon)
find_program(DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(ENV_EXECUTABLE env)
# The masked fields' accessibles in process (GAIL on GTK+ 2): a main of its own.
program_test(test_accessible test_accessible.cpp)

# The masked fields and an input method server: ibus under XIM, its bus
# watched with dbus-monitor.
find_program(IBUS_DAEMON_EXECUTABLE ibus-daemon)
find_program(DBUS_MONITOR_EXECUTABLE dbus-monitor)
find_program(XMODMAP_EXECUTABLE xmodmap)
changepin_tests_need(have_inputmethod "test_inputmethod" DBUS_DAEMON_EXECUTABLE IBUS_DAEMON_EXECUTABLE
  DBUS_MONITOR_EXECUTABLE XMODMAP_EXECUTABLE)
if(have_inputmethod)
  program_test(test_inputmethod test_inputmethod.cpp support/gtest_main_x.cpp)
  target_compile_definitions(test_inputmethod PRIVATE DBUS_DAEMON="${DBUS_DAEMON_EXECUTABLE}"
    IBUS_DAEMON="${IBUS_DAEMON_EXECUTABLE}" DBUS_MONITOR="${DBUS_MONITOR_EXECUTABLE}"
    XMODMAP="${XMODMAP_EXECUTABLE}")
endif()

find_program(XCLIP_EXECUTABLE xclip)
changepin_tests_need(have_a11y "test_a11y" DBUS_DAEMON_EXECUTABLE DEBIAN_PYTHON3 ENV_EXECUTABLE XCLIP_EXECUTABLE)
if(have_a11y)
  program_test(test_a11y test_a11y.cpp support/gtest_main_x.cpp)
  target_compile_definitions(test_a11y PRIVATE
    DBUS_DAEMON="${DBUS_DAEMON_EXECUTABLE}" PYTHON3="${DEBIAN_PYTHON3}" ENV_EXECUTABLE="${ENV_EXECUTABLE}"
    XCLIP="${XCLIP_EXECUTABLE}"
    ATSPI_DUMP="${CMAKE_CURRENT_SOURCE_DIR}/a11y/atspi_dump.py"
    ATSPI_ACT="${CMAKE_CURRENT_SOURCE_DIR}/a11y/atspi_act.py"
    ATSPI_WATCH="${CMAKE_CURRENT_SOURCE_DIR}/a11y/atspi_watch.py")
  # Orca itself beside the tests' own listening tool, at the window's close.
  find_program(ORCA_EXECUTABLE orca)
  changepin_tests_need(have_orca "test_a11y's run under Orca" ORCA_EXECUTABLE)
  if(have_orca)
    target_compile_definitions(test_a11y PRIVATE ORCA="${ORCA_EXECUTABLE}")
  endif()
endif()
program_test(test_faults test_faults.cpp support/gtest_main_x.cpp)
program_test(test_options test_options.cpp support/gtest_main_x.cpp)
target_compile_definitions(test_options PRIVATE CHANGELOG="${CMAKE_SOURCE_DIR}/debian/changelog")

include(hardening/hardening.cmake)

# A message box under the window managers card holders use: one ctest entry
# per window manager, each on its own X server, so they run side by side.
find_program(DBUS_RUN_SESSION_EXECUTABLE dbus-run-session)
find_program(SETSID_EXECUTABLE setsid)
find_program(MUTTER_EXECUTABLE mutter)
find_program(METACITY_EXECUTABLE metacity)
find_program(XFWM4_EXECUTABLE xfwm4)
changepin_tests_need(have_wms "test_wm" DBUS_RUN_SESSION_EXECUTABLE SETSID_EXECUTABLE MUTTER_EXECUTABLE
  METACITY_EXECUTABLE XFWM4_EXECUTABLE OPENBOX_EXECUTABLE XLIB_FOUND XTST_FOUND)
if(have_wms)
  add_executable(test_wm test_wm.cpp support/gtest_main_x.cpp)
  target_link_libraries(test_wm PRIVATE changepin_core test_support test_xevents GTest::gtest PkgConfig::XLIB)
  add_dependencies(test_wm changePin mockp11 boxwatch)
  target_compile_definitions(test_wm PRIVATE
    DBUS_RUN_SESSION="${DBUS_RUN_SESSION_EXECUTABLE}" SETSID="${SETSID_EXECUTABLE}"
    MUTTER="${MUTTER_EXECUTABLE}" METACITY="${METACITY_EXECUTABLE}" XFWM4="${XFWM4_EXECUTABLE}"
    OPENBOX="${OPENBOX_EXECUTABLE}")
  # mutter 49 and later (Debian 14) is a Wayland compositor only, with no
  # --x11: there its X11 case does not apply (docs/wayland.md has the box
  # under mutter on Wayland).
  execute_process(COMMAND ${MUTTER_EXECUTABLE} --help OUTPUT_VARIABLE mutter_help ERROR_QUIET)
  set(wms metacity xfwm4 openbox)
  if(mutter_help MATCHES "--x11")
    list(PREPEND wms mutter)
  else()
    message(STATUS "test_wm_mutter does not apply: ${MUTTER_EXECUTABLE} has no X11 mode")
  endif()
  foreach(wm IN LISTS wms)
    add_test(NAME test_wm_${wm} COMMAND test_wm --gtest_filter=*/${wm}_*)
    set_tests_properties(test_wm_${wm} PROPERTIES TIMEOUT 300 LABELS wm)
  endforeach()
endif()

include(i3/i3.cmake)
include(wayland/wayland.cmake)
