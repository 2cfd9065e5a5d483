# Fails when one message or command code is defined as a constant twice, or
# written as a bare FourCC("xxxx") where its constant exists.
#   cmake -DSOURCE_DIR=<repository> -P cmake/CheckMessageCodes.cmake
# Each code has one definition, in the lowest header that needs it
# (docs/layers.md); everyone else uses that constant, so a typo in a copy
# cannot turn into a command nobody answers.
#
# Read: the .cpp and .h files of the program's folders (not tests, not fuzz
# harnesses), and in them every constant of the form
#   constexpr <type> kMsg... = FourCC("xxxx")   or   kCmd...
# Message and command codes are named kMsg (notices, queries, broadcasts)
# and kCmd (commands of menus, buttons and keys). Other four-character values
# are kinds of their own and are not read: module and resource codes, file
# and type codes, column and view identifiers, stored preference values
# (constants of other names). They may share a value with a message code.
# Each second definition is printed as file:line, naming the first one; each
# bare literal of a defined code as file:line, naming the constant to use.

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

# Lowest folder first, so the definition named as the first is the one that stays.
set(files)
foreach(folder nimb foundation formats shell assets editor gallery thesaurus plugin modules app)
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.cpp"
       "${SOURCE_DIR}/${folder}/*.h")
  list(SORT found)
  list(APPEND files ${found})
endforeach()
list(FILTER files EXCLUDE REGEX "(^|/)(tests|fuzz)/")

set(space "[ \t\r\n]")
# One character of a code: itself, or written \xHH (a code that ends in a blank
# is written with \x20, so that it reads as one word).
set(char "([^\"\\\\]|\\\\x[0-9A-Fa-f][0-9A-Fa-f])")
set(code "(${char}${char}${char}${char})")
set(definition
    "constexpr${space}+[A-Za-z0-9_:]+${space}+(k(Msg|Cmd)[A-Za-z0-9_]*)${space}*=${space}*FourCC\\(\"${code}\"\\)")

set(literal "FourCC\\(\"${code}\"\\)")

# The code's own characters: each \xHH becomes the character it stands for.
function(code_value text out)
  while(text MATCHES "\\\\x([0-9A-Fa-f][0-9A-Fa-f])")
    math(EXPR number "0x${CMAKE_MATCH_1}")
    string(ASCII ${number} character)
    string(REPLACE "\\x${CMAKE_MATCH_1}" "${character}" text "${text}")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
# What stands before the literal of a constant's definition (any kind).
set(defined_as "constexpr${space}+[A-Za-z0-9_:]+${space}+[A-Za-z0-9_]+${space}*=${space}*$")

set(codes 0)
set(offences 0)
set(literals)
foreach(file IN LISTS files)
  file(READ "${SOURCE_DIR}/${file}" content)

  # Bare literals: each one's value, file and line, unless it defines a constant.
  string(REGEX MATCHALL "${literal}" found "${content}")
  set(rest "${content}")
  set(line 1)
  foreach(match IN LISTS found)
    string(FIND "${rest}" "${match}" at)
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(REGEX MATCHALL "\n" ends "${before}")
    list(LENGTH ends count)
    math(EXPR line "${line} + ${count}")
    string(LENGTH "${match}" length)
    math(EXPR next "${at} + ${length}")
    string(SUBSTRING "${rest}" ${next} -1 rest)
    # Only the tail before it can hold the definition's start.
    string(LENGTH "${before}" length)
    if(length GREATER 160)
      math(EXPR from "${length} - 160")
      string(SUBSTRING "${before}" ${from} -1 before)
    endif()
    if(NOT before MATCHES "${defined_as}")
      string(REGEX MATCH "${literal}" value "${match}")
      code_value("${CMAKE_MATCH_1}" value)
      string(HEX "${value}" key)
      list(APPEND literals "${key}|${file}:${line}|${value}")
    endif()
  endforeach()
  string(REGEX MATCHALL "${definition}" matches "${content}")
  set(rest "${content}")
  set(line 1)
  foreach(match IN LISTS matches)
    # The line of this match: count the line ends before it, from the last one.
    string(FIND "${rest}" "${match}" at)
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(REGEX MATCHALL "\n" ends "${before}")
    list(LENGTH ends count)
    math(EXPR line "${line} + ${count}")
    string(LENGTH "${match}" length)
    math(EXPR next "${at} + ${length}")
    string(SUBSTRING "${rest}" ${next} -1 rest)
    string(REGEX MATCHALL "\n" ends "${match}")
    list(LENGTH ends inside)

    string(REGEX MATCH "${definition}" match "${match}")
    set(name "${CMAKE_MATCH_1}")
    code_value("${CMAKE_MATCH_3}" value)
    # Values may hold any character: keyed by their bytes in hex.
    string(HEX "${value}" key)
    set(here "${file}:${line}: '${value}' ${name}")
    if(DEFINED first_${key})
      message("${here} is a second definition of ${first_${key}}")
      math(EXPR offences "${offences} + 1")
    else()
      set(first_${key} "${name} (${file}:${line})")
      math(EXPR codes "${codes} + 1")
    endif()
    math(EXPR line "${line} + ${inside}")
  endforeach()
endforeach()

foreach(entry IN LISTS literals)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 key)
  if(DEFINED first_${key})
    list(GET parts 1 here)
    list(GET parts 2 value)
    message("${here}: FourCC(\"${value}\") is the code of ${first_${key}}: use the constant")
    math(EXPR offences "${offences} + 1")
  endif()
endforeach()

if(offences GREATER 0)
  message(FATAL_ERROR "${offences} message or command code(s) defined more than once or "
                      "written out: keep the one in the lowest header that needs it and use it")
endif()
message("${codes} message and command codes, each defined once and used by name")
