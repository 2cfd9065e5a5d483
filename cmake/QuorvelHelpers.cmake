# Warnings and sanitizers for every target of ours.
function(qv_setup_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wsuggest-override
                                           -Wnon-virtual-dtor -Woverloaded-virtual
                                           -Wimplicit-fallthrough)
  if(QV_SANITIZE)
    # The build CI runs: every warning is an error there.
    target_compile_options(${target} PRIVATE -Werror)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# Sources of one program folder, without its tests. The filters look at paths
# inside the source tree only: a clone kept under a folder named "tests" must
# still build.
function(qv_folder_sources out folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(FILTER srcs EXCLUDE REGEX "(^|/)tests/")
  list(FILTER srcs EXCLUDE REGEX "(^|/)fuzz/")
  list(FILTER srcs EXCLUDE REGEX "^app/main\\.cpp$")
  list(TRANSFORM srcs PREPEND ${CMAKE_SOURCE_DIR}/)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# One GoogleTest binary per folder, from FOLDER/tests/*.cpp, linked against the host library.
function(qv_add_folder_tests folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" name "${folder}")
  set(target ${name}_tests)
  add_executable(${target} ${srcs})
  qv_setup_target(${target})
  target_link_libraries(${target} PRIVATE QuorvelHost QvTestSupport GTest::gtest GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Test plug-ins and other fixtures a folder builds for its tests.
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/tests/fixtures.cmake)
    include(${CMAKE_SOURCE_DIR}/${folder}/tests/fixtures.cmake)
  endif()
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QV_BUILD_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 900)
endfunction()

# Cases of a folder's test binary run once more on a virtual X display, where
# Qt's widgets take the X11 desktop's own key bindings that the offscreen
# platform leaves out. Registered only where xvfb-run is installed; the lock
# keeps two virtual displays from racing for one number.
function(qv_add_x11_test name target filter)
  find_program(QV_XVFB_RUN xvfb-run)
  if(NOT QV_XVFB_RUN)
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${QV_XVFB_RUN} -a -s "-screen 0 1400x1000x24" $<TARGET_FILE:${target}>
            --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QV_BUILD_DIR=${CMAKE_BINARY_DIR}"
    RESOURCE_LOCK xvfb
    TIMEOUT 300)
endfunction()

# A plug-in: a shared library named NAME.Module in the Modules folder beside
# the program, linked against the host library. Its symbols are hidden but for
# the entry symbols it marks with QV_MODULE_EXPORT (shell/QVModuleLoader.h),
# which are also all that cmake/QuorvelPlugin.map lets out. The plug-ins of
# that folder are listed in the global property QV_INSTALLED_PLUGINS.
function(qv_add_plugin name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/Modules)
    set_property(GLOBAL APPEND PROPERTY QV_INSTALLED_PLUGINS ${name})
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  qv_setup_target(${name})
  target_link_libraries(${name} PRIVATE QuorvelHost)
  # Headers of Qt and the standard library mark some inline and template code
  # visible whatever the preset; the version script keeps those inside too.
  set(exports ${CMAKE_SOURCE_DIR}/cmake/QuorvelPlugin.map)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${exports}")
  set_target_properties(${name} PROPERTIES
    LINK_DEPENDS ${exports}
    PREFIX "" SUFFIX ".Module"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN/..;$ORIGIN")
endfunction()

# The libFuzzer harnesses of one folder, FOLDER/fuzz/*.cpp, each an executable
# named after its file and linked with LIBRARIES (the lowest library that holds
# what it reads) and any extra SOURCES.
function(qv_add_fuzzers folder)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/fuzz/*.cpp)
  foreach(src ${srcs})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
