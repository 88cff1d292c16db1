# Installed layout, for a prefix P (GNUInstallDirs' names; the defaults shown):
#   P/libexec/changePin/changePin        the executable
#   P/libexec/changePin/changePin.glade  its dialog description (read from its own directory)
#   P/libexec/changePin/changePin.conf -> <etc>/changePin.conf   (absolute link)
#   P/bin/changePin                    -> ../libexec/changePin/changePin (relative link)
#   P/share/applications/changePin.desktop, the icons and the manual pages
#   P/share/metainfo/org.example.changepin.metainfo.xml   what software centres list
#   (P/share/icons/hicolor/NxN/apps/changePin.png at each hicolor size, made
#   from the SVG by scripts/make-icons.sh, and the SVG in scalable/apps)
#   (English in share/man/man1, Italian in share/man/it/man1)
#   P/share/doc/changepin/examples/opensc-unblock.conf   OpenSC's unblock setting
# <etc> is CMAKE_INSTALL_SYSCONFDIR: taken as it is when absolute (debhelper
# gives /etc), else /etc for the prefixes / and /usr, as Debian keeps it, and
# P/etc for every other prefix, so that an install never writes outside P.
# The program finds its directory through its own mapping, which names the
# real file, so a link launcher works, and the configuration stays in etc
# where a package keeps it as a conffile.
include(GNUInstallDirs)

# debhelper hands these to every CMake build. Nothing here exports a package
# or fetches content, so they change nothing; reading them keeps configure's
# warning about unused settings for the ones that would matter. Debian 14's
# also names pkg-config as PKGCONFIG_EXECUTABLE, which FindPkgConfig does not
# read (it finds the same pkg-config through PKG_CONFIG or the path).
foreach(changepin_debhelper_var CMAKE_EXPORT_NO_PACKAGE_REGISTRY CMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY
        FETCHCONTENT_FULLY_DISCONNECTED PKGCONFIG_EXECUTABLE)
  set(changepin_ignored "${${changepin_debhelper_var}}")
endforeach()

# The program's private directory, named like the program as its files are.
set(CHANGEPIN_LIBEXEC ${CMAKE_INSTALL_LIBEXECDIR}/changePin)

# OpenSC's module, the middleware most cards work with on Debian: the one
# that shows one slot per card (opensc-pkcs11.so shows some cards, OpenPGP
# cards among them, as two tokens, and the program wants one). It lives in
# the multiarch directory of the architecture built for; the package build
# names that directory itself (debian/rules).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(changepin_module_dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(changepin_module_dir /usr/lib)
endif()
set(CHANGEPIN_DEFAULT_MODULE ${changepin_module_dir}/onepin-opensc-pkcs11.so CACHE STRING
  "The PKCS#11 module named by the installed configuration")
# Not build/changePin.conf: the built program would read that one.
set(CHANGEPIN_STAGE ${CMAKE_BINARY_DIR}/install-stage)
configure_file(${CMAKE_SOURCE_DIR}/data/changePin.conf.in ${CHANGEPIN_STAGE}/changePin.conf @ONLY)
# The pages' footer carries the version.
configure_file(${CMAKE_SOURCE_DIR}/data/changePin.1 ${CHANGEPIN_STAGE}/man/changePin.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/man/it/changePin.1 ${CHANGEPIN_STAGE}/man/it/changePin.1 @ONLY)

install(TARGETS changePin RUNTIME DESTINATION ${CHANGEPIN_LIBEXEC})
install(FILES ${CMAKE_SOURCE_DIR}/src/changePin.glade DESTINATION ${CHANGEPIN_LIBEXEC})
install(FILES ${CMAKE_SOURCE_DIR}/data/changePin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/org.example.changepin.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/changePin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The window's icon comes from these: a PNG needs no SVG renderer.
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/${size}x${size}/changePin.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CHANGEPIN_STAGE}/man/changePin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CHANGEPIN_STAGE}/man/it/changePin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/it/man1)
# Debian's documentation directory is the package's name.
install(FILES ${CMAKE_SOURCE_DIR}/data/opensc-unblock.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/changepin/examples)

# The prefix is only known for sure at install time (cmake --install
# --prefix), so the etc directory and both links are worked out then. The
# links name the final place, never DESTDIR: a package unpacks there.
install(CODE "set(CHANGEPIN_CONF_SOURCE \"${CHANGEPIN_STAGE}/changePin.conf\")
set(CHANGEPIN_LIBEXEC \"${CHANGEPIN_LIBEXEC}\")
set(CHANGEPIN_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(CHANGEPIN_SYSCONFDIR \"${CMAKE_INSTALL_SYSCONFDIR}\")")
install(CODE [[
  if(IS_ABSOLUTE "${CHANGEPIN_SYSCONFDIR}")
    set(_cp_etc "${CHANGEPIN_SYSCONFDIR}")
  elseif(CMAKE_INSTALL_PREFIX STREQUAL "/" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(_cp_etc "/${CHANGEPIN_SYSCONFDIR}")
  else()
    set(_cp_etc "${CMAKE_INSTALL_PREFIX}/${CHANGEPIN_SYSCONFDIR}")
  endif()
  foreach(_cp_dir LIBEXEC BINDIR)
    if(IS_ABSOLUTE "${CHANGEPIN_${_cp_dir}}")
      set(_cp_${_cp_dir} "${CHANGEPIN_${_cp_dir}}")
    else()
      set(_cp_${_cp_dir} "${CMAKE_INSTALL_PREFIX}/${CHANGEPIN_${_cp_dir}}")
    endif()
  endforeach()
  # A configuration already there is the holder's: keep it.
  if(EXISTS "$ENV{DESTDIR}${_cp_etc}/changePin.conf")
    message(STATUS "Keeping: $ENV{DESTDIR}${_cp_etc}/changePin.conf")
  else()
    file(INSTALL "${CHANGEPIN_CONF_SOURCE}" DESTINATION "${_cp_etc}")
  endif()
  set(_cp_link "${_cp_LIBEXEC}/changePin.conf")
  message(STATUS "Installing: $ENV{DESTDIR}${_cp_link} -> ${_cp_etc}/changePin.conf")
  file(CREATE_LINK "${_cp_etc}/changePin.conf" "$ENV{DESTDIR}${_cp_link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_cp_link}")
  # The launcher is relative, so an unpacked or moved tree still runs.
  file(RELATIVE_PATH _cp_target "${_cp_BINDIR}" "${_cp_LIBEXEC}/changePin")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${_cp_BINDIR}")
  message(STATUS "Installing: $ENV{DESTDIR}${_cp_BINDIR}/changePin -> ${_cp_target}")
  file(CREATE_LINK "${_cp_target}" "$ENV{DESTDIR}${_cp_BINDIR}/changePin" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_cp_BINDIR}/changePin")
]])
