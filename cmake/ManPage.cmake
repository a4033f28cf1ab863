include(GNUInstallDirs)

# Installs the manual page SOURCE (section 1) with the project's version in its footer, where the
# source says "Vellory <version>", and compressed, as Debian's policy wants manual pages (gzip -n:
# the same bytes each time).
function(vellory_install_man_page source)
    get_filename_component(name ${source} NAME)
    file(READ ${source} text)
    string(REGEX REPLACE "\"Vellory [^\"]*\"" "\"Vellory ${PROJECT_VERSION}\"" text "${text}")
    set(page ${CMAKE_CURRENT_BINARY_DIR}/${name})
    file(CONFIGURE OUTPUT ${page} CONTENT "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    add_custom_command(
        OUTPUT ${page}.gz
        COMMAND gzip -9 -n -c ${page} > ${page}.gz
        DEPENDS ${page}
    )
    add_custom_target(${name}_gz ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
