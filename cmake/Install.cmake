# Installing as a desktop application (cmake --install, GNU directory layout)
# and the Debian package of the same files (cpack -G DEB, scripts/package.sh).
# scripts/check-install.sh checks both.
include(GNUInstallDirs)

# The release PROJECT_VERSION names; the manual pages and the metainfo carry it.
set(TZ_RELEASE_DATE 2026-12-16)
set(TZ_RELEASE_DATE_RFC822 "Wed, 16 Dec 2026 12:00:00 +0000") # the same day, for the changelog
set(TZ_PACKAGE tavro-zedi)
set(tz_data ${PROJECT_SOURCE_DIR}/data)
set(tz_generated ${PROJECT_BINARY_DIR}/data)

# The commands keep their build-tree names there (scripts and tests use them)
# and get their installed names here. install(PROGRAMS) does not strip as
# install(TARGETS) does, so --strip (and the package) strips them explicitly,
# and of the compiler's notes as Debian's own packages are.
foreach(pair "tavro_zedi:tavro-zedi" "tz_simdrive:tavro-zedi-simdrive" "tavro_zedi_cli:tavro-zedi-cli")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 target)
  list(GET pair 1 command)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${command})
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${command}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()

install(FILES ${tz_data}/${TZ_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${tz_data}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

configure_file(${tz_data}/${TZ_APP_ID}.metainfo.xml.in ${tz_generated}/${TZ_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${tz_generated}/${TZ_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages are shipped compressed, as Debian's policy asks (gzip -n: no
# name or time stamp inside, so a rebuild gives the same bytes).
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(page tavro-zedi tavro-zedi-simdrive tavro-zedi-cli)
  configure_file(${tz_data}/${page}.1.in ${tz_generated}/${page}.1 @ONLY)
  execute_process(COMMAND ${GZIP_PROGRAM} -9nf ${tz_generated}/${page}.1 -c
                  OUTPUT_FILE ${tz_generated}/${page}.1.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${tz_generated}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# bash's completion of tavro-zedi-cli, where bash-completion loads it when the
# command is first completed.
install(FILES ${tz_data}/tavro-zedi-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tavro-zedi-cli)

install(FILES ${tz_data}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TZ_PACKAGE})
# tavro-zedi-cli publish as a service, one instance per drive, and the
# example of its configuration. systemd looks in lib/systemd/system under
# /usr and /usr/local alike; the unit names the command without its folder.
install(FILES ${tz_data}/systemd/tavro-zedi-publish@.service DESTINATION lib/systemd/system)
install(FILES ${tz_data}/systemd/publish-example.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TZ_PACKAGE}/examples)
# A binary package's changelog, compressed as the manual pages are.
configure_file(${tz_data}/changelog.Debian.in ${tz_generated}/changelog.Debian @ONLY)
execute_process(COMMAND ${GZIP_PROGRAM} -9nf ${tz_generated}/changelog.Debian -c
                OUTPUT_FILE ${tz_generated}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${tz_generated}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TZ_PACKAGE})
# The lintian tags accepted, each with its reason.
install(FILES ${tz_data}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${TZ_PACKAGE})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TZ_PACKAGE})
set(CPACK_PACKAGE_VENDOR "The Tavro Zedi developers")
set(CPACK_PACKAGE_CONTACT "The Tavro Zedi developers <maintainers@tz.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tuning and monitoring tool for a closed-loop stepper drive")
# Debian wants the long description in lines of up to 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Tavro Zedi connects to one closed-loop stepper drive over a serial port.
It shows a live scope of the commanded steps, the encoder position and the
following error, reads and writes the drive's tuning parameters, sends
actions (enable, disable, reset, store, jog) and has a small terminal for
raw command lines.

The package also holds tavro-zedi-cli, which reads, compares, writes and
monitors the drive from a shell without a display, and tavro-zedi-simdrive,
a simulated drive behind a pseudo-terminal, for trying the programs (and
scripts) without a drive.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${TZ_PACKAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tavrozedi.example.org/")
# The libraries come from dpkg-shlibdeps; the font is the one the window's
# layout is measured in (its captions fit their places in it).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
