# The Debian package, made by CPack from the install rules (./package.sh, or `cpack -G DEB` in a
# build folder): vellory_<version>_amd64.deb with both programs, the manual page, the desktop
# file, the icons, the AppStream metainfo, the copyright file and the changelog. Its dependencies
# come from the binaries (dpkg-shlibdeps), not from a list.
include(GNUInstallDirs)

# Where the project lives on the web, for the metainfo and the package; a placeholder until the
# project has a site, to be set by whoever publishes the packages.
set(VELLORY_HOMEPAGE "https://vellory.ostrelle.example" CACHE STRING "The project's web site")
set(VELLORY_MAINTAINER "Ostrelle <packages@ostrelle.example>" CACHE STRING
    "The package's maintainer, as Debian writes it: a name and an address")
# The metainfo's component id, reversed from the same placeholder domain.
set(VELLORY_APPSTREAM_ID "example.ostrelle.Vellory")

set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vellory.metainfo.xml.in
               ${packaging_dir}/${VELLORY_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${packaging_dir}/${VELLORY_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian's changelog, dated by the release date in RFC 2822 form, compressed as Debian wants it
# (gzip -n: no name or time stamp, so the same release gives the same bytes).
execute_process(COMMAND date -u -R -d "${VELLORY_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE VELLORY_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${packaging_dir}/changelog @ONLY)
add_custom_command(
    OUTPUT ${packaging_dir}/changelog.gz
    COMMAND gzip -9 -n -c ${packaging_dir}/changelog > ${packaging_dir}/changelog.gz
    DEPENDS ${packaging_dir}/changelog
)
add_custom_target(vellory_changelog ALL DEPENDS ${packaging_dir}/changelog.gz)
install(FILES ${packaging_dir}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellory)
set(CPACK_PACKAGE_VENDOR Ostrelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELLORY_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch scanner writing each page as a numbered TIFF file")
# CPack puts the summary above this text and indents each line; an empty line becomes " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vellory drives a scanner through SANE and writes every page it delivers at
once as an uncompressed TIFF file of its own (24/48-bit colour, 16/8/1-bit
grey, with its resolution) in one folder, named from a template such as
page%03d.tif and a running number. An existing file is offered for
overwriting, a name that cannot be written for skipping, and a page appears
under its name only once it is whole on disk.

The package holds the desktop program, vellory, and the same batch on the
command line, vellory-scan.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELLORY_HOMEPAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
