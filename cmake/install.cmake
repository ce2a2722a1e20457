# SPDX-License-Identifier: GPL-3.0-or-later
# Installing and packaging.
#
# `cmake --install build --prefix DIR` lays out a program folder that runs
# from where it is: both executables, zelvora.ini (the program reads it and
# dravel.mdb from its own folder), the icon and a desktop entry pointing into
# DIR. That is the "program" component.
#
# `cpack -G DEB` packages the "debian" component instead, laid out from the
# file-system root: the program under /opt/zelvora with settings that keep the
# shared register in /var/lib/zelvora, commands in /usr/bin, the desktop entry
# and icons under /usr/share. It is left out of a plain install.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/zelvora CACHE PATH "Program folder to install into" FORCE)
endif()

set(ZELVORA_DESKTOP_TEMPLATE ${CMAKE_SOURCE_DIR}/resources/zelvora.desktop.in)

# --- the program folder ------------------------------------------------------

install(TARGETS zelvora zelvora-admin RUNTIME DESTINATION . COMPONENT program)
install(FILES resources/zelvora.svg resources/zelvora.png DESTINATION . COMPONENT program)

# The settings file holds the database password, so only its owner reads it.
# An existing one is kept: it may carry a changed password.
set(ZELVORA_INI_TEMPLATE ${CMAKE_SOURCE_DIR}/resources/zelvora.ini.in)
# The install(CODE) texts are bracketed so that their ${...} expand at install
# time; string(CONFIGURE ... @ONLY) fills in the @...@ template paths now.
string(CONFIGURE [[
  set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  if(EXISTS "${folder}/zelvora.ini")
    message(STATUS "Keeping: ${folder}/zelvora.ini")
  else()
    file(INSTALL "@ZELVORA_INI_TEMPLATE@" DESTINATION "${folder}" RENAME zelvora.ini
         PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
]] _zelvora_install_ini @ONLY)
install(CODE "${_zelvora_install_ini}" COMPONENT program)

# The desktop entry names the folder it was installed into. An Exec path with
# blanks or other reserved characters is quoted as the desktop-entry format
# asks: \ " ` $ escaped inside the quotes, then the string escape of \.
string(CONFIGURE [[
  set(folder "${CMAKE_INSTALL_PREFIX}")
  set(exec "${folder}/zelvora")
  if(exec MATCHES "[ \t\"'`$\\\\><~|&;*?#()]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    set(exec "\"${exec}\"")
  endif()
  string(REPLACE "%" "%%" exec "${exec}")
  set(ZELVORA_DESKTOP_EXEC "${exec}")
  string(REPLACE "\\" "\\\\" ZELVORA_DESKTOP_ICON "${folder}/zelvora.svg")
  configure_file("@ZELVORA_DESKTOP_TEMPLATE@" "$ENV{DESTDIR}${folder}/zelvora.desktop" @ONLY)
  message(STATUS "Installing: $ENV{DESTDIR}${folder}/zelvora.desktop")
]] _zelvora_install_desktop @ONLY)
install(CODE "${_zelvora_install_desktop}" COMPONENT program)

# --- the Debian package ------------------------------------------------------

set(ZELVORA_PACKAGE_FOLDER opt/zelvora)
set(ZELVORA_SHARED_DATABASE /var/lib/zelvora/dravel.mdb)

file(READ ${CMAKE_SOURCE_DIR}/resources/zelvora.ini.in _zelvora_ini)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/zelvora.ini
     CONTENT "${_zelvora_ini}DatabasePath=${ZELVORA_SHARED_DATABASE}\n")
set(ZELVORA_DESKTOP_EXEC /${ZELVORA_PACKAGE_FOLDER}/zelvora)
set(ZELVORA_DESKTOP_ICON zelvora)
configure_file(${ZELVORA_DESKTOP_TEMPLATE} ${CMAKE_BINARY_DIR}/package/zelvora.desktop @ONLY)

install(TARGETS zelvora zelvora-admin RUNTIME DESTINATION ${ZELVORA_PACKAGE_FOLDER}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES resources/zelvora.svg resources/zelvora.png DESTINATION ${ZELVORA_PACKAGE_FOLDER}
        COMPONENT debian EXCLUDE_FROM_ALL)
# Group zelvora is given the file by postinst; the group does not exist here.
install(FILES ${CMAKE_BINARY_DIR}/package/zelvora.ini DESTINATION ${ZELVORA_PACKAGE_FOLDER}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/package/zelvora.desktop DESTINATION usr/share/applications
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES resources/zelvora.svg DESTINATION usr/share/icons/hicolor/scalable/apps
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES resources/zelvora.png DESTINATION usr/share/icons/hicolor/64x64/apps
        COMPONENT debian EXCLUDE_FROM_ALL)
# The commands on the PATH. The program finds its folder through the real
# path of its executable, so the links lead it to /opt/zelvora.
install(CODE [[
  foreach(command zelvora zelvora-admin)
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/usr/bin")
    file(CREATE_LINK /opt/zelvora/${command} "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/usr/bin/${command}"
         SYMBOLIC)
  endforeach()
]] COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME zelvora)
set(CPACK_PACKAGE_VENDOR "Zelvora")
set(CPACK_PACKAGE_CONTACT "Zelvora developers <zelvora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register of evaluated swimmers for swim coaches")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Zelvora keeps each coach's register of swimmers who took the three-part swimming test, "
    "evaluates new swimmers and prints their evaluation sheets. The evaluators who share "
    "the computer, members of the group zelvora, share one encrypted register in "
    "/var/lib/zelvora.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL debian)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the executables when dpkg-shlibdeps is there; the
# platform plugin and Qt's translations of its own buttons and dialogs, which
# are loaded at run time, and addgroup are named here.
find_program(ZELVORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZELVORA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, adduser")
else()
  string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6widgets6 (>= 6.4), libqt6printsupport6 (>= 6.4), libqt6gui6 (>= 6.4), "
      "libqt6core6 (>= 6.4), libsqlcipher0, libxlsxwriter4, qt6-qpa-plugins, "
      "qt6-translations-l10n, adduser")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm
    ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
