# The command-line program and the window for Windows, cross-built beside this build (in
# windows/ of the build folder, with cmake/mingw-w64-x86_64.cmake and Qt for Windows from
# the cache that scripts/build-qt-windows.sh fills, as a step of this build when it is
# absent) and tested under Wine against the simulated drive of this build:
# ctest -R '^windows\.'. -DTZ_WINDOWS=OFF leaves every Windows part out;
# scripts/install-deps.sh installs what it needs.
option(TZ_WINDOWS "Also build the command-line program and the window for Windows and test them under Wine" ON)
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

# Qt for Windows: the cache folder named by its versions and options, built once (about
# 11 minutes at two jobs), a step that costs nothing while the folder is there.
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-qt-windows.sh --print
                OUTPUT_VARIABLE tz_qt_windows OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
add_custom_command(OUTPUT ${tz_qt_windows}/complete
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-qt-windows.sh
  COMMENT "Building Qt and QCustomPlot for Windows into ${tz_qt_windows} (once)"
  USES_TERMINAL VERBATIM)
add_custom_target(tz_qt_windows DEPENDS ${tz_qt_windows}/complete)

include(ExternalProject)
# A folder of its own since the window came in: an older windows/ has another toolchain.
set(tz_windows_build ${PROJECT_BINARY_DIR}/win64)
set(tz_windows_programs tz_windows_vcl_tests tz_windows_scope_tests tz_windows_window_tests
                        tz_windows_logic_tests tz_windows_serial_tests)
list(TRANSFORM tz_windows_programs APPEND .exe OUTPUT_VARIABLE tz_windows_byproducts)
list(TRANSFORM tz_windows_byproducts PREPEND ${tz_windows_build}/)
ExternalProject_Add(tz_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${tz_windows_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${tz_qt_windows}/lib/cmake/Qt6/qt.toolchain.cmake
             -DQT_CHAINLOAD_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
             -DCMAKE_BUILD_TYPE=Release -DTZ_TESTS=ON -DTZ_WINDOW=ON
  # One compiler at a time: it builds while this build's own compilers run.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 1
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS tz_qt_windows
  BUILD_BYPRODUCTS ${tz_windows_build}/src/cli/tavro-zedi-cli.exe
                   ${tz_windows_build}/src/app/tavro-zedi.exe
                   ${tz_windows_build}/tz_windows_tests.exe ${tz_windows_byproducts})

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

# The window's areas as Windows programs, each as it runs on Linux. Four checks of the main
# window and the About box measure captions in the font: in that test program under Wine
# Qt's font database comes up empty (the same fonts serve tavro-zedi.exe, and a small Qt
# program, in the same prefix), so they stay Linux's alone for now.
set(tz_font_checks MainWindow.CaptionsFitTheirPlaces:MainWindow.BackgroundHidesFiveLabelsAndLabel33Shows:AboutBox.LayoutAndTexts:MainWindow.AStatusPartWithoutRoomShowsItsStartAndIsWholeInItsTooltip)
foreach(area vcl scope window logic)
  string(SUBSTRING ${area} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${area} 1 -1 rest)
  set(filter "")
  if(area STREQUAL "window")
    set(filter --gtest_filter=-${tz_font_checks})
  endif()
  add_test(NAME windows.${first}${rest}.PassUnderWine
           COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/wine_prefix.sh run
                   ${tz_windows_build}/tz_windows_${area}_tests.exe ${filter})
  list(APPEND tz_windows_tests windows.${first}${rest}.PassUnderWine)
endforeach()

# The Windows serial link on COM ports that lead to simulated drives of this build.
add_test(NAME windows.Serial.PassUnderWine
         COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/serial_under_wine.sh
                 ${tz_windows_build}/tz_windows_serial_tests.exe $<TARGET_FILE:tz_simdrive>)
list(APPEND tz_windows_tests windows.Serial.PassUnderWine)

# The installer: a silent install, the installed window started, the uninstall.
find_program(TZ_MAKENSIS_HOST makensis)
if(TZ_MAKENSIS_HOST)
  add_test(NAME windows.Installer.InstallsStartsAndUninstalls
           COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/installer_under_wine.sh
                   ${tz_windows_build}/package/tavro-zedi-${PROJECT_VERSION}-windows-x86_64-setup.exe)
  set_tests_properties(windows.Installer.InstallsStartsAndUninstalls PROPERTIES SKIP_RETURN_CODE 77)
  list(APPEND tz_windows_tests windows.Installer.InstallsStartsAndUninstalls)
endif()

# The window itself on a virtual display, driven by clicks.
foreach(scenario SimulateShowsALiveDrive DriveHearsWhatLinuxSends)
  add_test(NAME windows.Window.${scenario}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/window_under_wine.sh ${scenario}
                   ${tz_windows_build}/src/app/tavro-zedi.exe $<TARGET_FILE:tavro_zedi>
                   $<TARGET_FILE:tz_simdrive>)
  set_tests_properties(windows.Window.${scenario} PROPERTIES SKIP_RETURN_CODE 77)
  list(APPEND tz_windows_tests windows.Window.${scenario})
endforeach()

set_tests_properties(${tz_windows_tests} windows.Wine.CreatePrefix windows.Wine.RemovePrefix
                     PROPERTIES ENVIRONMENT "${tz_wine_env}" RESOURCE_LOCK tz_wine_ports)
set_tests_properties(${tz_windows_tests} PROPERTIES FIXTURES_REQUIRED tz_wine)
