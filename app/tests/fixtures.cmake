# The module-loading tests load a tiny real plug-in, and the program test runs
# the program. qv_add_folder_tests includes this file.
if(TARGET app_tests)
  add_library(TestExifPlugin MODULE ${CMAKE_SOURCE_DIR}/app/tests/plugin_src/TestExifPlugin.cpp)
  qv_setup_target(TestExifPlugin)
  target_link_libraries(TestExifPlugin PRIVATE QuorvelHost)
  set_target_properties(TestExifPlugin PROPERTIES
    PREFIX "" OUTPUT_NAME "TestExif" SUFFIX ".Module"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/TestModules)
  add_dependencies(app_tests TestExifPlugin Quorvel)
  target_compile_definitions(app_tests PRIVATE
    QV_TEST_PLUGIN_PATH="$<TARGET_FILE:TestExifPlugin>")
endif()
