# Makes one gzipped man page from a program's --help with help2man:
#   cmake -DHELP2MAN=... -DGZIP=... -DPROGRAM=... [-DEMULATOR=...] -DNAME=... -DSUMMARY=...
#         -DVERSION=... -DEPOCH=... -DINCLUDE=... -DOUTPUT=....1.gz -P corvane-manpage.cmake
# EPOCH (seconds) dates the page. EMULATOR, a list, runs the program of a
# cross-build (qemu-aarch64 and its arguments).
# The window program is asked on Qt's offscreen platform, so no display is
# needed; a program that does not answer --help within the time fails the build
# instead of hanging it.
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
string(REGEX REPLACE "\\.gz$" "" page ${OUTPUT})
set(include_args)
if(EXISTS ${INCLUDE})
  set(include_args --include=${INCLUDE})
endif()
# help2man reads "Usage:" as the synopsis; some programs say "usage:". A
# stand-in of the same name asks the program and changes only that word.
set(standin ${dir}/${NAME}.help2man/${NAME})
set(run)
foreach(word IN LISTS EMULATOR ITEMS ${PROGRAM})
  string(REPLACE "'" "'\\''" word "${word}")
  string(APPEND run "'${word}' ")
endforeach()
file(WRITE ${standin}
  "#!/bin/bash\nset -o pipefail\ntimeout 30 ${run}\"$@\" | sed '1s/^usage:/Usage:/'\n")
file(CHMOD ${standin} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --name=${SUMMARY}
    --version-string=${VERSION} ${include_args} --output=${page} ${standin}
  RESULT_VARIABLE result
  ERROR_VARIABLE errors
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man could not make the page of ${NAME} from its --help: ${result}\n${errors}")
endif()
execute_process(COMMAND ${GZIP} -9nf ${page} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip of ${page} failed: ${result}")
endif()
