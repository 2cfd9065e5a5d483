# Fails when production code includes a folder above its own (docs/layers.md).
#   cmake -DSOURCE_DIR=<repository> -P cmake/CheckIncludeOrder.cmake
# Every `#include "folder/..."` of the .cpp and .h files of the program's
# folders is checked; tests (FOLDER/tests) and fuzz harnesses are not
# production code. Each offence is printed as file:line: include.

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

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

set(files)
foreach(folder nimb foundation formats shell assets editor gallery thesaurus plugin modules app)
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.cpp"
       "${SOURCE_DIR}/${folder}/*.h")
  list(APPEND files ${found})
endforeach()
list(FILTER files EXCLUDE REGEX "(^|/)(tests|fuzz)/")

set(offences 0)
foreach(file IN LISTS files)
  layer_of("${file}" own)
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" target "${include}")
    layer_of("${target}" used)
    if(used GREATER own)
      line_of("${SOURCE_DIR}/${file}" "${include}" number)
      message("${file}:${number}: includes \"${target}\", a folder above its own")
      math(EXPR offences "${offences} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files checked)
if(offences GREATER 0)
  message(FATAL_ERROR "${offences} include(s) against the layer order (docs/layers.md)")
endif()
message("${checked} files keep the layer order")
