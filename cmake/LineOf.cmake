# Shared by the source checks run with cmake -P (include order, plug-in surface).

# The line number of the first line of `file` that is `text`.
function(line_of file text out)
  file(READ "${file}" content)
  # Only line numbers matter: drop the characters that list splitting treats specially.
  string(REGEX REPLACE "[][;\\\\]" "" content "${content}")
  string(REGEX REPLACE "[][;\\\\]" "" text "${text}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line STREQUAL text)
      set(${out} ${number} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "?" PARENT_SCOPE)
endfunction()
