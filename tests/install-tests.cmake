# Tests of the installed program and of the Debian package. They install or
# unpack the real Release-style executable, so they stay out of the
# sanitizer tree. Included from tests/CMakeLists.txt.
if(NOT CHANGEPIN_SANITIZE)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(MAN_EXECUTABLE man)
  find_program(APPSTREAMCLI appstreamcli)
  changepin_tests_need(have_install_tools "test_install" DESKTOP_FILE_VALIDATE MAN_EXECUTABLE APPSTREAMCLI
                       XMLLINT_EXECUTABLE)
  if(have_install_tools)
    program_test(test_install test_install.cpp support/gtest_main_x.cpp)
    target_compile_definitions(test_install PRIVATE
      CMAKE_COMMAND="${CMAKE_COMMAND}"
      BUILD_DIR="${CMAKE_BINARY_DIR}"
      MULTIARCH="${CMAKE_LIBRARY_ARCHITECTURE}"
      SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      CHANGELOG="${CMAKE_SOURCE_DIR}/debian/changelog"
      DESKTOP_FILE_VALIDATE="${DESKTOP_FILE_VALIDATE}"
      MAN="${MAN_EXECUTABLE}"
      APPSTREAMCLI="${APPSTREAMCLI}"
      XMLLINT="${XMLLINT_EXECUTABLE}")
    # cmake --install writes the build tree's install_manifest.txt.
    set_tests_properties(test_install PROPERTIES RESOURCE_LOCK install_manifest)
  endif()

  find_program(DPKG_BUILDPACKAGE dpkg-buildpackage)
  find_program(LINTIAN lintian)
  find_program(UNSHARE unshare)
  changepin_tests_need(have_package_tools "test_package" DPKG_BUILDPACKAGE LINTIAN UNSHARE)
  if(have_package_tools)
    program_test(test_package test_package.cpp support/gtest_main_x.cpp)
    target_compile_definitions(test_package PRIVATE
      SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      MULTIARCH="${CMAKE_LIBRARY_ARCHITECTURE}"
      DPKG_BUILDPACKAGE="${DPKG_BUILDPACKAGE}"
      LINTIAN="${LINTIAN}"
      UNSHARE="${UNSHARE}"
      CHECK_ELF="${CMAKE_SOURCE_DIR}/tests/hardening/check_elf.sh")
  endif()
endif()

# The demo, run as a holder starts it.
program_test(test_demo test_demo.cpp support/gtest_main_x.cpp)
target_compile_definitions(test_demo PRIVATE SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The demos on the namespaced cards are tests of their own, so that they run
# beside the rest; each has its stack's label (ctest -L tpm).
set_tests_properties(test_demo PROPERTIES ENVIRONMENT "GTEST_FILTER=-*/opencryptoki:*/tpm:*/openpgp")
if(have_card_stacks)
  foreach(kind opencryptoki tpm openpgp)
    add_test(NAME test_demo_${kind} COMMAND test_demo --gtest_filter=*/${kind})
    set_tests_properties(test_demo_${kind} PROPERTIES LABELS ${kind} TIMEOUT 300)
  endforeach()
endif()
