# Windows builds (cmake/mingw-w64.cmake). Included before the programs are
# defined: how executables link.

# Self-contained executables: no libstdc++, libgcc or winpthread DLLs to find
# when they run under Wine or on a Windows machine. A program that loads Qt's
# DLLs (CORVANE_QT_PROGRAM, set by cmake/windows-deploy.cmake) links the C++
# runtime as DLLs instead, so that the process has one runtime, Qt's.
add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:CORVANE_QT_PROGRAM>>>:-static>")
