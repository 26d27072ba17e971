# MIREVALE_WINDOWS_HOST: cross-builds host/windows with Debian's mingw-w64 as an external project
# (its own configure with cmake/mingw-w64-x86_64.cmake) into <build>/windows-host; with the tests
# on, it also builds the stand-in engine, plug-ins and test tools of tests/windows/standins.
include(ExternalProject)

find_program(MIREVALE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(MIREVALE_MINGW_WINDRES x86_64-w64-mingw32-windres)
if(NOT MIREVALE_MINGW_CXX OR NOT MIREVALE_MINGW_WINDRES)
  message(FATAL_ERROR "MIREVALE_WINDOWS_HOST needs mingw-w64 (g++-mingw-w64-x86-64-posix); scripts/deps.sh installs it")
endif()

set(MIREVALE_WINDOWS_BUILD_DIR "${CMAKE_BINARY_DIR}/windows-host")
set(mirevale_windows_launcher)
if(CCACHE_PROGRAM)
  set(mirevale_windows_launcher
    -DCMAKE_C_COMPILER_LAUNCHER:FILEPATH=${CCACHE_PROGRAM}
    -DCMAKE_CXX_COMPILER_LAUNCHER:FILEPATH=${CCACHE_PROGRAM})
endif()

ExternalProject_Add(mirevale_windows_host
  SOURCE_DIR "${CMAKE_SOURCE_DIR}/host/windows"
  BINARY_DIR "${MIREVALE_WINDOWS_BUILD_DIR}"
  CMAKE_GENERATOR "${CMAKE_GENERATOR}"
  CMAKE_CACHE_ARGS
    -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE:STRING=Release
    -DMIREVALE_ORGANIZATION_NAME:STRING=${MIREVALE_ORGANIZATION_NAME}
    -DMIREVALE_PRODUCT_NAME:STRING=${MIREVALE_PRODUCT_NAME}
    -DMIREVALE_VERSION_TEXT:STRING=${MIREVALE_VERSION_TEXT}
    -DMIREVALE_WINDOWS_STANDINS:BOOL=${MIREVALE_BUILD_TESTS}
    ${mirevale_windows_launcher}
  # The inner build tracks its own sources; running it every time costs a no-op Ninja call.
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")
