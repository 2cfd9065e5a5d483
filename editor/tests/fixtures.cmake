# The editor tests click and type into real widgets (date fields, the save
# button). qv_add_folder_tests includes this file.
if(TARGET editor_tests)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(editor_tests PRIVATE Qt6::Test)
endif()
