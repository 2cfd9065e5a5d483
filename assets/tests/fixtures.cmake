# The Exif gate is shown with the real Exif plug-in (Exif.Module), loaded from
# a Modules folder by the program's own loader.
if(TARGET assets_tests AND TARGET Exif)
  add_dependencies(assets_tests Exif)
  target_compile_definitions(assets_tests PRIVATE
    QV_EXIF_PLUGIN_PATH="$<TARGET_FILE:Exif>")
endif()
# The PNG and Photoshop saves go through the real XMP plug-in (Xmp.Module).
if(TARGET assets_tests AND TARGET Xmp)
  add_dependencies(assets_tests Xmp)
  target_compile_definitions(assets_tests PRIVATE QV_XMP_PLUGIN_PATH="$<TARGET_FILE:Xmp>")
endif()
