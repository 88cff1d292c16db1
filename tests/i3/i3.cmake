# The dialog under i3 on the test's X server (test_i3): i3 with the tests' own
# configuration, its tree read through i3-msg. Included from program.cmake.
find_program(I3_EXECUTABLE i3)
find_program(I3_MSG_EXECUTABLE i3-msg)
find_program(I3_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
changepin_tests_need(have_i3 "test_i3" I3_EXECUTABLE I3_MSG_EXECUTABLE I3_PYTHON3)
if(have_i3)
  program_test(test_i3 test_i3.cpp support/gtest_main_x.cpp)
  target_compile_definitions(test_i3 PRIVATE
    I3_WM="${I3_EXECUTABLE}" I3_MSG="${I3_MSG_EXECUTABLE}" PYTHON3="${I3_PYTHON3}"
    I3_CONFIG="${CMAKE_CURRENT_SOURCE_DIR}/i3/config"
    TREE_VIEWS="${CMAKE_CURRENT_SOURCE_DIR}/wayland/tree_views.py")
  set_tests_properties(test_i3 PROPERTIES TIMEOUT 300 LABELS wm)
endif()
