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

set(TZ_LAYERS tz_wire tz_platform tz_vcl tz_serial tz_scope tz_recording tz_tuning tz_viewer tz_window
              tz_sim)
add_library(tz_core STATIC)
foreach(layer ${TZ_LAYERS})
  target_sources(tz_core PRIVATE $<TARGET_OBJECTS:${layer}>)
endforeach()
target_include_directories(tz_core PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
target_link_libraries(tz_core PUBLIC tz_options Qt6::Widgets JPEG::JPEG Threads::Threads
                      QCustomPlotQt6::QCustomPlotQt6 setupapi cfgmgr32)

add_subdirectory(src/app)
# A window program: no console of its own (one it was started from is attached to for
# --help and the usage errors).
set_target_properties(tavro_zedi PROPERTIES OUTPUT_NAME tavro-zedi WIN32_EXECUTABLE ON)

# The program's icon (from the PNGs of data/icons, made here: no binary is kept) and its
# version, as a Windows resource.
enable_language(RC)
find_program(TZ_CONVERT convert REQUIRED) # ImageMagick (scripts/install-deps.sh)
set(tz_ico ${PROJECT_BINARY_DIR}/tavro-zedi.ico)
set(tz_icon_pngs "")
foreach(size 16 24 32 48 64 128 256)
  list(APPEND tz_icon_pngs ${PROJECT_SOURCE_DIR}/data/icons/hicolor/${size}x${size}/apps/${TZ_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${tz_ico} COMMAND ${TZ_CONVERT} ${tz_icon_pngs} ${tz_ico}
                   DEPENDS ${tz_icon_pngs} COMMENT "Making the program's icon" VERBATIM)
configure_file(${PROJECT_SOURCE_DIR}/data/windows/tavro-zedi.rc.in ${PROJECT_BINARY_DIR}/tavro-zedi.rc @ONLY)
target_sources(tavro_zedi PRIVATE ${PROJECT_BINARY_DIR}/tavro-zedi.rc)
set_source_files_properties(${PROJECT_BINARY_DIR}/tavro-zedi.rc PROPERTIES OBJECT_DEPENDS ${tz_ico})
add_custom_target(tz_windows_icon DEPENDS ${tz_ico})
add_dependencies(tavro_zedi tz_windows_icon)

# What the zip and the installer hold, staged in package/stage: the two programs stripped,
# the README and the licence with Windows line ends, and the licence texts of Qt, of the
# libraries Qt bundles and of QCustomPlot. Then the installer, with Debian's NSIS.
# scripts/package.sh zips the stage and keeps both.
set(tz_stage ${PROJECT_BINARY_DIR}/package/stage)
set(tz_setup ${PROJECT_BINARY_DIR}/package/tavro-zedi-${PROJECT_VERSION}-windows-x86_64-setup.exe)
add_custom_target(tz_windows_stage
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${tz_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tz_stage}/licenses/qt ${tz_stage}/licenses/qcustomplot
  COMMAND ${CMAKE_STRIP} -o ${tz_stage}/tavro-zedi.exe $<TARGET_FILE:tavro_zedi>
  COMMAND ${CMAKE_STRIP} -o ${tz_stage}/tavro-zedi-cli.exe $<TARGET_FILE:tavro_zedi_cli>
  COMMAND sed "s/$/\\r/" ${PROJECT_SOURCE_DIR}/data/windows/README.txt > ${tz_stage}/README.txt
  COMMAND sed "s/$/\\r/" ${PROJECT_SOURCE_DIR}/LICENSE > ${tz_stage}/LICENSE.txt
  COMMAND sed "s/$/\\r/" ${PROJECT_SOURCE_DIR}/data/copyright > ${tz_stage}/licenses/tavro-zedi-copyright.txt
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${tz_qt_prefix}/licenses/qt ${tz_stage}/licenses/qt
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${tz_qt_prefix}/licenses/qcustomplot ${tz_stage}/licenses/qcustomplot
  DEPENDS tavro_zedi tavro_zedi_cli
  COMMENT "Staging the Windows package" VERBATIM)
find_program(TZ_MAKENSIS makensis)
if(TZ_MAKENSIS)
  add_custom_target(tz_windows_installer ALL
    COMMAND ${TZ_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSTAGE=${tz_stage} -DICON=${tz_ico}
            -DOUTFILE=${tz_setup} ${PROJECT_SOURCE_DIR}/data/windows/installer.nsi
    DEPENDS tz_windows_stage ${PROJECT_SOURCE_DIR}/data/windows/installer.nsi
    BYPRODUCTS ${tz_setup}
    COMMENT "Making the Windows installer" VERBATIM)
else()
  message(WARNING "No makensis (Debian: nsis): the Windows installer is left out. "
                  "scripts/install-deps.sh installs it.")
endif()
