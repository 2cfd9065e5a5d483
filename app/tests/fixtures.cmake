# The module-loading tests load tiny real plug-ins, built as the program's are:
# a good one, one with a call the host cannot resolve and one built for
# another interface version. The program test runs the program.
# qv_add_folder_tests includes this file.
if(TARGET app_tests)
  set(test_modules ${CMAKE_BINARY_DIR}/tests/TestModules)
  qv_add_plugin(TestExif OUTPUT_DIRECTORY ${test_modules}
    SOURCES ${CMAKE_SOURCE_DIR}/app/tests/plugin_src/TestExifPlugin.cpp)
  qv_add_plugin(TestUnresolved OUTPUT_DIRECTORY ${test_modules}
    SOURCES ${CMAKE_SOURCE_DIR}/app/tests/plugin_src/TestUnresolvedPlugin.cpp)
  qv_add_plugin(TestWrongVersion OUTPUT_DIRECTORY ${test_modules}
    SOURCES ${CMAKE_SOURCE_DIR}/app/tests/plugin_src/TestWrongVersionPlugin.cpp)
  add_dependencies(app_tests TestExif TestUnresolved TestWrongVersion Quorvel)
  target_compile_definitions(app_tests PRIVATE
    QV_TEST_PLUGIN_PATH="$<TARGET_FILE:TestExif>"
    QV_TEST_UNRESOLVED_PLUGIN_PATH="$<TARGET_FILE:TestUnresolved>"
    QV_TEST_WRONG_VERSION_PLUGIN_PATH="$<TARGET_FILE:TestWrongVersion>")
endif()

# The desk tests type real keys into the windows.
if(TARGET app_tests)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(app_tests PRIVATE Qt6::Test)
endif()

# The desk as the build installs it: the plug-ins of the Modules folder
# beside the program, and the optional ones beside that.
if(TARGET app_tests)
  get_property(installed_plugins GLOBAL PROPERTY QV_INSTALLED_PLUGINS)
  add_dependencies(app_tests ${installed_plugins} Ostel)
  target_compile_definitions(app_tests PRIVATE
    QV_BUILT_MODULES_DIR="${CMAKE_BINARY_DIR}/bin/Modules"
    QV_OSTEL_PLUGIN_PATH="$<TARGET_FILE:Ostel>")
endif()

# Qt's text widgets bind more keys for themselves under X11 (Ctrl+U deletes
# the line, Ctrl+E moves to its end) than on the offscreen platform.
if(TARGET app_tests)
  qv_add_x11_test(app_keys_x11 app_tests "DeskWindowsTest.ProgramKeys*")
endif()
