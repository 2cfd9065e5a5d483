# The Exif gate is shown with the real test plug-in that registers the Exif
# module (built with the app tests).
if(TARGET assets_tests AND TARGET TestExifPlugin)
  add_dependencies(assets_tests TestExifPlugin)
  target_compile_definitions(assets_tests PRIVATE
    QV_TEST_PLUGIN_PATH="$<TARGET_FILE:TestExifPlugin>")
endif()
