# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DWLCAL_TESTS=OFF
# The POSIX-threads variant of the compiler is used (its C++ library has std::thread). Everything
# is linked statically, so the programs need no DLL beyond those Windows ships.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WLCAL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${WLCAL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WLCAL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${WLCAL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${WLCAL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Lets `ctest` or custom commands run the programs on the build machine.
find_program(WLCAL_WINE wine)
if(WLCAL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WLCAL_WINE})
endif()

# Header-only libraries of the build machine serve the cross build as they are; the find root
# above would hide them.
if(NOT Eigen3_DIR AND EXISTS /usr/share/eigen3/cmake/Eigen3Config.cmake)
  set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "Eigen's CMake package (header-only)")
endif()
