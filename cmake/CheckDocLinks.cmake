# Fails when a Markdown page of the repository links a file that is not there.
#   cmake [-DSOURCE_DIR=<repository>] -P cmake/CheckDocLinks.cmake
# SOURCE_DIR may be relative to the current folder; left out, it is the
# repository this script is in. The pages are the .md files of its top folder
# and of the folders just below it (README.md, docs/, each folder's README.md),
# so a page of a renamed folder is still read; build trees and hidden folders
# are not. Every link and image of the pages, inline `[text](target)`,
# `![alt](target)`, reference definitions `[name]: target` and HTML
# `src="..."` / `href="..."`, is resolved against the page's own folder
# (a target starting with "/" against the repository). Web addresses and
# other schemes (http:, https:, mailto:) and links inside a page (#anchor)
# are not checked; an anchor after a file name is dropped before the file is
# looked for. Code blocks and `code spans` are no links. Each offence is
# printed as page:line: target. A code block never closed hides every link
# after it, so it is an offence too (page:line of its opening), and a tree
# with no page, or pages with no link, fails: nothing was checked.

include("${CMAKE_CURRENT_LIST_DIR}/SourceTree.cmake")
qv_resolve_source_dir()

file(GLOB pages RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.md" "${SOURCE_DIR}/*/*.md")
list(FILTER pages EXCLUDE REGEX "^(\\.|build/|build-[^/]*/)")
foreach(page IN LISTS pages)
  get_filename_component(top "${page}" DIRECTORY)
  if(top AND EXISTS "${SOURCE_DIR}/${top}/CMakeCache.txt")
    list(REMOVE_ITEM pages "${page}")
  endif()
endforeach()
list(SORT pages)
list(LENGTH pages page_count)
qv_require_read(${page_count} "no .md page in the top folder or a folder below it")

# The link targets of one line, brackets already spelled <LB> and <RB>.
function(targets_of line out)
  set(found)
  # [text](target) and ![alt](target); the target ends at a blank (a title
  # follows) or at the closing parenthesis.
  string(REGEX MATCHALL "<RB>\\([^) \t]+" inline "${line}")
  foreach(match IN LISTS inline)
    string(REGEX REPLACE "^<RB>\\(" "" target "${match}")
    list(APPEND found "${target}")
  endforeach()
  # [name]: target
  if(line MATCHES "^[ ]*<LB>[^<]+<RB>:[ \t]+([^ \t]+)")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
  string(REGEX MATCHALL "(src|href)=\"[^\"]+\"" html "${line}")
  foreach(match IN LISTS html)
    string(REGEX REPLACE "^(src|href)=\"([^\"]+)\"$" "\\2" target "${match}")
    list(APPEND found "${target}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(offences 0)
set(unclosed 0)
set(checked 0)
foreach(page IN LISTS pages)
  get_filename_component(folder "${SOURCE_DIR}/${page}" DIRECTORY)
  file(READ "${SOURCE_DIR}/${page}" content)
  # List splitting treats brackets, semicolons and backslashes specially.
  string(REPLACE "\\" "<BS>" content "${content}")
  string(REPLACE ";" "<SC>" content "${content}")
  string(REPLACE "[" "<LB>" content "${content}")
  string(REPLACE "]" "<RB>" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  set(in_code FALSE)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ ]*(```|~~~)")
      if(in_code)
        set(in_code FALSE)
      else()
        set(in_code TRUE)
        set(opened ${number})
      endif()
      continue()
    endif()
    if(in_code)
      continue()
    endif()
    string(REGEX REPLACE "`[^`]*`" "" line "${line}")
    targets_of("${line}" targets)
    foreach(target IN LISTS targets)
      string(REGEX REPLACE "^<(.*)>$" "\\1" target "${target}")
      if(target MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:" OR target MATCHES "^#")
        continue()
      endif()
      string(REGEX REPLACE "[#?].*$" "" path "${target}")
      string(REPLACE "%20" " " path "${path}")
      if(path MATCHES "^/")
        set(full "${SOURCE_DIR}${path}")
      else()
        set(full "${folder}/${path}")
      endif()
      math(EXPR checked "${checked} + 1")
      if(NOT EXISTS "${full}")
        string(REPLACE "<LB>" "[" shown "${target}")
        string(REPLACE "<RB>" "]" shown "${shown}")
        message("${page}:${number}: links \"${shown}\", which names no file")
        math(EXPR offences "${offences} + 1")
      endif()
    endforeach()
  endforeach()
  if(in_code)
    message("${page}:${opened}: a code block opened here is never closed: no link after it is read")
    math(EXPR unclosed "${unclosed} + 1")
  endif()
endforeach()

set(failure "")
if(offences GREATER 0)
  string(APPEND failure "${offences} link(s) to missing files in ${page_count} page(s)")
endif()
if(unclosed GREATER 0)
  qv_add_failure(failure "${unclosed} code block(s) never closed")
endif()
if(failure)
  message(FATAL_ERROR "${failure}")
endif()
qv_require_read(${checked} "${page_count} page(s) without one link to a file")
message("${checked} links of ${page_count} pages name files that exist")
