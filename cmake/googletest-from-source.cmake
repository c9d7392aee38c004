# GoogleTest and GoogleMock built from the sources Debian's libgtest-dev ships,
# for a cross-build where no GoogleTest for the target system is installed.
# Its own build gives the targets find_package(GTest) would: GTest::gtest,
# GTest::gtest_main, GTest::gmock, GTest::gmock_main.
set(CORVANE_GTEST_SOURCE /usr/src/googletest
    CACHE PATH "GoogleTest sources (Debian: libgtest-dev, libgmock-dev)")
if(NOT EXISTS ${CORVANE_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${CORVANE_GTEST_SOURCE}: install libgtest-dev")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)

# Not our code: build it without our warning flags.
get_directory_property(corvane_saved_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${CORVANE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${corvane_saved_options}")
