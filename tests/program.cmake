# Tests of the program: its platform layer, its dialog in a real window, and
# the built executable as a process. Included from tests/CMakeLists.txt.

find_program(XVFB_EXECUTABLE Xvfb REQUIRED)
find_program(XDOTOOL_EXECUTABLE xdotool REQUIRED)
find_program(XMLLINT_EXECUTABLE xmllint REQUIRED)
find_program(PKCS11_TOOL_EXECUTABLE pkcs11-tool REQUIRED)
find_program(P11KIT_EXECUTABLE p11-kit REQUIRED)
find_program(SOFTHSM2_UTIL_EXECUTABLE softhsm2-util REQUIRED)
find_file(SOFTHSM2_MODULE libsofthsm2.so PATHS /usr/lib/softhsm /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/softhsm REQUIRED NO_DEFAULT_PATH)
pkg_get_variable(P11_MODULE_PATH p11-kit-1 p11_module_path)
find_file(P11KIT_CLIENT_MODULE p11-kit-client.so PATHS ${P11_MODULE_PATH} REQUIRED NO_DEFAULT_PATH)
find_file(OPENSC_MODULE opensc-pkcs11.so PATHS ${P11_MODULE_PATH} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} REQUIRED NO_DEFAULT_PATH)
# libglade's DTD comes with libglade2-dev: the description is checked against
# it where it is installed (not on systems without libglade).
set(GLADE_DTD /usr/share/xml/libglade/glade-2.0.dtd)
if(NOT EXISTS ${GLADE_DTD})
  message(STATUS "libglade's DTD is missing (libglade2-dev): no glade_dtd test")
endif()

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

add_library(test_support STATIC support/xvfb.cpp support/process.cpp support/boxes.cpp
  support/dialog_fixture.cpp support/program_run.cpp support/card.cpp support/live_program.cpp
  support/in_process.cpp support/texts.cpp)
target_include_directories(test_support PUBLIC support)
target_link_libraries(test_support PUBLIC changepin_core PkgConfig::GUI GTest::gtest)
target_compile_definitions(test_support PUBLIC ${TEST_PATHS} GLIB_DISABLE_DEPRECATION_WARNINGS)
set_target_properties(test_support PROPERTIES POSITION_INDEPENDENT_CODE ON)

# GTK module that records the boxes of the real executable (GTK_MODULES).
add_library(boxwatch MODULE boxwatch/boxwatch.cpp support/boxes.cpp)
target_include_directories(boxwatch PRIVATE support)
target_compile_definitions(boxwatch PRIVATE GLIB_DISABLE_DEPRECATION_WARNINGS)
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

program_test(test_platform test_platform.cpp)
target_link_libraries(test_platform PRIVATE GTest::gtest_main)
program_test(test_dialog test_dialog.cpp support/gtest_main_x.cpp)
program_test(test_startup test_startup.cpp support/gtest_main_x.cpp)

# The in-process tests load the dialog from their own directory, as the
# program does.
add_custom_command(TARGET test_dialog POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          ${CMAKE_SOURCE_DIR}/src/changePin.glade $<TARGET_FILE_DIR:test_dialog>/changePin.glade)

if(EXISTS ${GLADE_DTD})
  add_test(NAME glade_dtd COMMAND ${XMLLINT_EXECUTABLE} --noout --dtdvalid ${GLADE_DTD} ${CMAKE_SOURCE_DIR}/src/changePin.glade)
endif()
program_test(test_pin test_pin.cpp support/gtest_main_x.cpp)
# The loaders: the translation into GtkBuilder's format, and what a loaded
# description builds.
program_test(test_loader test_loader.cpp support/gtest_main_x.cpp)
# Where libglade is there too: the real dialog through both loaders, each in
# a program of its own (both give libglade's names), compared fact by fact.
pkg_check_modules(DUMP_LIBGLADE QUIET IMPORTED_TARGET libglade-2.0)
if(DUMP_LIBGLADE_FOUND)
  pkg_check_modules(DUMP_GTK REQUIRED IMPORTED_TARGET gtk+-2.0 gmodule-2.0)
  add_executable(widget_dump_libglade loader/widget_dump.cpp)
  target_link_libraries(widget_dump_libglade PRIVATE PkgConfig::DUMP_LIBGLADE PkgConfig::DUMP_GTK)
  add_executable(widget_dump_gtkbuilder loader/widget_dump.cpp
    ${CMAKE_SOURCE_DIR}/src/gladeloader.cpp ${CMAKE_SOURCE_DIR}/src/gladetranslate.cpp)
  target_link_libraries(widget_dump_gtkbuilder PRIVATE PkgConfig::DUMP_GTK)
  target_compile_definitions(widget_dump_gtkbuilder PRIVATE CHANGEPIN_GTKBUILDER)
  foreach(dump widget_dump_libglade widget_dump_gtkbuilder)
    target_include_directories(${dump} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_compile_definitions(${dump} PRIVATE GLIB_DISABLE_DEPRECATION_WARNINGS)
  endforeach()
  add_dependencies(test_loader widget_dump_libglade widget_dump_gtkbuilder)
  target_compile_definitions(test_loader PRIVATE
    WIDGET_DUMP_LIBGLADE="$<TARGET_FILE:widget_dump_libglade>"
    WIDGET_DUMP_GTKBUILDER="$<TARGET_FILE:widget_dump_gtkbuilder>")
endif()
program_test(test_realtoken test_realtoken.cpp support/gtest_main_x.cpp)

# The program on a desktop: a window manager, the keyboard, stock items.
find_program(OPENBOX_EXECUTABLE openbox REQUIRED)
find_program(XPROP_EXECUTABLE xprop REQUIRED)
find_program(STRACE_EXECUTABLE strace REQUIRED)
program_test(test_desktop test_desktop.cpp support/gtest_main_x.cpp)
target_compile_definitions(test_desktop PRIVATE
  OPENBOX="${OPENBOX_EXECUTABLE}" XPROP="${XPROP_EXECUTABLE}" STRACE="${STRACE_EXECUTABLE}"
  XMLLINT="${XMLLINT_EXECUTABLE}")

# The program as assistive technology sees it, read over AT-SPI on a private
# session bus. Debian's own Python, where python3-pyatspi lives.
find_program(DBUS_DAEMON_EXECUTABLE dbus-daemon REQUIRED)
find_program(DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
program_test(test_a11y test_a11y.cpp support/gtest_main_x.cpp)
target_compile_definitions(test_a11y PRIVATE
  DBUS_DAEMON="${DBUS_DAEMON_EXECUTABLE}" PYTHON3="${DEBIAN_PYTHON3}"
  ATSPI_DUMP="${CMAKE_CURRENT_SOURCE_DIR}/a11y/atspi_dump.py")
program_test(test_faults test_faults.cpp support/gtest_main_x.cpp)
program_test(test_confread test_confread.cpp)
target_link_libraries(test_confread PRIVATE GTest::gtest_main)

include(hardening/hardening.cmake)
