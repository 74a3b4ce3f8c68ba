# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules of the companions and the Debian package (`cpack -G DEB` in the build folder).
# The application's own target installs itself to bin/; the native-messaging host goes
# beside it, where the manifests written at launch point (ManifestInstaller).
include(GNUInstallDirs)
install(TARGETS tallowin-cli TallowinChromeHost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallowin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-factor authenticator with an encrypted, synchronised vault")
set(CPACK_PACKAGE_DESCRIPTION
  "Tallowin keeps time-based one-time-password accounts in one encrypted vault file,\
 shows their codes, locks with the screen, and shares the vault between computers\
 through a synchronised folder. Includes tallowin-cli and the browsers' native-messaging host.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tallowin developers <maintainers@tallowin.invalid>")
# Shared-library dependencies are computed by dpkg-shlibdeps from the installed binaries.
# What no binary links (QML modules, the Secret Service) is listed by the targets that need
# it in TALLOWIN_DEB_EXTRA_DEPENDS.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_property(extra_depends GLOBAL PROPERTY TALLOWIN_DEB_EXTRA_DEPENDS)
if(extra_depends)
  list(JOIN extra_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
include(CPack)
