# Windows: the portable line-buffer tests, the serial contract and the Win32
# backend's own tests, which run on the COM pair named by CORVANE_TEST_PORT
# and CORVANE_TEST_PEER (scripts/corvane-wine-test links two to a
# pseudo-terminal pair under Wine).
add_executable(corvane_serial_tests
  line_buffer_test.cpp
  serial_contract_test.cpp
  com_peer_win32.cpp
  serial_port_win32_test.cpp
)
target_link_libraries(corvane_serial_tests PRIVATE corvane_serial GTest::gtest_main)
# The cases share the one COM pair, so they never run side by side.
gtest_discover_tests(corvane_serial_tests
  PROPERTIES LABELS concurrency RESOURCE_LOCK corvane_com_pair DISCOVERY_TIMEOUT 120)
