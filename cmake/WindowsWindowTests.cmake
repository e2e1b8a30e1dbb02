# The window's tests built for Windows (included by cmake/Windows.cmake with TZ_WINDOW and
# TZ_TESTS), each area as one Windows program that ctest's windows. area runs under Wine
# (cmake/WindowsBeside.cmake): the toolkit on real widgets, the scope, the main window as
# built, and the window's logic against the simulated drive, which sits behind the
# in-process loopback here, so the Windows port thread carries every line.
add_library(tz_test_support STATIC tests/support/cpu_time.cpp tests/support/pump.cpp)
target_link_libraries(tz_test_support PUBLIC tz_core tz_options)
target_include_directories(tz_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)

function(tz_windows_window_test area)
  set(name tz_windows_${area}_tests)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/tests/${area}/)
  add_executable(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(${name} PRIVATE tz_core tz_test_support tz_options Qt6::Widgets
                        GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src
                             ${PROJECT_SOURCE_DIR})
  # The tests run on the offscreen platform, as on Linux.
  qt_import_plugins(${name} INCLUDE Qt6::QOffscreenIntegrationPlugin)
endfunction()

tz_windows_window_test(vcl text_controls_test.cpp choice_controls_test.cpp pump_timer_test.cpp
                       other_controls_test.cpp form_command_test.cpp)
tz_windows_window_test(scope canvas_test.cpp scope_window_test.cpp)
tz_windows_window_test(window intedit_test.cpp artwork_test.cpp about_test.cpp form_test.cpp)
tz_windows_window_test(logic connect_test.cpp monitor_test.cpp params_test.cpp actions_test.cpp
                       first_use_test.cpp)

# The Windows serial link against COM ports that Wine maps to pseudo-terminals, with a
# simulated drive on their other side (tests/windows/serial_under_wine.sh).
add_executable(tz_windows_serial_tests ${PROJECT_SOURCE_DIR}/tests/windows/serial/comport_test.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
target_link_libraries(tz_windows_serial_tests PRIVATE tz_core tz_test_support tz_options GTest::gtest)
target_include_directories(tz_windows_serial_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
qt_import_plugins(tz_windows_serial_tests INCLUDE Qt6::QOffscreenIntegrationPlugin)
