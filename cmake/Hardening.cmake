# Debian's hardening flags, as dpkg-buildflags gives them with hardening=+all,
# for every target of a native Linux build that is not a debug or sanitizer
# build: so the package's programs and plug-ins carry a stack protector,
# fortified library calls, and relocations made read-only and bound at load
# (lintian: hardening-no-fortify-functions, hardening-no-bindnow). Only the
# hardening flags are taken: the build keeps its own optimisation, and the
# sound stays bit for bit what it was.
option(KIVANDER_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(KIVANDER_HARDENING AND DPKG_BUILDFLAGS AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING
   AND NOT KIVANDER_SANITIZE AND NOT KIVANDER_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(KIVANDER_HARDENING_FLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                                ${DPKG_BUILDFLAGS} --get ${kind}
                        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        foreach(flag IN LISTS flags)
            if(flag MATCHES "^-(fstack-protector|fstack-clash-protection|fcf-protection|D_FORTIFY_SOURCE)")
                add_compile_options(${flag})
                list(APPEND KIVANDER_HARDENING_FLAGS ${flag})
            elseif(flag MATCHES "^-Wl,-z,")
                add_link_options(${flag})
                list(APPEND KIVANDER_HARDENING_FLAGS ${flag})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES KIVANDER_HARDENING_FLAGS)
    message(STATUS "Hardening flags: ${KIVANDER_HARDENING_FLAGS}")
endif()
