# Windows builds: the deployed folder and the installer. Included after every
# program is defined.
#   cmake --install BUILD --prefix FOLDER --strip   the programs with their DLLs
#   cpack --config BUILD/CPackConfig.cmake          corvane-VERSION-win64.exe
# Everything goes to the top of the folder: each executable finds the DLLs
# beside it, and qt.conf points Qt at the plugins there.

set(corvane_programs)
foreach(program corvane corvane-flash)
  if(TARGET ${program})
    list(APPEND corvane_programs ${program})
  endif()
endforeach()

# Whether a target links Qt, directly or through our static libraries.
function(corvane_links_qt target out)
  set(found OFF)
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS libs interface)
    if(lib MATCHES "^Qt6?::")
      set(found ON)
    elseif(TARGET ${lib})
      get_target_property(imported ${lib} IMPORTED)
      if(NOT imported)
        corvane_links_qt(${lib} sub)
        if(sub)
          set(found ON)
        endif()
      endif()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(corvane_uses_qt OFF)
foreach(program IN LISTS corvane_programs)
  corvane_links_qt(${program} links_qt)
  if(links_qt)
    set(corvane_uses_qt ON)
    set_target_properties(${program} PROPERTIES CORVANE_QT_PROGRAM ON)
  endif()
endforeach()
if(TARGET corvane)
  # A window program: no console window opens beside it.
  set_target_properties(corvane PROPERTIES WIN32_EXECUTABLE ON)
endif()

install(TARGETS ${corvane_programs} RUNTIME DESTINATION . COMPONENT programs)

if(corvane_uses_qt)
  # Qt's imported targets are local to the folders that found Qt.
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
  set(qt_dlls)
  foreach(module Core Gui Widgets)
    list(APPEND qt_dlls $<TARGET_FILE:Qt6::${module}>)
  endforeach()
  install(FILES ${qt_dlls} DESTINATION . COMPONENT programs)
  install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms
          COMPONENT programs)
  if(TARGET Qt6::QWindowsVistaStylePlugin)
    install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles
            COMPONENT programs)
  endif()

  # The C++ runtime Qt's DLLs and the window were linked with.
  set(runtime_dlls)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
    endif()
    file(REAL_PATH "${path}" path)
    list(APPEND runtime_dlls ${path})
  endforeach()
  install(FILES ${runtime_dlls} DESTINATION . COMPONENT programs)

  # Plugins from the folder of the program, never from the build machine's Qt.
  file(WRITE ${PROJECT_BINARY_DIR}/windows/qt.conf "[Paths]\nPrefix = .\nPlugins = .\n")
  install(FILES ${PROJECT_BINARY_DIR}/windows/qt.conf DESTINATION . COMPONENT programs)

  # The fonts the window asks for on Linux, shipped with their licences so that
  # the captions fit on any Windows (and under Wine, whose dialog font is a
  # serif). window/window_fonts.cpp loads them from fonts/ beside the program.
  # Wine's Tahoma is the window's font at any scale but 100 %, where the
  # bitmap MS Sans Serif cannot be drawn larger.
  set(CORVANE_WINDOW_FONTS
      /usr/share/wine/fonts/ms_sans_serif.ttf
      /usr/share/wine/fonts/tahoma.ttf
      /usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf
      /usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf
      CACHE STRING "Font files shipped with the window (fonts-wine, fonts-urw-base35, fonts-liberation)")
  # A build folder configured before Tahoma was shipped keeps its older list:
  # Tahoma goes wherever Wine's MS Sans Serif goes.
  set(window_fonts ${CORVANE_WINDOW_FONTS})
  foreach(font IN LISTS CORVANE_WINDOW_FONTS)
    get_filename_component(name ${font} NAME)
    get_filename_component(folder ${font} DIRECTORY)
    if(name STREQUAL "ms_sans_serif.ttf" AND NOT "${folder}/tahoma.ttf" IN_LIST window_fonts)
      list(APPEND window_fonts ${folder}/tahoma.ttf)
    endif()
  endforeach()
  set(font_licences
      /usr/share/doc/fonts-wine/copyright:fonts-wine.copyright
      /usr/share/doc/fonts-urw-base35/copyright:fonts-urw-base35.copyright
      /usr/share/doc/fonts-liberation/copyright:fonts-liberation.copyright)
  if(window_fonts)
    foreach(font IN LISTS window_fonts)
      if(NOT EXISTS ${font})
        message(FATAL_ERROR "No ${font}: install the window's fonts (scripts/corvane-install-deps), "
                            "or set CORVANE_WINDOW_FONTS to the files to ship (empty: none)")
      endif()
    endforeach()
    install(FILES ${window_fonts} DESTINATION fonts COMPONENT programs)
    foreach(pair IN LISTS font_licences)
      string(REPLACE ":" ";" pair "${pair}")
      list(GET pair 0 from)
      list(GET pair 1 to)
      if(EXISTS ${from})
        install(FILES ${from} DESTINATION fonts RENAME ${to} COMPONENT programs)
      endif()
    endforeach()
  endif()
endif()

# Installed DLLs are not targets: --strip strips the executables only.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE corvane_dlls \"\${CMAKE_INSTALL_PREFIX}/*.dll\")
    foreach(dll IN LISTS corvane_dlls)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\")
    endforeach()
  endif()" COMPONENT programs)

# The installer: 64-bit NSIS (CPack's default stub is 32-bit, which a 64-bit
# Windows without the 32-bit layer, or a 64-bit-only Wine prefix, cannot run).
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane Utility developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Corvane Utility: programs a PIC through its serial bootloader")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Corvane Utility")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Corvane Utility")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME corvane-${PROJECT_VERSION}-win64)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows-installer.txt.in
               ${PROJECT_BINARY_DIR}/windows/installer.txt @ONLY)
# The installer's first page, instead of CPack's default (CMake's own licence).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_BINARY_DIR}/windows/installer.txt)
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "Corvane Utility")
set(CPACK_NSIS_DISPLAY_NAME "Corvane Utility ${PROJECT_VERSION}")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
if(TARGET corvane)
  # The Start-menu entry.
  set(CPACK_PACKAGE_EXECUTABLES corvane "Corvane Utility")
endif()
set(CPACK_MONOLITHIC_INSTALL ON)
include(CPack)
