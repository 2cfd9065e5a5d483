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
