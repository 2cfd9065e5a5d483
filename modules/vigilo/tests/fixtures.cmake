# The tests build the plug-in's sources (and its resources) into their own
# binary, so they reach its classes directly. The plug-in as the program
# loads it, from a Modules folder by the program's own loader, is tested in
# a binary of its own: its classes must not meet the copies built into this
# one.
if(TARGET modules_vigilo_tests)
  get_property(vigilo_sources GLOBAL PROPERTY QV_VIGILO_PLUGIN_SOURCES)
  target_sources(modules_vigilo_tests PRIVATE ${vigilo_sources})
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(modules_vigilo_tests PRIVATE Qt6::Test)
  # Saves write XMP only with the XMP plug-in, which the tests load.
  add_dependencies(modules_vigilo_tests Xmp)
  target_compile_definitions(modules_vigilo_tests PRIVATE QV_XMP_PLUGIN_PATH="$<TARGET_FILE:Xmp>")

  add_executable(modules_vigilo_plugin_tests
    ${CMAKE_SOURCE_DIR}/modules/vigilo/tests/plugin/VigiloPluginTest.cpp)
  qv_setup_target(modules_vigilo_plugin_tests)
  target_link_libraries(modules_vigilo_plugin_tests PRIVATE
    QuorvelHost QvTestSupport GTest::gtest GTest::gtest_main Qt6::Test)
  set_target_properties(modules_vigilo_plugin_tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(modules_vigilo_plugin_tests Vigilo)
  target_compile_definitions(modules_vigilo_plugin_tests PRIVATE
    QV_VIGILO_PLUGIN_PATH="$<TARGET_FILE:Vigilo>")
  add_test(NAME modules_vigilo_plugin_tests COMMAND modules_vigilo_plugin_tests)
  set_tests_properties(modules_vigilo_plugin_tests PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QV_BUILD_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 900)
endif()
