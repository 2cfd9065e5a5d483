# The tests start the whole program with the built Ostel.Module in its
# Modules folder (or without it), and reach the plug-in only as a user does:
# the keys typed into the customer mask's fields and the editor's save key.
if(TARGET modules_ostel_tests AND TARGET Ostel)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(modules_ostel_tests PRIVATE Qt6::Test)
  add_dependencies(modules_ostel_tests Ostel)
  target_compile_definitions(modules_ostel_tests PRIVATE
    QV_OSTEL_PLUGIN_PATH="$<TARGET_FILE:Ostel>")
endif()
