# The gallery tests press, move and release the mouse and type into the
# folder pane's in-place editor. qv_add_folder_tests includes this file.
if(TARGET gallery_tests)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(gallery_tests PRIVATE Qt6::Test)
endif()
