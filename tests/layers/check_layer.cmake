# The test of one layer's boundary: builds the layer's refused cases and the
# source that includes what it may use, going on after failures, then expects
# no refused case to have compiled and the allowed source to have.
#   cmake -DBUILD_DIR=... -DGENERATOR=... -DLAYER=... -DTARGETS=a,b
#         -DREFUSED=objects.txt -DALLOWED=allowed.o -P check_layer.cmake
string(REPLACE "," ";" targets "${TARGETS}")
file(STRINGS ${REFUSED} refused)

# An object left from an earlier build would pass for a compile that worked.
file(REMOVE ${refused} ${ALLOWED})
if(GENERATOR MATCHES "Ninja")
  set(keep_going -k 0)
else()
  set(keep_going -k)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${targets} -- ${keep_going}
  OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(accepted)
foreach(object IN LISTS refused)
  if(EXISTS ${object})
    # .../<other>_<header>_by_<name|path>.cpp.o
    get_filename_component(case ${object} NAME)
    string(REGEX REPLACE "^([^_]+)_(.+)_by_(name|path)\\.cpp\\.(o|obj)$" "\\1/\\2.h by \\3"
      case "${case}")
    string(APPEND accepted "\n  ${case}")
  endif()
endforeach()
if(accepted)
  message(FATAL_ERROR "${LAYER}/ may not use these headers, yet they compiled in its sources:"
    "${accepted}")
endif()
if(NOT EXISTS ${ALLOWED})
  message(FATAL_ERROR "${LAYER}/ could not include the headers it may use:\n${output}")
endif()
list(LENGTH refused count)
message(STATUS "${LAYER}/: ${count} includes of headers it may not use, each refused")
