# corvane-flash's rows: the command line through the same paced runs as the
# window (bench_flash.cpp); bench/corvane-bench prints them after its table.
add_executable(corvane-bench-flash ${CMAKE_CURRENT_LIST_DIR}/bench_flash.cpp)
target_include_directories(corvane-bench-flash PRIVATE
  ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/tools ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(corvane-bench-flash PRIVATE
  CORVANE_TARGET_PATH="$<TARGET_FILE:corvane-target>"
  CORVANE_FLASH_PATH="$<TARGET_FILE:corvane-flash>")
target_link_libraries(corvane-bench-flash PRIVATE corvane_protocol)
add_dependencies(corvane-bench-flash corvane-target corvane-flash)
