# Makes one gzipped man page from its scdoc source:
#   cmake -DSCDOC=... -DGZIP=... -DSOURCE=....1.scd -DVERSION=... -DEPOCH=...
#         -DOUTPUT=....1.gz -P corvane-manpage.cmake
# The source says @PROJECT_VERSION@ where the page shows the version; EPOCH
# (seconds) dates the page, so that it carries the release's day, not the build's.
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
string(REGEX REPLACE "\\.gz$" "" page ${OUTPUT})
set(PROJECT_VERSION ${VERSION})
configure_file(${SOURCE} ${page}.scd @ONLY)
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
execute_process(COMMAND ${SCDOC} INPUT_FILE ${page}.scd OUTPUT_FILE ${page}
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "scdoc could not make ${page} from ${SOURCE}: ${result}\n${errors}")
endif()
execute_process(COMMAND ${GZIP} -9nf ${page} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip of ${page} failed: ${result}")
endif()
