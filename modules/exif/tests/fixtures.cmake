# The tests build the plug-in's sources (and its object resources) into their
# own binary, so they reach its classes directly; loading the built
# Exif.Module with the real loader is shown by the assets tests.
if(TARGET modules_exif_tests)
  get_property(exif_sources GLOBAL PROPERTY QV_EXIF_PLUGIN_SOURCES)
  target_sources(modules_exif_tests PRIVATE ${exif_sources})
endif()
