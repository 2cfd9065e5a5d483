# The key tests type real keys into the widgets; they run once more under
# X11, whose text widgets bind more keys for themselves than offscreen.
# qv_add_folder_tests includes this file.
if(TARGET nimb_gui_tests)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(nimb_gui_tests PRIVATE Qt6::Test)
  qv_add_x11_test(nimb_gui_keys_x11 nimb_gui_tests "NimbCommandKeysTest.*")
endif()
