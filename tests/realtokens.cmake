# End-to-end runs of the built program on the locking real tokens
# (opencryptoki's soft token, tpm2-pkcs11 on a software TPM), made by
# scripts/card.sh. Every case is a ctest test of its own, so that the cases
# run side by side; each stack has a label: ctest -L opencryptoki.
# Included from tests/CMakeLists.txt after program.cmake.

target_sources(test_support PRIVATE support/holder.cpp)
set_tests_properties(test_realtoken PROPERTIES LABELS softhsm)

set(card_tools)
foreach(tool pkcsslotd swtpm tpm2-abrmd tpm2_ptool tpm2_getcap tpm2_dictionarylockout
        dbus-daemon unshare nsenter setpriv ip tail setsid)
  string(MAKE_C_IDENTIFIER "CARD_TOOL_${tool}" var)
  find_program(${var} ${tool} PATHS /usr/sbin /sbin)
  list(APPEND card_tools ${var})
endforeach()
find_file(OPENCRYPTOKI_MODULE libopencryptoki.so PATHS ${P11_MODULE_PATH} NO_DEFAULT_PATH)
find_file(TPM2_PKCS11_MODULE libtpm2_pkcs11.so PATHS ${P11_MODULE_PATH} NO_DEFAULT_PATH)
changepin_tests_need(have_card_stacks "the opencryptoki and TPM cards (test_opencryptoki, test_tpm, their demos)"
  ${card_tools} OPENCRYPTOKI_MODULE TPM2_PKCS11_MODULE)
if(NOT have_card_stacks)
  return()
endif()

function(realtoken_test name label)
  add_executable(${name} ${ARGN} support/gtest_main_x.cpp)
  target_link_libraries(${name} PRIVATE changepin_core test_support GTest::gtest)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(${name} changePin boxwatch)
  # Listing the cases starts the binary, and with it an X server.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label} TIMEOUT 300)
endfunction()

realtoken_test(test_opencryptoki opencryptoki test_opencryptoki.cpp)
realtoken_test(test_tpm tpm test_tpm.cpp)
# Return pressed again and again after a refusal, under a window manager.
changepin_tests_need(have_tries "test_tries" OPENBOX_EXECUTABLE XPROP_EXECUTABLE)
if(have_tries)
  realtoken_test(test_tries opencryptoki test_tries.cpp support/openbox.cpp)
  target_compile_definitions(test_tries PRIVATE OPENBOX="${OPENBOX_EXECUTABLE}" XPROP="${XPROP_EXECUTABLE}")
endif()
