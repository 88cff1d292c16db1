# Installed layout, for a prefix P:
#   P/lib/changePin/changePin          the executable
#   P/lib/changePin/changePin.glade    its dialog description (read from its own directory)
#   P/lib/changePin/changePin.conf  -> <etc>/changePin.conf   (absolute link)
#   P/bin/changePin                 -> ../lib/changePin/changePin (relative link)
#   P/share/applications/changePin.desktop, the icons and the manual pages
#   (P/share/icons/hicolor/NxN/apps/changePin.png at each hicolor size, made
#   from the SVG by scripts/make-icons.sh, and the SVG in scalable/apps)
#   (English in share/man/man1, Italian in share/man/it/man1)
#   P/share/doc/changepin/examples/opensc-unblock.conf   OpenSC's unblock setting
# <etc> is /etc for the prefixes / and /usr, as Debian keeps it, and P/etc
# for every other prefix, so that an install never writes outside P. The program finds its directory through
# its own mapping, which names the real file, so a link launcher works, and
# the configuration stays in etc where a package keeps it as a conffile.

set(CHANGEPIN_LIBEXEC lib/changePin)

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
file(CREATE_LINK ../${CHANGEPIN_LIBEXEC}/changePin ${CHANGEPIN_STAGE}/changePin SYMBOLIC)

install(TARGETS changePin RUNTIME DESTINATION ${CHANGEPIN_LIBEXEC})
install(FILES ${CMAKE_SOURCE_DIR}/src/changePin.glade DESTINATION ${CHANGEPIN_LIBEXEC})
install(FILES ${CHANGEPIN_STAGE}/changePin DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/data/changePin.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/changePin.svg DESTINATION share/icons/hicolor/scalable/apps)
# The window's icon comes from these: a PNG needs no SVG renderer.
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/${size}x${size}/changePin.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/data/changePin.1 DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/data/opensc-unblock.conf DESTINATION share/doc/changepin/examples)
install(FILES ${CMAKE_SOURCE_DIR}/data/man/it/changePin.1 DESTINATION share/man/it/man1)

# The prefix is only known for sure at install time (cmake --install
# --prefix), so the etc directory and the link target are worked out then.
# The link names the final place, never DESTDIR: a package unpacks there.
install(CODE "set(CHANGEPIN_CONF_SOURCE \"${CHANGEPIN_STAGE}/changePin.conf\")
set(CHANGEPIN_LIBEXEC \"${CHANGEPIN_LIBEXEC}\")")
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(_cp_etc "/etc")
  else()
    set(_cp_etc "${CMAKE_INSTALL_PREFIX}/etc")
  endif()
  # A configuration already there is the holder's: keep it.
  if(EXISTS "$ENV{DESTDIR}${_cp_etc}/changePin.conf")
    message(STATUS "Keeping: $ENV{DESTDIR}${_cp_etc}/changePin.conf")
  else()
    file(INSTALL "${CHANGEPIN_CONF_SOURCE}" DESTINATION "${_cp_etc}")
  endif()
  set(_cp_link "${CMAKE_INSTALL_PREFIX}/${CHANGEPIN_LIBEXEC}/changePin.conf")
  message(STATUS "Installing: $ENV{DESTDIR}${_cp_link} -> ${_cp_etc}/changePin.conf")
  file(CREATE_LINK "${_cp_etc}/changePin.conf" "$ENV{DESTDIR}${_cp_link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_cp_link}")
]])
