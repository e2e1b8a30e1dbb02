# The command-line program for Windows, cross-built beside this build (in windows/ of the
# build folder, with cmake/mingw-w64-x86_64.cmake) and tested under Wine against the
# simulated drive of this build: ctest -R '^windows\.'.
# -DTZ_WINDOWS=OFF leaves it out; scripts/install-deps.sh installs what it needs.
option(TZ_WINDOWS "Also build the command-line program for Windows and test it under Wine" ON)
if(NOT TZ_WINDOWS OR NOT TZ_TESTS)
  return()
endif()

find_program(TZ_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(TZ_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT TZ_MINGW_CXX OR NOT TZ_WINE64)
  message(WARNING "No MinGW-w64 (g++-mingw-w64-x86-64-posix) or Wine (wine64): the Windows build "
                  "and its tests are left out. scripts/install-deps.sh installs them.")
  return()
endif()

include(ExternalProject)
set(tz_windows_build ${PROJECT_BINARY_DIR}/windows)
ExternalProject_Add(tz_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${tz_windows_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
             -DCMAKE_BUILD_TYPE=Release -DTZ_TESTS=ON
  # One compiler at a time: it builds while this build's own compilers run.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 1
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${tz_windows_build}/src/cli/tavro-zedi-cli.exe
                   ${tz_windows_build}/tz_windows_tests.exe)

set(tz_wine_dir ${PROJECT_BINARY_DIR}/wine)
set(tz_wine_env "TZ_WINE=${TZ_WINE64}" "TZ_WINE_DIR=${tz_wine_dir}")
add_test(NAME windows.Wine.CreatePrefix
         COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/wine_prefix.sh create)
add_test(NAME windows.Wine.RemovePrefix
         COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/wine_prefix.sh remove)
set_tests_properties(windows.Wine.CreatePrefix PROPERTIES FIXTURES_SETUP tz_wine)
set_tests_properties(windows.Wine.RemovePrefix PROPERTIES FIXTURES_CLEANUP tz_wine)

add_test(NAME windows.Units.PassUnderWine
         COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/wine_prefix.sh run
                 ${tz_windows_build}/tz_windows_tests.exe)
set(tz_windows_tests windows.Units.PassUnderWine)

foreach(scenario SameFilesAsLinux MonitorAsLinux ErrorsAsLinux StopsAndOutputsAsLinux)
  add_test(NAME windows.Cli.${scenario}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/cli_under_wine.sh ${scenario}
                   ${tz_windows_build}/src/cli/tavro-zedi-cli.exe $<TARGET_FILE:tavro_zedi_cli>
                   $<TARGET_FILE:tz_simdrive>)
  list(APPEND tz_windows_tests windows.Cli.${scenario})
endforeach()

set_tests_properties(${tz_windows_tests} windows.Wine.CreatePrefix windows.Wine.RemovePrefix
                     PROPERTIES ENVIRONMENT "${tz_wine_env}" RESOURCE_LOCK tz_wine_ports)
set_tests_properties(${tz_windows_tests} PROPERTIES FIXTURES_REQUIRED tz_wine)
