# The tests load the built Xmp.Module with the program's own loader and reach
# the module only as the host does, through QVxmpWrapper.
if(TARGET modules_xmp_tests AND TARGET Xmp)
  add_dependencies(modules_xmp_tests Xmp)
  target_compile_definitions(modules_xmp_tests PRIVATE QV_XMP_PLUGIN_PATH="$<TARGET_FILE:Xmp>")
endif()
