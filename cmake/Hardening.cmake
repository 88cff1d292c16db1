# Debian's hardening flags for every build but a Debug or sanitizer one:
# what dpkg-buildflags gives with hardening=+all (stack protector,
# _FORTIFY_SOURCE, format checks, full RELRO with immediate binding), PIE,
# and -fcf-protection where the compiler has it (Debian 12's dpkg does not
# add it yet). Without dpkg-buildflags the same protections come from a
# fixed list, so the build needs nothing of dpkg.
#
# The flags go on an interface target, changepin_hardening, that every one of
# our targets links (changepin_apply_flags in the top CMakeLists.txt), never
# into the CMAKE_*_FLAGS a user or a packager sets. Only protections are
# taken from dpkg: its -O2 and -g are left to the build type and to CFLAGS
# and CXXFLAGS, as dpkg-buildpackage exports them. A flag already in those
# is not added twice.
add_library(changepin_hardening INTERFACE)
if(CHANGEPIN_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  return()
endif()

# The protections of hardening=+all on Debian 12 and 13, for a machine
# without dpkg-buildflags.
set(CHANGEPIN_FIXED_CPPFLAGS -D_FORTIFY_SOURCE=2)
set(CHANGEPIN_FIXED_CFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
set(CHANGEPIN_FIXED_LDFLAGS -Wl,-z,relro -Wl,-z,now)

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  execute_process(COMMAND ${DPKG_BUILDFLAGS} --version
    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE dpkg_result)
  if(NOT dpkg_result EQUAL 0)
    set(DPKG_BUILDFLAGS "")
  endif()
endif()

# dpkg-buildflags' output for one variable, as a list, or the fixed list
# without it. Optimisation, debug information and path mapping are not
# protections: the build type and the user's flags decide those.
function(changepin_dpkg_flags var fixed out)
  if(NOT DPKG_BUILDFLAGS)
    set(${out} ${fixed} PARENT_SCOPE)
    return()
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS} --get ${var}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^(-O.*|-g.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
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

changepin_dpkg_flags(CPPFLAGS "${CHANGEPIN_FIXED_CPPFLAGS}" dpkg_cppflags)
changepin_dpkg_flags(CXXFLAGS "${CHANGEPIN_FIXED_CFLAGS}" dpkg_cxxflags)
changepin_dpkg_flags(CFLAGS "${CHANGEPIN_FIXED_CFLAGS}" dpkg_cflags)
changepin_dpkg_flags(LDFLAGS "${CHANGEPIN_FIXED_LDFLAGS}" dpkg_ldflags)

# Control-flow protection exists on x86 only.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fcf-protection CHANGEPIN_HAVE_CF_PROTECTION)
set(cf_protection)
if(CHANGEPIN_HAVE_CF_PROTECTION)
  set(cf_protection -fcf-protection)
endif()

# Debian 13's dpkg gives -fcf-protection itself.
set(cxx_wanted ${dpkg_cppflags} ${dpkg_cxxflags} ${cf_protection})
set(c_wanted ${dpkg_cppflags} ${dpkg_cflags} ${cf_protection})
list(REMOVE_DUPLICATES cxx_wanted)
list(REMOVE_DUPLICATES c_wanted)
changepin_missing_flags("${CMAKE_CXX_FLAGS}" "${cxx_wanted}" cxx_missing)
changepin_missing_flags("${CMAKE_C_FLAGS}" "${c_wanted}" c_missing)
changepin_missing_flags("${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}" "${dpkg_ldflags}" ld_missing)

foreach(flag IN LISTS cxx_missing)
  target_compile_options(changepin_hardening INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${flag}>)
endforeach()
foreach(flag IN LISTS c_missing)
  target_compile_options(changepin_hardening INTERFACE $<$<COMPILE_LANGUAGE:C>:${flag}>)
endforeach()
target_link_options(changepin_hardening INTERFACE ${ld_missing})

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX C)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(DPKG_BUILDFLAGS)
  set(source "dpkg-buildflags")
else()
  set(source "fixed list, no dpkg-buildflags")
endif()
# Every protection the build gets, and which of them came with the caller's
# own flags: dpkg-buildpackage exports dpkg's, so there this project only
# adds what dpkg lacks.
set(given)
foreach(flag IN LISTS cxx_wanted dpkg_ldflags)
  if(NOT flag IN_LIST cxx_missing AND NOT flag IN_LIST ld_missing)
    list(APPEND given ${flag})
  endif()
endforeach()
if(given)
  list(JOIN given " " given)
else()
  set(given "none")
endif()
list(JOIN cxx_wanted " " shown_compile)
list(JOIN dpkg_ldflags " " shown_link)
message(STATUS "Hardening (${source}): compile ${shown_compile}; link ${shown_link}; PIE; "
               "already in CXXFLAGS/LDFLAGS: ${given}")
