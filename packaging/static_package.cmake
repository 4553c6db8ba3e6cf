# What makes a package ballotra-static: read at configure time by a static build,
# and at cpack time by a test build's CPackConfig-static.cmake, after the settings
# of package.cmake.
set(CPACK_PACKAGE_NAME ballotra-static)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voting booth door for bulletin-board systems (static programs)")
set(CPACK_PACKAGE_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION}\n\
This package holds the four programs fully static, the C library and the C++\n\
runtime inside, so each is one file that runs on any board of its architecture.")
# The same programs under the same names: one or the other is installed.
set(CPACK_DEBIAN_PACKAGE_CONFLICTS ballotra)
set(CPACK_DEBIAN_PACKAGE_REPLACES ballotra)
set(CPACK_DEBIAN_PACKAGE_PROVIDES "ballotra (= ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
unset(CPACK_DEBIAN_PACKAGE_DEPENDS)
