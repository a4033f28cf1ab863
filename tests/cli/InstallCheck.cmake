cmake_minimum_required(VERSION 3.25)

# Installs the command-line program's part of the build into a fresh prefix and checks that the
# program and its manual page land where a shell and man look for them, and that the manual
# describes every option --help lists.
#   cmake -DCLI_BINARY_DIR=<build>/cli -DPREFIX=<folder> -P InstallCheck.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(
    COMMAND ${CMAKE_COMMAND} -DCMAKE_INSTALL_PREFIX=${PREFIX} -P ${CLI_BINARY_DIR}/cmake_install.cmake
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "installing failed: ${result}")
endif()
set(page ${PREFIX}/share/man/man1/vellory-scan.1)
foreach(path bin/vellory-scan share/man/man1/vellory-scan.1)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/vellory-scan --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed program does not run: ${result}")
endif()
file(READ ${page} manual)
# roff writes a hyphen of an option as \-.
string(REPLACE "\\-" "-" manual "${manual}")
string(REGEX MATCHALL "--[a-z0-9-]+" options "${help}")
list(REMOVE_DUPLICATES options)
foreach(option ${options})
    string(FIND "${manual}" "${option}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the manual page does not describe ${option}")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
