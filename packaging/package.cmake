# make install and the Debian packages: ballotra, or ballotra-static from a static
# build. One function says what goes where, so that a test build can stage the
# static package too, from the static programs it builds beside the others, with
# no static build of its own (CPackConfig-static.cmake, component static).
include(GNUInstallDirs)

set(BALLOTRA_MAINTAINER "ballotra maintainers <ballotra@packages.invalid>"
    CACHE STRING "The Maintainer field of the Debian packages and their changelog")
set(BALLOTRA_DEBIAN_REVISION 1 CACHE STRING "The Debian revision: the package of version 3.2 is 3.2-REVISION")
set(BALLOTRA_PACKAGE_VERSION ${PROJECT_VERSION}-${BALLOTRA_DEBIAN_REVISION})
find_program(BALLOTRA_GZIP gzip REQUIRED)

set(debian_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${debian_dir}/changelog.Debian @ONLY)
execute_process(COMMAND ${BALLOTRA_GZIP} -9nf ${debian_dir}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)

# Installs the programs and what comes with them as the package `name` has them:
# the man pages; the README, the copyright and the sample configuration in
# share/doc/NAME; and for the package alone, not make install, the Debian
# changelog and the package's lintian overrides (component debian). With
# COMPONENT, all of it goes in that component, for its package alone.
function(ballotra_install_package name)
  cmake_parse_arguments(PACKAGE "" "COMPONENT" "PROGRAMS" ${ARGN})
  if(PACKAGE_COMPONENT)
    set(where COMPONENT ${PACKAGE_COMPONENT} EXCLUDE_FROM_ALL)
    set(debian ${where})
  else()
    set(where)
    set(debian COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name})

  install(TARGETS ${PACKAGE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${where})
  # The strip of make install --strip and cpack leaves the compiler's .comment
  # (the C runtime's objects bring one in any case); Debian's strip removes it.
  set(installed)
  foreach(program ${PACKAGE_PROGRAMS})
    list(APPEND installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>")
  endforeach()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  foreach(program ${installed})
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note \"\${program}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()" ${where})

  set(pages)
  foreach(page ballotra.1 ballotra-report.1 ballotra-net.1 qstconv.1)
    list(APPEND pages ${PROJECT_SOURCE_DIR}/man/${page}.in)
  endforeach()
  install(CODE "set(BALLOTRA_MAN_PAGES \"${pages}\")
set(BALLOTRA_VERSION \"${PROJECT_VERSION}\")
set(BALLOTRA_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(BALLOTRA_DOCDIR \"${docdir}\")
set(BALLOTRA_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
set(BALLOTRA_GZIP \"${BALLOTRA_GZIP}\")
set(BALLOTRA_WORK \"${CMAKE_BINARY_DIR}/man\")
include(\"${PROJECT_SOURCE_DIR}/packaging/install_man_pages.cmake\")" ${where})

  # copyright holds the licence (LICENSE's text) in Debian's machine-readable form.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
          DESTINATION ${docdir} ${where})
  install(FILES ${PROJECT_SOURCE_DIR}/examples/BALLOTRA.CFG DESTINATION ${docdir}/examples ${where})
  install(FILES ${debian_dir}/changelog.Debian.gz DESTINATION ${docdir} ${debian})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/${name}.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${name} ${debian})
endfunction()

# The package of this build: the programs as it links them.
if(BALLOTRA_STATIC)
  ballotra_install_package(ballotra-static PROGRAMS ballotra ballotra-report ballotra-net qstconv)
else()
  ballotra_install_package(ballotra PROGRAMS ballotra ballotra-report ballotra-net qstconv)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ballotra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BALLOTRA_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE ballotra)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voting booth door for bulletin-board systems")
set(CPACK_PACKAGE_DESCRIPTION
    "The BBS starts the door ballotra for one caller at a time: callers vote on\n\
polls, see the results as bar graphs and post questions of their own; the\n\
sysop edits them and a maintenance run deletes old ones. The door runs over\n\
standard input and output, a telnet or raw socket, a serial port or locally.\n\
ballotra-report writes the results for bulletins, web pages and scripts,\n\
ballotra-net shares polls with the other boards of an FTN network through the\n\
sysop's tosser, and qstconv upgrades a question file of an older release.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BALLOTRA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# What make install installs, and the Debian files beside it.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/;${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
if(BALLOTRA_STATIC)
  include(${CMAKE_CURRENT_LIST_DIR}/static_package.cmake)
else()
  # The libraries dpkg-shlibdeps finds the programs linked against (dpkg-dev), else
  # the three they always link and libcrypto's package (ballotra-net's HMAC).
  find_program(BALLOTRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(BALLOTRA_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libssl3, libstdc++6, libgcc-s1")
  endif()
endif()
include(CPack)

# A test build's static programs as ballotra-static: cpack --config CPackConfig-static.cmake.
if(TARGET ballotra_static)
  ballotra_install_package(ballotra-static COMPONENT static PROGRAMS ballotra_static ballotra-report_static ballotra-net_static qstconv_static)
  file(WRITE ${CMAKE_BINARY_DIR}/CPackConfig-static.cmake
       "include(\"${CMAKE_BINARY_DIR}/CPackConfig.cmake\")
include(\"${CMAKE_CURRENT_LIST_DIR}/static_package.cmake\")
set(CPACK_INSTALL_CMAKE_PROJECTS \"${CMAKE_BINARY_DIR};${PROJECT_NAME};static;/\")
")
endif()
