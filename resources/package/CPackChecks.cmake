# Read by cpack before it builds a package. Without dpkg-shlibdeps (from dpkg-dev) cpack would
# make a .deb whose Depends lack every library the program links: stop instead.
if(CPACK_GENERATOR STREQUAL "DEB")
    # A file that may not be run is no program, as cpack itself sees it.
    cmake_policy(SET CMP0109 NEW)
    find_program(PINLEAF_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT PINLEAF_DPKG_SHLIBDEPS)
        message(FATAL_ERROR "dpkg-shlibdeps is missing: install dpkg-dev (scripts/setup.sh does), "
                            "or the package would not depend on the libraries Pinleaf needs.")
    endif()
endif()
