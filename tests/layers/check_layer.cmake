# The test of one layer's boundary: builds the layer's refused cases and the
# source that includes what it may use, going on after failures, then expects
# every refused case to have stopped at the rule (the header's own gate, or,
# by name, an include not found) and the allowed source to have compiled.
#   cmake -DBUILD_DIR=... -DGENERATOR=... -DLAYER=... -DTARGETS=a,b
#         -DREFUSED=objects.txt -DCASES=dir -DALLOWED=allowed.o -P check_layer.cmake
cmake_minimum_required(VERSION 3.25)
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

function(escape_regex text out)
  string(REGEX REPLACE "([][+.*?()^$|{}\\\\])" "\\\\\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(accepted)
set(elsewhere)
foreach(object IN LISTS refused)
  # .../<other>_<header>_by_<name|path>.cpp.o, compiled from CASES/<other>_<header>_by_<...>.cpp
  get_filename_component(file ${object} NAME)
  string(REGEX REPLACE "\\.(o|obj)$" "" source "${file}")
  string(REGEX REPLACE "^([^_]+)_(.+)_by_(name|path)\\.cpp$" "\\1;\\2;\\3" parts "${source}")
  list(GET parts 0 other)
  list(GET parts 1 name)
  list(GET parts 2 spelling)
  set(case "${other}/${name}.h by ${spelling}")
  if(EXISTS ${object})
    string(APPEND accepted "\n  ${case}")
    continue()
  endif()
  # Refused, but by what: a header that lacks its gate can still fail to
  # compile for want of its own includes (Qt's, say), which is no refusal.
  escape_regex("${CASES}/${source}" at)
  escape_regex("${other}/${name}.h" header)
  escape_regex("${other}/ is not a layer this code may use" gate)
  set(by_gate "In file included from ${at}:[0-9]+:[\r\n]+[^\r\n]*/${header}:[0-9]+:[0-9]+: (fatal )?error: (#error )?\"${gate}")
  set(not_found "${at}:[0-9]+:[0-9]+: fatal error: (${header}: No such file or directory|'${header}' file not found)")
  if(NOT output MATCHES "${by_gate}" AND NOT (spelling STREQUAL "name" AND output MATCHES "${not_found}"))
    # What the compiler said: the lines after its command, up to the next step.
    string(REGEX MATCH " ${at}\n([^[\n][^\n]*\n)*" said "${output}")
    string(REGEX REPLACE "^ [^\n]*\n" "" said "${said}")
    string(APPEND elsewhere "\n  ${case}\n${said}")
  endif()
endforeach()
if(accepted)
  message(FATAL_ERROR "${LAYER}/ may not use these headers, yet they compiled in its sources:"
    "${accepted}")
endif()
if(elsewhere)
  message(FATAL_ERROR "${LAYER}/ may not use these headers, and they failed to compile, but not "
    "at their layer's gate (does each open with its gate?):${elsewhere}")
endif()
if(NOT EXISTS ${ALLOWED})
  message(FATAL_ERROR "${LAYER}/ could not include the headers it may use:\n${output}")
endif()
list(LENGTH refused count)
message(STATUS "${LAYER}/: ${count} includes of headers it may not use, each refused")
