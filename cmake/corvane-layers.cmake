# The layers and what each may use. A layer is one library whose public
# headers sit in <folder>/include/<folder>/: that folder is all it exports
# (no target exports the source root), and each of its headers checks a gate
# macro that only the layer itself and what links it define. So a header of a
# layer a target does not link cannot be included, however its path is spelled:
# the include is not found, or the gate stops the compile. The links below are
# the "may use" table of HACKING.md.
function(corvane_layer target folder)
  string(TOUPPER ${folder} gate)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/${folder}/include)
  target_compile_definitions(${target} PUBLIC CORVANE_MAY_USE_${gate})
endfunction()
