# The search panel and selection dialog tests type real keys and click real
# widgets. qv_add_folder_tests includes this file.
if(TARGET thesaurus_tests)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(thesaurus_tests PRIVATE Qt6::Test)
endif()
