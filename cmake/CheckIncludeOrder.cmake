# Fails when production code includes a folder above its own (docs/layers.md).
#   cmake [-DSOURCE_DIR=<repository>] -P cmake/CheckIncludeOrder.cmake
# SOURCE_DIR may be relative to the current folder; left out, it is the
# repository this script is in. Every `#include "folder/..."` of the .cpp and
# .h files of the program's folders is checked, and `<folder/...>` too (the
# repository is on every target's include path); a path from the file's own
# folder ("../folder/...") counts as the folder it reaches. Tests
# (FOLDER/tests) and fuzz harnesses are not production code. Each offence is
# printed as file:line: include. A top folder with production sources that is
# no layer is an offence too (its includes would go unread), and a tree with no
# file, or files with no include of a folder, fails: nothing was checked.

include("${CMAKE_CURRENT_LIST_DIR}/SourceTree.cmake")
qv_resolve_source_dir()

# Lowest first. nimb/gui and shell share a level in the order but shell
# stands on nimb/gui, never the other way round; tests/ is never production code.
set(layers nimb foundation formats nimb/gui shell assets editor gallery thesaurus plugin modules app)

# The layer of a path relative to the repository; -1 when it is not one of ours.
function(layer_of path out)
  set(index -1)
  if(path MATCHES "^nimb/gui/")
    list(FIND layers "nimb/gui" index)
  elseif(path MATCHES "^tests/")
    set(index 1000)
  elseif(path MATCHES "^([A-Za-z0-9_]+)/")
    list(FIND layers "${CMAKE_MATCH_1}" index)
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/LineOf.cmake")

set(folders nimb foundation formats shell assets editor gallery thesaurus plugin modules app)
qv_count_stray_folders("${folders}" stray)

set(files)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.cpp"
       "${SOURCE_DIR}/${folder}/*.h")
  list(APPEND files ${found})
endforeach()
list(FILTER files EXCLUDE REGEX "(^|/)(tests|fuzz)/")
list(LENGTH files checked)
string(REPLACE ";" " " shown "${folders}")
qv_require_read(${checked} "no .cpp or .h file in the program's folders (${shown})")

set(offences 0)
set(includes_read 0)
foreach(file IN LISTS files)
  layer_of("${file}" own)
  get_filename_component(here "${file}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+/")
  foreach(include IN LISTS includes)
    # As written, with its quotes or angle brackets, and the path inside them.
    string(REGEX REPLACE "^[^\"<]*([\"<][^\">]+[\">]).*$" "\\1" written "${include}")
    string(REGEX REPLACE "^.(.*).$" "\\1" target "${written}")
    if(target MATCHES "^\\.\\.?/")
      get_filename_component(target "${SOURCE_DIR}/${here}/${target}" ABSOLUTE)
      file(RELATIVE_PATH target "${SOURCE_DIR}" "${target}")
    endif()
    layer_of("${target}" used)
    math(EXPR includes_read "${includes_read} + 1")
    if(used GREATER own)
      line_of("${SOURCE_DIR}/${file}" "${include}" number)
      message("${file}:${number}: includes ${written}, a folder above its own")
      math(EXPR offences "${offences} + 1")
    endif()
  endforeach()
endforeach()

qv_require_read(${includes_read} "${checked} file(s) without one #include \"folder/...\"")
set(failure "")
if(offences GREATER 0)
  string(APPEND failure "${offences} include(s) against the layer order (docs/layers.md)")
endif()
qv_add_stray_failure(failure stray)
if(failure)
  message(FATAL_ERROR "${failure}")
endif()
message("${checked} files keep the layer order in ${includes_read} includes of a folder")
