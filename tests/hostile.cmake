# The label "hostile": tests run again by tests/hostile.sh, in the
# environment of a caller with nothing to lend (a dead session and system
# bus, displays naming nothing, no XDG_RUNTIME_DIR, a read-only HOME). One
# case of each binary that starts services, chosen so that together they
# start every one the suite starts: the X server, each window manager, the
# accessibility bus, the Wayland compositors, each card stack and the keypad
# reader, the demo and the program's own start-up. Included last from tests/CMakeLists.txt.

# hostile_test(<name> <target> <gtest filter>): hostile_<name> runs the
# <target> binary's cases that match the filter, when the target is built.
function(hostile_test name target filter)
  if(NOT TARGET ${target})
    return()
  endif()
  add_test(NAME hostile_${name}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/hostile.sh $<TARGET_FILE:${target}> --gtest_filter=${filter})
  # A filter that matches no case must not pass unseen.
  set_tests_properties(hostile_${name} PROPERTIES LABELS hostile TIMEOUT 300
    FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests"
    ENVIRONMENT "${CHANGEPIN_SANITIZE_ENV}")
endfunction()

hostile_test(startup test_startup "Startup.FailuresShowOneBoxAndEndWithOne:RealModules.*")
# Each window manager's start, then one action under it.
foreach(wm IN ITEMS mutter metacity xfwm4 openbox)
  if(TEST test_wm_${wm})
    hostile_test(wm_${wm} test_wm "*/BoxInFront.*/${wm}_activate")
  endif()
endforeach()
hostile_test(i3 test_i3 "I3.*")
# The shared openbox, and a second X server with openbox on it.
hostile_test(desktop test_desktop "Desktop.BoxStaysAboveTheDialogWhenTheDialogIsActivated:*Fits.*/DefaultFont*")
hostile_test(a11y test_a11y "*")
hostile_test(accessible test_accessible "*")
hostile_test(inputmethod test_inputmethod "*")
hostile_test(wayland test_wayland "Wayland.TypedChangeReachesTheCardAndTheBoxComesInFront")
hostile_test(gnome test_gnome "*")
# Every card stack's services: p11-kit's server, opencryptoki's slot daemon,
# the software TPM with its bus and resource manager, pcscd with each
# emulated card.
hostile_test(cards test_cards "*.ChangesThePin/*")
# The reader with a keypad, in front of its card.
hostile_test(keypad test_keypad "PadPkcs15.ATypedUnblockAsksTheKeypad")
# The demo with an X server and a bus of its own.
hostile_test(demo test_demo "*.EndsWithEverythingItStarted/softhsm")
