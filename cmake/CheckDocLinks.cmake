# Fails when README.md, a page of docs/ or a folder's README.md links a file
# that is not there.
#   cmake -DSOURCE_DIR=<repository> -P cmake/CheckDocLinks.cmake
# Every link and image of the Markdown pages, inline `[text](target)`,
# `![alt](target)`, reference definitions `[name]: target` and HTML
# `src="..."` / `href="..."`, is resolved against the page's own folder
# (a target starting with "/" against the repository). Web addresses and
# other schemes (http:, https:, mailto:) and links inside a page (#anchor)
# are not checked; an anchor after a file name is dropped before the file is
# looked for. Code blocks and `code spans` are no links. Each offence is
# printed as page:line: target.

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

file(GLOB pages RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/README.md" "${SOURCE_DIR}/docs/*.md"
     "${SOURCE_DIR}/*/README.md")
list(FILTER pages EXCLUDE REGEX "^build")
list(SORT pages)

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
endforeach()

list(LENGTH pages page_count)
if(offences GREATER 0)
  message(FATAL_ERROR "${offences} link(s) to missing files in ${page_count} page(s)")
endif()
message("${checked} links of ${page_count} pages name files that exist")
