# The hardening of the Release build, read back from the binaries. Not in the
# sanitizer tree, whose binaries are built for other checks.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT CHANGEPIN_SANITIZE)
  find_program(READELF_EXECUTABLE readelf REQUIRED)
  add_test(NAME elf_hardening
    COMMAND /bin/bash ${CMAKE_CURRENT_LIST_DIR}/check_elf.sh $<TARGET_FILE:changePin>
            $<TARGET_OBJECTS:changePin> $<TARGET_OBJECTS:changepin_core>)
endif()
