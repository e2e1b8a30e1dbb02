# The Windows build (cmake/mingw-w64-x86_64.cmake): the layers without Qt and the
# command-line program, linked statically, and the unit tests of those layers as one
# Windows program; with TZ_WINDOW (Qt for Windows from scripts/build-qt-windows.sh,
# through its qt.toolchain.cmake) the window's layers and tavro-zedi.exe as well. The
# root CMakeLists.txt includes this instead of the rest.

# GCC 12 with MinGW's libstdc++ at -O2 warns inside std::string's concatenation and
# std::optional's copy (GCC bugs 105329 and 105562), on code the Linux build compiles
# cleanly: those two warnings only, and only here.
target_compile_options(tz_options INTERFACE -Wno-restrict -Wno-maybe-uninitialized)

add_subdirectory(src/wire)
add_subdirectory(src/platform)
add_subdirectory(src/recording)
add_subdirectory(src/tuning)
if(TZ_WINDOW)
  include(cmake/WindowsWindow.cmake)
endif()
add_subdirectory(src/mqtt)
add_subdirectory(src/cli)
set_target_properties(tavro_zedi_cli PROPERTIES OUTPUT_NAME tavro-zedi-cli)

if(TZ_TESTS)
  # GoogleTest from Debian's sources, built with this toolchain.
  set(tz_googletest /usr/src/googletest)
  if(NOT EXISTS ${tz_googletest}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${tz_googletest} (Debian: googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ${TZ_WINDOW} CACHE BOOL "" FORCE)
  add_subdirectory(${tz_googletest} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # The wire layer's tests as they are, the whole folder (so a difference of the C++ runtime
  # shows: locale, the size of long, line ends), and the Windows side of the platform layer.
  file(GLOB tz_windows_wire_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/wire/*_test.cpp)
  file(GLOB tz_windows_platform_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/windows/*_test.cpp)
  add_executable(tz_windows_tests ${tz_windows_wire_tests} ${tz_windows_platform_tests})
  target_link_libraries(tz_windows_tests PRIVATE tz_wire tz_platform tz_options GTest::gtest_main)
  target_include_directories(tz_windows_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests
                             ${PROJECT_SOURCE_DIR}/src)
  if(TZ_WINDOW)
    include(cmake/WindowsWindowTests.cmake)
  endif()
endif()
