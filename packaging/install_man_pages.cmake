# Run by make install and cpack, when the prefix is known: each man page names the
# paths of this install (the programs, the sample configuration) and goes in
# compressed with gzip -9n, as Debian keeps them (no name or time inside, so the
# same source gives the same bytes).
#
# In: BALLOTRA_MAN_PAGES (the man/*.1.in files), BALLOTRA_VERSION, BALLOTRA_BINDIR,
# BALLOTRA_DOCDIR and BALLOTRA_MANDIR (relative to the prefix, or absolute),
# BALLOTRA_GZIP, BALLOTRA_WORK (a folder of the build tree for the pages made).

foreach(dir BINDIR DOCDIR MANDIR)
  if(IS_ABSOLUTE "${BALLOTRA_${dir}}")
    set(full_${dir} "${BALLOTRA_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${BALLOTRA_${dir}}")
  endif()
endforeach()

# Names of the template's @VARIABLES@.
set(PROJECT_VERSION "${BALLOTRA_VERSION}")
set(BINDIR "${full_BINDIR}")
set(DOCDIR "${full_DOCDIR}")

# A folder of its own for each run: make install and cpack may run at once.
string(RANDOM LENGTH 12 run)
set(work "${BALLOTRA_WORK}/${run}")
file(MAKE_DIRECTORY "${work}")
set(pages)
foreach(template ${BALLOTRA_MAN_PAGES})
  get_filename_component(page "${template}" NAME_WLE)
  configure_file("${template}" "${work}/${page}" @ONLY)
  execute_process(COMMAND "${BALLOTRA_GZIP}" -9n "${work}/${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${work}/${page}: ${status}")
  endif()
  list(APPEND pages "${work}/${page}.gz")
endforeach()
file(INSTALL DESTINATION "${full_MANDIR}/man1" TYPE FILE FILES ${pages})
file(REMOVE_RECURSE "${work}")
