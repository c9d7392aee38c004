# The Depends of a cross-built package, run by cpack (through the file that
# cmake/corvane-cpack.cmake writes) with:
#   CORVANE_DEPENDS_PROGRAMS   the built programs the package holds
#   CORVANE_DEPENDS_LIBRARIES  where the cross libraries are (/usr/aarch64-linux-gnu/lib)
#   CORVANE_DEPENDS_ARCH       the target system's Debian architecture (arm64)
#   CORVANE_DEPENDS_WORK       a folder of the build to work in
#   CORVANE_DEPENDS_COMPONENT  the component whose CPACK_DEBIAN_<C>_PACKAGE_DEPENDS it sets
# dpkg-shlibdeps finds the libraries the programs need among Debian's cross
# packages, whose shlibs and symbols files name either the target system's
# package with its architecture ("libc6:arm64") or the cross package itself
# ("libgcc-s1-arm64-cross"). On the target system both are the plain package
# ("libc6", "libgcc-s1"). A package named without a version (the cross
# libstdc++ has no symbols file) gets at least the upstream version of the
# cross package the programs were linked against.
find_program(CORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
find_program(CORVANE_DPKG_QUERY dpkg-query REQUIRED)

set(work ${CORVANE_DEPENDS_WORK})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/debian)
# What dpkg-shlibdeps reads to learn the package's architecture.
file(WRITE ${work}/debian/control
  "Source: corvane\n\nPackage: corvane-cross\nArchitecture: ${CORVANE_DEPENDS_ARCH}\n")
set(arguments)
foreach(program IN LISTS CORVANE_DEPENDS_PROGRAMS)
  list(APPEND arguments -e${program})
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CORVANE_DEPENDS_ARCH}
    ${CORVANE_DPKG_SHLIBDEPS} -O -l${CORVANE_DEPENDS_LIBRARIES} ${arguments}
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of ${CORVANE_DEPENDS_PROGRAMS}: "
    "${result}\n${errors}")
endif()
string(REPLACE ", " ";" relations "${CMAKE_MATCH_1}")

set(depends)
foreach(relation IN LISTS relations)
  if(NOT relation MATCHES "^([a-z0-9][a-z0-9+.-]*)(:[a-z0-9-]+)?( \\(.+\\))?$")
    message(FATAL_ERROR "A dependency found by dpkg-shlibdeps is not understood: ${relation}")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(qualifier "${CMAKE_MATCH_2}")
  set(version "${CMAKE_MATCH_3}")
  if(qualifier AND NOT qualifier STREQUAL ":${CORVANE_DEPENDS_ARCH}")
    message(FATAL_ERROR "A dependency of another architecture: ${relation}")
  endif()
  string(REGEX REPLACE "-${CORVANE_DEPENDS_ARCH}-cross$" "" name ${name})
  if(NOT version)
    execute_process(
      COMMAND ${CORVANE_DPKG_QUERY} -W -f=\${Version} ${name}-${CORVANE_DEPENDS_ARCH}-cross
      OUTPUT_VARIABLE linked ERROR_QUIET RESULT_VARIABLE result)
    # The upstream part: no epoch, no Debian revision.
    string(REGEX REPLACE "^[0-9]+:" "" linked "${linked}")
    string(REGEX REPLACE "-[^-]*$" "" linked "${linked}")
    if(result EQUAL 0 AND linked)
      set(version " (>= ${linked})")
    endif()
  endif()
  list(APPEND depends "${name}${version}")
endforeach()
list(JOIN depends ", " depends)
set(CPACK_DEBIAN_${CORVANE_DEPENDS_COMPONENT}_PACKAGE_DEPENDS "${depends}")
message(STATUS "Depends of the ${CORVANE_DEPENDS_ARCH} package: ${depends}")
