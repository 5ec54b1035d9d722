# The command-line sign-in switches, run as the real program.
add_executable(signin_net_switch_tests switches_test.cpp)
target_link_libraries(signin_net_switch_tests PRIVATE signin_net_test_support GTest::gtest_main)
target_compile_definitions(signin_net_switch_tests PRIVATE
  BRENK_TEST_PROGRAM="$<TARGET_FILE:brenk_qev>")
target_link_libraries(signin_net_switch_tests PRIVATE brenk_settings)
add_dependencies(signin_net_switch_tests brenk_qev)
set_target_properties(signin_net_switch_tests PROPERTIES
  CROSSCOMPILING_EMULATOR ${_support}/with-keyring.sh)
gtest_discover_tests(signin_net_switch_tests TEST_PREFIX "signin_net." PROPERTIES TIMEOUT 120)
