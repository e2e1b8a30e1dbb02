# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build/windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
# Only the parts without Qt are built then (the command-line program and its tests).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tz_mingw x86_64-w64-mingw32)
# The posix flavour: std::thread and std::mutex need its threads model.
set(CMAKE_C_COMPILER ${tz_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tz_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tz_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${tz_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that needs no DLL beside it: the C++ runtime, libgcc and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The tests run the .exe files under Wine.
find_program(TZ_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT TZ_WINE)
  find_program(TZ_WINE NAMES wine64 wine)
endif()
if(TZ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TZ_WINE})
endif()
