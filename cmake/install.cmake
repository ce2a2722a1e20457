# SPDX-License-Identifier: GPL-3.0-or-later
# Installing and packaging.
#
# `cmake --install build --prefix DIR` lays out a program folder that runs
# from where it is: both executables, zelvora.ini (the program reads it and
# dravel.mdb from its own folder), the icon and a desktop entry pointing into
# DIR. That is the "program" component.
#
# `cpack -G DEB` packages the "debian" component instead, laid out from the
# file-system root as Debian's own packages are: the programs in
# /usr/lib/zelvora, the commands linked into /usr/bin, the settings in
# /etc/zelvora (written by postinst, reached from the program folder by a
# link), the shared register in /var/lib/zelvora, and the desktop entry,
# icons, metainfo, manual pages, copyright and changelog under /usr/share.
# It is left out of a plain install.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/zelvora CACHE PATH "Program folder to install into" FORCE)
endif()

set(ZELVORA_DESKTOP_TEMPLATE ${CMAKE_SOURCE_DIR}/resources/zelvora.desktop.in)

# --- the program folder ------------------------------------------------------

install(TARGETS zelvora zelvora-admin RUNTIME DESTINATION . COMPONENT program)
install(FILES resources/zelvora.svg resources/zelvora.png DESTINATION . COMPONENT program)

# The settings file holds the database password, so only its owner reads it.
# An existing one is kept: it may carry a changed password. A new one gets a
# password of its own from the system's random source, unless the folder
# already holds a database: that one was made with the password every
# install used to ship, which the template keeps.
set(ZELVORA_INI_TEMPLATE ${CMAKE_SOURCE_DIR}/resources/zelvora.ini.in)
# The install(CODE) texts are bracketed so that their ${...} expand at install
# time; string(CONFIGURE ... @ONLY) fills in the @...@ template paths now.
string(CONFIGURE [[
  set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  if(EXISTS "${folder}/zelvora.ini" OR IS_SYMLINK "${folder}/zelvora.ini")
    message(STATUS "Keeping: ${folder}/zelvora.ini")
  elseif(EXISTS "${folder}/dravel.mdb")
    message(STATUS "Installing: ${folder}/zelvora.ini, with the password every install used "
                   "to ship, since ${folder}/dravel.mdb exists; change it with "
                   "\"zelvora-admin rekey\"")
    file(INSTALL "@ZELVORA_INI_TEMPLATE@" DESTINATION "${folder}" RENAME zelvora.ini
         PERMISSIONS OWNER_READ OWNER_WRITE)
  else()
    # 24 bytes, as 48 hexadecimal digits.
    file(READ /dev/urandom key LIMIT 24 HEX)
    string(LENGTH "${key}" length)
    if(NOT length EQUAL 48)
      message(FATAL_ERROR "cannot read 24 bytes from /dev/urandom for the database password")
    endif()
    file(MAKE_DIRECTORY "${folder}")
    # Written owner-only from the start: the password is never readable by others.
    file(TOUCH "${folder}/zelvora.ini.new")
    file(CHMOD "${folder}/zelvora.ini.new" PERMISSIONS OWNER_READ OWNER_WRITE)
    file(WRITE "${folder}/zelvora.ini.new" "DatabasePassword=${key}\n")
    file(RENAME "${folder}/zelvora.ini.new" "${folder}/zelvora.ini")
    message(STATUS "Installing: ${folder}/zelvora.ini, with a password of its own")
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

set(ZELVORA_PACKAGE_FOLDER usr/lib/zelvora)
set(ZELVORA_PACKAGE_SETTINGS /etc/zelvora/zelvora.ini)
# The project has no public address yet: .invalid is the name reserved for
# one that cannot exist (RFC 2606). Replace it once there is one.
set(ZELVORA_MAINTAINER "Zelvora developers <dev@zelvora.invalid>")
set(ZELVORA_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

include(${CMAKE_SOURCE_DIR}/cmake/changelog.cmake)
zelvora_changelog(${CMAKE_SOURCE_DIR}/CHANGELOG.md ${ZELVORA_PACKAGE_DIR}/changelog
                  "${ZELVORA_MAINTAINER}")

set(ZELVORA_DESKTOP_EXEC zelvora)
set(ZELVORA_DESKTOP_ICON zelvora)
configure_file(${ZELVORA_DESKTOP_TEMPLATE} ${ZELVORA_PACKAGE_DIR}/zelvora.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/org.zelvora.Zelvora.metainfo.xml.in
               ${ZELVORA_PACKAGE_DIR}/org.zelvora.Zelvora.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/zelvora.1.in ${ZELVORA_PACKAGE_DIR}/zelvora.1 @ONLY)
# postinst writes the shipped password only for a register left without its
# settings; the value comes from the template, as check's warning does.
file(STRINGS ${ZELVORA_INI_TEMPLATE} ZELVORA_SHIPPED_PASSWORD REGEX "^DatabasePassword="
     LIMIT_COUNT 1)
string(REGEX REPLACE "^DatabasePassword=" "" ZELVORA_SHIPPED_PASSWORD "${ZELVORA_SHIPPED_PASSWORD}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/postinst.in ${ZELVORA_PACKAGE_DIR}/postinst
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The compressed documents, made at build time: zelvora-admin(1) from the
# command table, and gzip -9n so that the package does not change with the
# time of the build.
set(ZELVORA_ADMIN_MANPAGE ${ZELVORA_PACKAGE_DIR}/zelvora-admin.1)
add_custom_command(OUTPUT ${ZELVORA_ADMIN_MANPAGE}
  COMMAND zelvora-admin-manpage ${PROJECT_VERSION} ${ZELVORA_RELEASE_DATE} ${ZELVORA_ADMIN_MANPAGE}
  DEPENDS zelvora-admin-manpage COMMENT "Writing zelvora-admin(1)" VERBATIM)
set(ZELVORA_COMPRESSED)
foreach(document zelvora.1 zelvora-admin.1 changelog)
  set(source ${ZELVORA_PACKAGE_DIR}/${document})
  add_custom_command(OUTPUT ${source}.gz
    COMMAND sh -c "gzip -9n -c \"$1\" >\"$1.gz\"" sh ${source}
    DEPENDS ${source} COMMENT "Compressing ${document}" VERBATIM)
  list(APPEND ZELVORA_COMPRESSED ${source}.gz)
endforeach()
add_custom_target(zelvora-package-documents ALL DEPENDS ${ZELVORA_COMPRESSED})

install(TARGETS zelvora zelvora-admin RUNTIME DESTINATION ${ZELVORA_PACKAGE_FOLDER}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${ZELVORA_PACKAGE_DIR}/zelvora.desktop DESTINATION usr/share/applications
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES resources/zelvora.svg DESTINATION usr/share/icons/hicolor/scalable/apps
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES resources/zelvora.png DESTINATION usr/share/icons/hicolor/64x64/apps
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${ZELVORA_PACKAGE_DIR}/org.zelvora.Zelvora.metainfo.xml
        DESTINATION usr/share/metainfo COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${ZELVORA_PACKAGE_DIR}/zelvora.1.gz ${ZELVORA_PACKAGE_DIR}/zelvora-admin.1.gz
        DESTINATION usr/share/man/man1 COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/debian/copyright ${ZELVORA_PACKAGE_DIR}/changelog.gz
        DESTINATION usr/share/doc/zelvora COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/debian/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME zelvora COMPONENT debian EXCLUDE_FROM_ALL)
# The program reads the settings beside itself (the folder of its executable
# once links are followed), so a link there leads it to /etc/zelvora; the
# commands on the PATH lead to the executables, relative within /usr as
# Debian asks.
string(CONFIGURE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${root}/usr/bin" "${root}/@ZELVORA_PACKAGE_FOLDER@")
  file(CREATE_LINK @ZELVORA_PACKAGE_SETTINGS@ "${root}/@ZELVORA_PACKAGE_FOLDER@/zelvora.ini" SYMBOLIC)
  foreach(command zelvora zelvora-admin)
    file(CREATE_LINK ../lib/zelvora/${command} "${root}/usr/bin/${command}" SYMBOLIC)
  endforeach()
]] _zelvora_install_links @ONLY)
install(CODE "${_zelvora_install_links}" COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME zelvora)
set(CPACK_PACKAGE_VENDOR "Zelvora")
set(CPACK_PACKAGE_CONTACT "${ZELVORA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register of evaluated swimmers for swim coaches")
# Wrapped, since the control file keeps its lines within 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Zelvora keeps each coach's register of swimmers who took the three-part\n"
    "swimming test, evaluates new swimmers and prints their evaluation sheets.\n"
    "The evaluators who share the computer, members of the group zelvora, share\n"
    "one encrypted register in /var/lib/zelvora; it can also live on a\n"
    "PostgreSQL server that several computers share.")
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
      "libqt6core6 (>= 6.4), libsqlcipher0, libpq5, libxlsxwriter4, qt6-qpa-plugins, "
      "qt6-translations-l10n, adduser")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${ZELVORA_PACKAGE_DIR}/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
