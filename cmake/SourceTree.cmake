# Shared by the source checks run with cmake -P (include order, message codes,
# doc links): the tree they read. A check that read nothing has checked
# nothing, and must say so with a failure, never with a clean result.

get_filename_component(qv_repository "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# Top folders that hold C++ sources but no program code: the tests' support and
# data, the benchmarks, and the checks' own fixture trees.
set(qv_not_program_folders tests bench cmake)

# SOURCE_DIR made absolute. Left out, it is the repository this file belongs to.
# A relative one is taken from the folder cmake -P runs in (CMake sets the
# current source folder to it in script mode), as the shell that typed it meant.
# An empty value is refused, as is a path that is no folder: both most often
# come from a variable that was never set, and would read nothing.
function(qv_resolve_source_dir)
  # cmake hands what follows -P <script> to the script unread: a -DSOURCE_DIR
  # there would leave the default in force and check another tree.
  set(after_script FALSE)
  math(EXPR last "${CMAKE_ARGC} - 1")
  foreach(index RANGE 1 ${last})
    if(after_script AND CMAKE_ARGV${index} MATCHES "^-D")
      message(FATAL_ERROR "\"${CMAKE_ARGV${index}}\" after -P is not read: "
                          "give it before -P <script>")
    endif()
    if(CMAKE_ARGV${index} STREQUAL "-P")
      set(after_script TRUE)
    endif()
  endforeach()
  if(NOT DEFINED SOURCE_DIR)
    set(dir "${qv_repository}")
  elseif(SOURCE_DIR STREQUAL "")
    message(FATAL_ERROR "SOURCE_DIR is empty: give the folder to check "
                        "(-DSOURCE_DIR=<folder>), or leave it out to check ${qv_repository}")
  else()
    get_filename_component(dir "${SOURCE_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  if(NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR "SOURCE_DIR \"${SOURCE_DIR}\" (${dir}) is no folder")
  endif()
  set(SOURCE_DIR "${dir}" PARENT_SCOPE)
endfunction()

# Prints each top folder of SOURCE_DIR that holds production sources (.cpp, .h
# outside tests/ and fuzz/) but is none of `folders`, and sets `out` to their
# number. Such a folder was renamed or added without a place in the layer order
# (docs/layers.md): the checks, which read the folders they know, would pass
# over its sources without a word. Hidden folders and build trees (a folder
# named build or build-..., or one that holds a CMakeCache.txt) are no sources.
function(qv_count_stray_folders folders out)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
  list(SORT entries)
  set(count 0)
  foreach(entry IN LISTS entries)
    list(FIND folders "${entry}" known)
    list(FIND qv_not_program_folders "${entry}" other)
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${entry}" OR known GREATER -1 OR other GREATER -1
       OR entry MATCHES "^(\\.|build$|build-)" OR EXISTS "${SOURCE_DIR}/${entry}/CMakeCache.txt")
      continue()
    endif()
    file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${entry}/*.cpp"
         "${SOURCE_DIR}/${entry}/*.h")
    list(FILTER sources EXCLUDE REGEX "(^|/)(tests|fuzz)/")
    list(LENGTH sources found)
    if(found GREATER 0)
      message("${entry}/: ${found} source file(s) in a folder that is no layer of "
              "docs/layers.md: no check reads them")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  set(${out} ${count} PARENT_SCOPE)
endfunction()

# Fails when `count` is 0: `what` names what the check looked for and found none of.
function(qv_require_read count what)
  if(count EQUAL 0)
    message("${SOURCE_DIR}: ${what}")
    message(FATAL_ERROR "nothing was checked")
  endif()
endfunction()

# Adds a line to the failure message in `var` (a variable of the caller).
macro(qv_add_failure var)
  if(${var})
    string(APPEND ${var} "\n")
  endif()
  string(APPEND ${var} ${ARGN})
endmacro()

# The failure line for `count` folders that qv_count_stray_folders found.
macro(qv_add_stray_failure var count)
  if(${count} GREATER 0)
    qv_add_failure(${var} "${${count}} folder(s) with sources outside the layer order: give each "
                   "its layer here and in docs/layers.md")
  endif()
endmacro()
