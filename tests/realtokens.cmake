# End-to-end runs of the built program on the locking real tokens
# (opencryptoki's soft token, tpm2-pkcs11 on a software TPM, an emulated
# OpenPGP card and an emulated PKCS#15 card behind pcscd seen through OpenSC,
# also in an emulated reader with a keypad), made by
# scripts/card.sh. Every case is a ctest test of its own, so that the cases
# run side by side; each stack has a label: ctest -L opencryptoki.
# Included from tests/CMakeLists.txt after program.cmake.

target_sources(test_support PRIVATE support/holder.cpp)
set_tests_properties(test_realtoken PROPERTIES LABELS softhsm)

set(card_tools)
foreach(tool pkcsslotd swtpm tpm2-abrmd tpm2_ptool tpm2_getcap tpm2_dictionarylockout
        dbus-daemon unshare nsenter setpriv ip tail setsid pcscd flock)
  string(MAKE_C_IDENTIFIER "CARD_TOOL_${tool}" var)
  find_program(${var} ${tool} PATHS /usr/sbin /sbin)
  list(APPEND card_tools ${var})
endforeach()
find_file(OPENCRYPTOKI_MODULE libopencryptoki.so PATHS ${P11_MODULE_PATH} NO_DEFAULT_PATH)
find_file(TPM2_PKCS11_MODULE libtpm2_pkcs11.so PATHS ${P11_MODULE_PATH} NO_DEFAULT_PATH)
# The OpenSC cards: our emulators run on Debian's own Python, in vpcd's
# reader, seen through OpenSC's module of one slot per card.
find_file(VPCD_DRIVER libifdvpcd.so PATHS /usr/lib/pcsc/drivers/serial NO_DEFAULT_PATH)
find_file(ONEPIN_OPENSC_MODULE onepin-opensc-pkcs11.so PATHS ${P11_MODULE_PATH} NO_DEFAULT_PATH)
find_program(CARD_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
changepin_tests_need(have_card_stacks "the card stacks (test_cards, test_tpm, test_pkcs15, test_tries, the demos)"
  ${card_tools} OPENCRYPTOKI_MODULE TPM2_PKCS11_MODULE VPCD_DRIVER ONEPIN_OPENSC_MODULE CARD_PYTHON3)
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

# The sequence every kind shares, one parameterised binary; each kind's cases
# carry that kind's label.
add_executable(test_cards test_cards.cpp support/gtest_main_x.cpp)
target_link_libraries(test_cards PRIVATE changepin_core test_support GTest::gtest)
set_target_properties(test_cards PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(test_cards changePin boxwatch)
foreach(kind softhsm opencryptoki tpm openpgp pkcs15)
  gtest_discover_tests(test_cards TEST_FILTER "*/${kind}" DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${kind} TIMEOUT 300)
endforeach()

realtoken_test(test_tpm tpm test_tpm.cpp)
realtoken_test(test_pkcs15 pkcs15 test_pkcs15.cpp)
# The OpenSC cards in an emulated reader with a keypad, whose pcscd driver
# card.sh builds against pcsc-lite's headers with the system's compiler.
find_file(PCSCLITE_IFDHANDLER_H ifdhandler.h PATHS /usr/include/PCSC NO_DEFAULT_PATH)
find_program(CARD_CC cc)
changepin_tests_need(have_padreader "test_keypad" PCSCLITE_IFDHANDLER_H CARD_CC CARD_TOOL_flock)
if(have_padreader)
  realtoken_test(test_keypad keypad test_keypad.cpp)
endif()
# Return pressed again and again after a refusal, under a window manager.
changepin_tests_need(have_tries "test_tries" OPENBOX_EXECUTABLE XPROP_EXECUTABLE)
if(have_tries)
  realtoken_test(test_tries opencryptoki test_tries.cpp support/openbox.cpp)
  target_compile_definitions(test_tries PRIVATE OPENBOX="${OPENBOX_EXECUTABLE}" XPROP="${XPROP_EXECUTABLE}"
    GATEP11="$<TARGET_FILE:gatep11>")
  add_dependencies(test_tries gatep11)
endif()
