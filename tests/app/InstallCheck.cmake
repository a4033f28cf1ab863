cmake_minimum_required(VERSION 3.25)

# Installs the desktop program's part of the build into a fresh prefix and checks that the
# program, its manual page, its desktop entry and its icon at every size land where desktops look
# for them.
#   cmake -DAPP_BINARY_DIR=<build>/app -DPREFIX=<folder> -P InstallCheck.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(
    COMMAND ${CMAKE_COMMAND} -DCMAKE_INSTALL_PREFIX=${PREFIX} -P ${APP_BINARY_DIR}/cmake_install.cmake
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "installing failed: ${result}")
endif()
set(paths bin/vellory share/man/man1/vellory.1.gz share/applications/vellory.desktop
          share/icons/hicolor/scalable/apps/vellory.svg)
foreach(size 16 32 48 64 128 256)
    list(APPEND paths share/icons/hicolor/${size}x${size}/apps/vellory.png)
endforeach()
foreach(path ${paths})
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(STRINGS ${PREFIX}/share/applications/vellory.desktop entry)
foreach(line "Type=Application" "Exec=vellory" "Icon=vellory")
    if(NOT line IN_LIST entry)
        message(FATAL_ERROR "the desktop entry lacks ${line}")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
