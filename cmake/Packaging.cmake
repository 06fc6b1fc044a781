# Installation and the Debian package.
#
#   cmake --install build/release --prefix DIR   puts DIR/bin/trijam and
#                                                DIR/share/man/man1/trijam.1
#   (cd build/release && cpack -G DEB)           builds trijam_VERSION_ARCH.deb
#                                                installing under /usr
#
# The package's own files (copyright, changelog, lintian overrides) are in
# cmake/debian/; cmake/DebianPackage.cmake puts them and the compressed
# manual page into the package, which lintian then accepts without a remark.

include(GNUInstallDirs)

install(TARGETS trijam RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/trijam.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Whoever builds a package to hand out sets this to their own name and
# address; the default is a placeholder in the reserved example.org domain.
set(TRIJAM_PLACEHOLDER_MAINTAINER "trijam packager <packager@example.org>")
set(TRIJAM_MAINTAINER "${TRIJAM_PLACEHOLDER_MAINTAINER}"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")

set(CPACK_PACKAGE_NAME trijam)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TRIJAM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert Fractint RAW triangle files to one triangle per line")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TRIJAM_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies (libc, libstdc++, libgcc) are read from the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary above this as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "trijam reads the triangle files that the fractal program Fractint writes in
its RAW layout and writes plain text with one triangle per line. It drops
header, comment and empty lines, then joins each triangle's three vertex
lines (brief layout) or its colour line and three vertex lines (colour
layout, colour moved to the end) into one line, showing its progress on a
text screen. Files use DOS line ends (CR LF) and 8.3 upper-case names.")

find_program(TRIJAM_GZIP gzip REQUIRED)
set(CPACK_TRIJAM_GZIP ${TRIJAM_GZIP})
set(CPACK_TRIJAM_STRIP ${CMAKE_STRIP})
set(CPACK_TRIJAM_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_TRIJAM_PLACEHOLDER_MAINTAINER ${TRIJAM_PLACEHOLDER_MAINTAINER})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianPackage.cmake)

include(CPack)
