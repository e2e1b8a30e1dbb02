# The window on Windows (included by cmake/Windows.cmake with TZ_WINDOW): the window's
# layers as on Linux, against Qt for Windows from Debian's source (scripts/build-qt-windows.sh,
# static: Core, Gui, Widgets, PrintSupport, the Windows platform plugin and style) and its
# static QCustomPlot, and tavro-zedi.exe, one file with no DLL beside it.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport)
get_filename_component(tz_qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)

# The logo's decoder: Qt's own copy of libjpeg (MinGW has none), with the headers the Qt
# build keeps from its source.
add_library(JPEG::JPEG STATIC IMPORTED)
set_target_properties(JPEG::JPEG PROPERTIES
  IMPORTED_LOCATION ${tz_qt_prefix}/lib/libQt6BundledLibjpeg.a
  INTERFACE_INCLUDE_DIRECTORIES ${tz_qt_prefix}/include/tz-jpeg)
# The viewer's plot, built statically against the same Qt: its header must not declare
# its classes as imported from a DLL.
add_library(QCustomPlotQt6::QCustomPlotQt6 STATIC IMPORTED)
set_target_properties(QCustomPlotQt6::QCustomPlotQt6 PROPERTIES
  IMPORTED_LOCATION ${tz_qt_prefix}/qcustomplot/lib/libqcustomplot.a
  INTERFACE_INCLUDE_DIRECTORIES ${tz_qt_prefix}/qcustomplot/include
  INTERFACE_COMPILE_DEFINITIONS QT_STATIC_BUILD
  INTERFACE_LINK_LIBRARIES "Qt6::Widgets;Qt6::PrintSupport")

add_subdirectory(src/vcl)
add_subdirectory(src/serial)
add_subdirectory(src/scope)
add_subdirectory(src/viewer)
add_subdirectory(src/window)
add_subdirectory(sim)

set(TZ_LAYERS tz_wire tz_platform tz_vcl tz_serial tz_scope tz_recording tz_tuning tz_viewer tz_window tz_sim)
add_library(tz_core STATIC)
foreach(layer ${TZ_LAYERS})
  target_sources(tz_core PRIVATE $<TARGET_OBJECTS:${layer}>)
endforeach()
target_include_directories(tz_core PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
target_link_libraries(tz_core PUBLIC tz_options Qt6::Widgets JPEG::JPEG Threads::Threads
                      QCustomPlotQt6::QCustomPlotQt6)
# The layers' objects come without their libraries: the system's ones the
# platform layer calls (the device manager's) are linked here.
target_link_libraries(tz_core PUBLIC setupapi cfgmgr32)

add_subdirectory(src/app)
# A window program: no console of its own (one it was started from is attached to for
# --help and the usage errors).
set_target_properties(tavro_zedi PROPERTIES OUTPUT_NAME tavro-zedi WIN32_EXECUTABLE ON)
