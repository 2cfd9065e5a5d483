# The tests start the whole program with the built Tessily.Module (and the
# XMP plug-in, so that saves write XMP too) in its Modules folder, and reach
# the plug-in only as a user does: through its window, menu items and the
# keys typed into the window in front.
if(TARGET modules_tessily_tests AND TARGET Tessily AND TARGET Xmp)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(modules_tessily_tests PRIVATE Qt6::Test)
  add_dependencies(modules_tessily_tests Tessily Xmp)
  target_compile_definitions(modules_tessily_tests PRIVATE
    QV_TESSILY_PLUGIN_PATH="$<TARGET_FILE:Tessily>" QV_XMP_PLUGIN_PATH="$<TARGET_FILE:Xmp>")
endif()
# The table of save roads installs the Portling and Exif plug-ins beside Tessily.
if(TARGET modules_tessily_tests AND TARGET Portling AND TARGET Exif)
  add_dependencies(modules_tessily_tests Portling Exif)
  target_compile_definitions(modules_tessily_tests PRIVATE
    QV_PORTLING_PLUGIN_PATH="$<TARGET_FILE:Portling>" QV_EXIF_PLUGIN_PATH="$<TARGET_FILE:Exif>")
endif()
# The driver of scripts/roads-check.sh, built with the tests but not one of
# them: it runs the save roads over third-party pictures the script fetches.
if(TARGET modules_tessily_tests AND TARGET Portling AND TARGET Exif AND NOT TARGET RoadsCheck)
  add_executable(RoadsCheck ${CMAKE_SOURCE_DIR}/modules/tessily/tests/roads/RoadsCheck.cpp)
  qv_setup_target(RoadsCheck)
  target_link_libraries(RoadsCheck PRIVATE QuorvelHost QvTestSupport GTest::gtest GTest::gtest_main
                                           Qt6::Test)
  set_target_properties(RoadsCheck PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(RoadsCheck Tessily Xmp Portling Exif)
  target_compile_definitions(RoadsCheck PRIVATE
    QV_TESSILY_PLUGIN_PATH="$<TARGET_FILE:Tessily>" QV_XMP_PLUGIN_PATH="$<TARGET_FILE:Xmp>"
    QV_PORTLING_PLUGIN_PATH="$<TARGET_FILE:Portling>" QV_EXIF_PLUGIN_PATH="$<TARGET_FILE:Exif>")
endif()
