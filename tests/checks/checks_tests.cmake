# Tests of the control ratios. Every tst_*.cpp in this folder is one QtTest
# executable and one CTest test, linked against the checks library; the fixture
# header checks_fixture.h is on the include path. New files join at the next
# configure.
file(GLOB QIRA_CHECK_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tst_*.cpp)
foreach(src ${QIRA_CHECK_TESTS})
  get_filename_component(name ${src} NAME_WE)
  set(target checks_${name})
  add_executable(${target} ${src} ${CMAKE_CURRENT_LIST_DIR}/checks_fixture.h)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(${target} PRIVATE qira_checks qira_data qira_exchange Qt6::Core Qt6::Sql Qt6::Test)
  # the check tool, for the tests that drive it
  add_dependencies(${target} qira1-checks)
  target_compile_definitions(${target} PRIVATE QIRA_CHECKS_TOOL="$<TARGET_FILE:qira1-checks>")
  add_test(NAME checks.${name} COMMAND ${target})
  set_tests_properties(checks.${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endforeach()
