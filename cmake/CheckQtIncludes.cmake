# Refuses an include of a Qt module the layer does not link, and of
# libmosquitto's headers in a layer that does not link it (ALLOWED then names
# "mosquitto"): they lie in /usr/include, where every layer finds them, but
# only the broker link may use them (the command line builds for Windows too).
#
# Qt Core's include root holds the folder of every module, so
# `#include <QtWidgets/QWidget>` compiles in a layer that links Qt Core alone
# (and links too while it uses only inline code): the include paths alone do
# not keep Widgets out of the serial link or Gui out of the wire. Run by the
# build for each layer (see tz_layer), and by a test on a planted include.
#
#   cmake -DLAYER=tz_serial -DALLOWED=QtCore -DSOURCES=a.cpp|b.h [-DSTAMP=file] -P CheckQtIncludes.cmake
#
# ALLOWED and SOURCES are lists separated by '|' (a ';' would be split by the
# command line that runs this).
cmake_policy(SET CMP0057 NEW) # if(... IN_LIST ...)
string(REPLACE "|" ";" allowed "${ALLOWED}")
string(REPLACE "|" ";" sources "${SOURCES}")

set(refused "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]Qt[A-Za-z0-9]+/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "Qt[A-Za-z0-9]+/" module "${line}")
    string(REPLACE "/" "" module "${module}")
    if(NOT module IN_LIST allowed)
      string(STRIP "${line}" line)
      string(APPEND refused "\n  ${source}: ${line}")
    endif()
  endforeach()
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](mosquitto|mosquittopp|mqtt_protocol)\\.h[>\"]")
  if(includes AND NOT "mosquitto" IN_LIST allowed)
    foreach(line IN LISTS includes)
      string(STRIP "${line}" line)
      string(APPEND refused "\n  ${source}: ${line}")
    endforeach()
  endif()
endforeach()

if(refused)
  if(allowed)
    string(REPLACE ";" ", " allowed_text "${allowed}")
  else()
    set(allowed_text "none")
  endif()
  message(FATAL_ERROR "${LAYER} includes a Qt module or a library it does not link (it links: ${allowed_text}):${refused}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
