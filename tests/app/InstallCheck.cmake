cmake_minimum_required(VERSION 3.25)

# Installs the desktop program's part of the build into a fresh prefix and checks that the
# program, its desktop entry and both icon sizes land where desktops look for them.
#   cmake -DAPP_BINARY_DIR=<build>/app -DPREFIX=<folder> -P InstallCheck.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(
    COMMAND ${CMAKE_COMMAND} -DCMAKE_INSTALL_PREFIX=${PREFIX} -P ${APP_BINARY_DIR}/cmake_install.cmake
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "installing failed: ${result}")
endif()
foreach(path bin/vellory share/applications/vellory.desktop
             share/icons/hicolor/16x16/apps/vellory.png share/icons/hicolor/32x32/apps/vellory.png)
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
