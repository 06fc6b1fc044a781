# CPack pre-build script of the Debian package: turns the installed tree in
# the staging directory into the layout Debian policy asks for, before CPack
# writes the md5sums and the archive.
#   - the binary, which CPack strips, without its .comment and .note
#     sections either, as dh_strip leaves a program;
#   - the manual page compressed with gzip -9n (no name, no time stamp);
#   - /usr/share/doc/trijam/copyright (machine-readable) and
#     changelog.Debian.gz, whose first entry must name the package version;
#   - the lintian overrides of a package that is not uploaded to Debian;
#   - every file 0644 or 0755 and every directory 0755, whatever the umask.
# The CPACK_TRIJAM_* variables come from cmake/Packaging.cmake.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# Without dpkg-shlibdeps CPack would only warn and leave out the Depends field.
find_program(TRIJAM_SHLIBDEPS dpkg-shlibdeps)
if(NOT TRIJAM_SHLIBDEPS)
  message(FATAL_ERROR "the package's Depends are found by dpkg-shlibdeps, which is missing: "
                      "apt-get install dpkg-dev")
endif()

set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docdir "${stage}/share/doc/${CPACK_PACKAGE_NAME}")
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

file(READ "${CPACK_TRIJAM_DEBIAN_DIR}/changelog" changelog)
if(NOT changelog MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]*)\\)")
  message(FATAL_ERROR "cmake/debian/changelog does not begin with an entry of ${CPACK_PACKAGE_NAME}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "cmake/debian/changelog begins with version ${CMAKE_MATCH_1}, "
                      "the package is ${version}: add an entry for ${version}")
endif()

execute_process(COMMAND "${CPACK_TRIJAM_STRIP}" --remove-section=.comment --remove-section=.note
                        "${stage}/bin/${CPACK_PACKAGE_NAME}"
                COMMAND_ERROR_IS_FATAL ANY)

# Writes $1.gz from $1 and deletes $1, as gzip -9n does in place.
function(trijam_gzip path)
  execute_process(COMMAND "${CPACK_TRIJAM_GZIP}" -9nf "${path}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

trijam_gzip("${stage}/share/man/man1/${CPACK_PACKAGE_NAME}.1")

file(MAKE_DIRECTORY "${docdir}")
file(COPY_FILE "${CPACK_TRIJAM_DEBIAN_DIR}/copyright" "${docdir}/copyright")

set(TRIJAM_MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
string(CONFIGURE "${changelog}" changelog @ONLY)
file(WRITE "${docdir}/changelog.Debian" "${changelog}")
trijam_gzip("${docdir}/changelog.Debian")

set(overrides "${stage}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_TRIJAM_DEBIAN_DIR}/lintian-overrides" "${overrides}/${CPACK_PACKAGE_NAME}")

file(GLOB_RECURSE entries LIST_DIRECTORIES true "${stage}/*")
foreach(entry IN ITEMS "${stage}" LISTS entries)
  if(IS_DIRECTORY "${entry}" OR entry STREQUAL "${stage}/bin/${CPACK_PACKAGE_NAME}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()

if(CPACK_DEBIAN_PACKAGE_MAINTAINER STREQUAL CPACK_TRIJAM_PLACEHOLDER_MAINTAINER)
  message(NOTICE "CPack: the package names the placeholder maintainer "
                 "\"${CPACK_DEBIAN_PACKAGE_MAINTAINER}\"; configure with "
                 "-DTRIJAM_MAINTAINER=\"Your Name <you@your.domain>\" to name yourself")
endif()
