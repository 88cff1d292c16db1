# Checks that cannot run in the sanitizer tree: a core of an ASan process is
# terabytes of address space, valgrind and ASan do not mix, and the ELF
# check reads the hardening of the Release build.
if(NOT CHANGEPIN_SANITIZE)
  find_program(GCORE_EXECUTABLE gcore)
  changepin_tests_need(have_gcore "test_hygiene" GCORE_EXECUTABLE)
  if(have_gcore)
    program_test(test_hygiene test_hygiene.cpp support/gtest_main_x.cpp)
    target_compile_definitions(test_hygiene PRIVATE GCORE="${GCORE_EXECUTABLE}")
  endif()

  find_program(VALGRIND_EXECUTABLE valgrind)
  changepin_tests_need(have_valgrind "test_valgrind" VALGRIND_EXECUTABLE)
  if(have_valgrind)
    program_test(test_valgrind test_valgrind.cpp support/gtest_main_x.cpp)
    target_compile_definitions(test_valgrind PRIVATE VALGRIND="${VALGRIND_EXECUTABLE}"
      LSAN_SUPP="${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp")
  endif()

  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    find_program(READELF_EXECUTABLE readelf)
    changepin_tests_need(have_readelf "elf_hardening" READELF_EXECUTABLE)
    if(have_readelf)
      add_test(NAME elf_hardening
        COMMAND /bin/bash ${CMAKE_CURRENT_LIST_DIR}/check_elf.sh $<TARGET_FILE:changePin>
                $<TARGET_OBJECTS:changePin> $<TARGET_OBJECTS:changepin_core>)
    endif()
  endif()
endif()
