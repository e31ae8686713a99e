# The Debian package: `cpack -G DEB` in the build directory makes tessaline_<version>_<arch>.deb
# from everything the install rules put in place, under /usr.

set(TESSALINE_PACKAGE_MAINTAINER "Tessaline maintainers <maintainers@tessaline.invalid>" CACHE STRING
    "Maintainer field of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tessaline)
set(CPACK_PACKAGE_CONTACT ${TESSALINE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessaline downloads Intel HEX firmware images (with their bank sibling files\n\
for images above 64 KiB) into a USB offline programmer, USB HID 10c4:8468,\n\
that later programs C8051F and C8051T microcontrollers on its own.\n\
It comes as an operator window (tessaline) and a command line for scripts\n\
(tessaline-cli). A udev rule lets the user at the seat reach the programmer\n\
without root.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from dpkg-shlibdeps; on Debian the X11 platform plugin of Qt comes
# with libqt6gui6. A CJK font, which it cannot see, draws the window's Chinese captions and
# messages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TESSALINE_BUILD_APP)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-arphic-uming | fonts-noto-cjk | fonts-wqy-microhei")
  # Qt's own translations (qtbase_zh_CN.qm), which no library pulls in: the Chinese window's file
  # dialog, message box buttons and context menus speak Chinese with them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
endif()
# The plant records reach their database through unixODBC (libodbc2, from dpkg-shlibdeps) and the
# database's own ODBC driver, which the plant chooses.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-postgresql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# SHA256SUMS beside the package, for a plant to check what it was given (`sha256sum -c`).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/sha256sums.cmake)

include(CPack)
