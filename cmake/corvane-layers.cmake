# The layers and what each may use. A layer is one library whose public
# headers sit in <folder>/include/<folder>/: that folder is all it exports
# (no target exports the source root), and each of its headers checks a gate
# macro that only the layer itself and what links it define. So a header of a
# layer a target does not link cannot be included, however its path is spelled:
# the include is not found, or the gate stops the compile.
#
# The table below is the "may use" column of HACKING.md, as data: a layer's
# line names the layers it may link and, after OUTSIDE, the other libraries
# it may link. At the end of the configure step every layer's real links are
# checked against it, and tests/layers builds, for each layer, every header of
# every layer it may not use and expects each refused. A new layer is one line
# here, and corvane_layer(target folder) in its folder's CMakeLists.txt.
function(corvane_layer_rule folder)
  cmake_parse_arguments(PARSE_ARGV 1 rule "" "" "OUTSIDE")
  set_property(GLOBAL APPEND PROPERTY CORVANE_LAYERS ${folder})
  set_property(GLOBAL PROPERTY CORVANE_LAYER_MAY_USE_${folder} ${rule_UNPARSED_ARGUMENTS})
  set_property(GLOBAL PROPERTY CORVANE_LAYER_OUTSIDE_${folder} ${rule_OUTSIDE})
endfunction()

corvane_layer_rule(protocol)
corvane_layer_rule(cmdline  OUTSIDE corvane_cli11)
corvane_layer_rule(serial   OUTSIDE Threads::Threads advapi32 setupapi)
corvane_layer_rule(control  protocol)
corvane_layer_rule(host     control serial)
corvane_layer_rule(window   host control serial protocol cmdline
                            OUTSIDE Qt6::Widgets corvane_version)
corvane_layer_rule(cli      host control serial cmdline OUTSIDE corvane_json)
corvane_layer_rule(tools    protocol cmdline)

# Makes target the library of the layer in folder.
function(corvane_layer target folder)
  get_property(layers GLOBAL PROPERTY CORVANE_LAYERS)
  if(NOT folder IN_LIST layers)
    message(FATAL_ERROR "${folder}/ (${target}) has no line in the layer table of "
      "cmake/corvane-layers.cmake: add one naming what it may use")
  endif()
  string(TOUPPER ${folder} gate)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/${folder}/include)
  target_compile_definitions(${target} PUBLIC CORVANE_MAY_USE_${gate})
  set_property(GLOBAL APPEND PROPERTY CORVANE_LAYER_TARGETS_${folder} ${target})
  set_property(GLOBAL PROPERTY CORVANE_LAYER_OF_${target} ${folder})
endfunction()

# The layers a source of folder may include: what it may use, and what those
# may use in turn (their headers include their own layers' headers).
function(corvane_layer_reach folder out)
  set(reach)
  set(todo ${folder})
  while(todo)
    list(POP_FRONT todo layer)
    get_property(uses GLOBAL PROPERTY CORVANE_LAYER_MAY_USE_${layer})
    foreach(use IN LISTS uses)
      if(NOT use IN_LIST reach)
        list(APPEND reach ${use})
        list(APPEND todo ${use})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# Every link of every layer's library, as the build has it once all folders
# are read, judged against the table: one the table does not allow stops the
# configure step.
function(corvane_check_layer_links)
  get_property(layers GLOBAL PROPERTY CORVANE_LAYERS)
  set(refused)
  foreach(folder IN LISTS layers)
    get_property(uses GLOBAL PROPERTY CORVANE_LAYER_MAY_USE_${folder})
    get_property(outside GLOBAL PROPERTY CORVANE_LAYER_OUTSIDE_${folder})
    get_property(targets GLOBAL PROPERTY CORVANE_LAYER_TARGETS_${folder})
    foreach(target IN LISTS targets)
      get_target_property(direct ${target} LINK_LIBRARIES)
      get_target_property(public ${target} INTERFACE_LINK_LIBRARIES)
      set(links)
      foreach(link IN LISTS direct public)
        # A static library's private links reach its users as link-only.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        # Markers of the folder a link was added from, and nothing at all.
        if(link MATCHES "^::@" OR link MATCHES "-NOTFOUND$" OR link STREQUAL "")
          continue()
        endif()
        list(APPEND links ${link})
      endforeach()
      list(REMOVE_DUPLICATES links)
      foreach(link IN LISTS links)
        set(allowed FALSE)
        if(TARGET ${link})
          get_property(linked GLOBAL PROPERTY CORVANE_LAYER_OF_${link})
          if(linked AND linked IN_LIST uses)
            set(allowed TRUE)
          endif()
        endif()
        if(link IN_LIST outside)
          set(allowed TRUE)
        endif()
        if(NOT allowed)
          string(APPEND refused "\n  ${folder}/ (${target}) links ${link}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(refused)
    message(FATAL_ERROR "A layer links what the layer table does not let it use:${refused}\n"
      "Either the link goes, or the table in cmake/corvane-layers.cmake (and HACKING.md) says "
      "the layer may use it.")
  endif()
endfunction()
cmake_language(DEFER CALL corvane_check_layer_links)
