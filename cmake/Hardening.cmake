# Debian's hardening flags for Release builds: what dpkg-buildflags gives
# with hardening=+all (stack protector, _FORTIFY_SOURCE, full RELRO with
# immediate binding), PIE, and -fcf-protection, which Debian 12's dpkg does
# not add yet. Flags that are already in place (dpkg-buildpackage exports
# them, and CMake starts from CFLAGS/CXXFLAGS/LDFLAGS) are not added again.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR CHANGEPIN_SANITIZE)
  return()
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

# The optimisation level is dpkg's -O2, the level _FORTIFY_SOURCE=2 is made
# for. CMake's own Release flags would put -O3 after it on the command line,
# also when dpkg-buildpackage hands the flags in through CXXFLAGS.
set(CMAKE_C_FLAGS_RELEASE "-DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG")

# dpkg-buildflags' output for one variable, as a list.
function(changepin_dpkg_flags var out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS} --get ${var}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# The flags of `wanted` that `present` (a command-line string) lacks.
function(changepin_missing_flags present wanted out)
  separate_arguments(have UNIX_COMMAND "${present}")
  set(missing)
  foreach(flag IN LISTS wanted)
    if(NOT flag IN_LIST have)
      list(APPEND missing ${flag})
    endif()
  endforeach()
  set(${out} ${missing} PARENT_SCOPE)
endfunction()

changepin_dpkg_flags(CXXFLAGS dpkg_cxxflags)
changepin_dpkg_flags(CFLAGS dpkg_cflags)
changepin_dpkg_flags(CPPFLAGS dpkg_cppflags)
changepin_dpkg_flags(LDFLAGS dpkg_ldflags)

changepin_missing_flags("${CMAKE_CXX_FLAGS}" "${dpkg_cppflags};${dpkg_cxxflags};-fcf-protection" cxx_missing)
changepin_missing_flags("${CMAKE_C_FLAGS}" "${dpkg_cppflags};${dpkg_cflags};-fcf-protection" c_missing)
changepin_missing_flags("${CMAKE_EXE_LINKER_FLAGS}" "${dpkg_ldflags}" exe_ld_missing)
changepin_missing_flags("${CMAKE_SHARED_LINKER_FLAGS}" "${dpkg_ldflags}" shared_ld_missing)
changepin_missing_flags("${CMAKE_MODULE_LINKER_FLAGS}" "${dpkg_ldflags}" module_ld_missing)

foreach(flag IN LISTS cxx_missing)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
endforeach()
foreach(flag IN LISTS c_missing)
  add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
endforeach()
foreach(kind EXE SHARED MODULE)
  string(TOLOWER ${kind} lower)
  list(JOIN ${lower}_ld_missing " " missing)
  set(CMAKE_${kind}_LINKER_FLAGS "${CMAKE_${kind}_LINKER_FLAGS} ${missing}")
endforeach()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX C)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
message(STATUS "Hardening (Release): ${cxx_missing} | ${exe_ld_missing}")
