# Refuses an include of a Qt module, or of a library's header, that the layer does not link.
#
# Qt Core's include root holds the folder of every module, so
# `#include <QtWidgets/QWidget>` compiles in a layer that links Qt Core alone
# (and links too while it uses only inline code): the include paths alone do
# not keep Widgets out of the serial link or Gui out of the wire. The plot's
# and the JPEG decoder's headers lie in the system's include folder, which every
# layer sees: `#include <qcustomplot.h>` would compile in any layer, and tie it
# to a library only the viewer links. So would `#include <mosquitto.h>`, which
# only the broker link may use (the command line builds for Windows, where
# there is none). Run by the build for each layer (see tz_layer), and by tests
# on planted includes.
#
#   cmake -DLAYER=tz_serial -DALLOWED=QtCore -DSOURCES=a.cpp|b.h [-DSTAMP=file] -P CheckQtIncludes.cmake
#
# ALLOWED names the Qt modules and the libraries (qcustomplot, jpeglib, mosquitto) the layer
# links. ALLOWED and SOURCES are lists separated by '|' (a ';' would be split by
# the command line that runs this).
cmake_policy(SET CMP0057 NEW) # if(... IN_LIST ...)
string(REPLACE "|" ";" allowed "${ALLOWED}")
string(REPLACE "|" ";" sources "${SOURCES}")

set(refused "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes
       REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Qt[A-Za-z0-9]+/|(qcustomplot|jpeglib|mosquitto)\\.h[>\"])")
  foreach(line IN LISTS includes)
    if(line MATCHES "[<\"](qcustomplot|jpeglib|mosquitto)\\.h")
      set(module ${CMAKE_MATCH_1})
    else()
      string(REGEX MATCH "Qt[A-Za-z0-9]+/" module "${line}")
      string(REPLACE "/" "" module "${module}")
    endif()
    if(NOT module IN_LIST allowed)
      string(STRIP "${line}" line)
      string(APPEND refused "\n  ${source}: ${line}")
    endif()
  endforeach()
endforeach()

if(refused)
  if(allowed)
    string(REPLACE ";" ", " allowed_text "${allowed}")
  else()
    set(allowed_text "none")
  endif()
  message(FATAL_ERROR "${LAYER} includes a module it does not link (it links: ${allowed_text}):${refused}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
