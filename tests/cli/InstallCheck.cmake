cmake_minimum_required(VERSION 3.25)

# Installs the command-line program's part of the build into a fresh prefix and checks that the
# program and its manual page (compressed, as Debian installs them) land where a shell and man
# look for them, that the manual describes every option --help lists, and that its footer names
# the version --version gives.
#   cmake -DCLI_BINARY_DIR=<build>/cli -DPREFIX=<folder> -P InstallCheck.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(
    COMMAND ${CMAKE_COMMAND} -DCMAKE_INSTALL_PREFIX=${PREFIX} -P ${CLI_BINARY_DIR}/cmake_install.cmake
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "installing failed: ${result}")
endif()
set(page ${PREFIX}/share/man/man1/vellory-scan.1.gz)
foreach(path bin/vellory-scan share/man/man1/vellory-scan.1.gz)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/vellory-scan --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed program does not run: ${result}")
endif()
execute_process(COMMAND gzip -dc ${page} OUTPUT_VARIABLE manual RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the manual page does not decompress: ${result}")
endif()
execute_process(COMMAND ${PREFIX}/bin/vellory-scan --version OUTPUT_VARIABLE version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "vellory-scan " "" version "${version}")
string(FIND "${manual}" "\"Vellory ${version}\"" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the manual page's footer does not name version ${version}")
endif()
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
