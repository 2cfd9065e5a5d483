# Fails when one message or command code is defined as a constant twice, or
# written as a bare FourCC("xxxx") where its constant exists.
#   cmake [-DSOURCE_DIR=<repository>] -P cmake/CheckMessageCodes.cmake
# SOURCE_DIR may be relative to the current folder; left out, it is the
# repository this script is in.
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
# A constant may also be an array of codes (kCmdFieldEntered = {FourCC(...),
# ...}); each element is a definition of its own.
#
# A code with no constant at all is named where it is used as one: a
# FourCC("xxxx") literal in a case label, as an argument of a call that sends,
# posts, broadcasts, listens for or carries a command (Send..., Post...,
# NimbMessage, AppendItem, SetCommand and the like), or as an element of a
# table of commands (a braced list in a statement that also holds a kMsg or
# kCmd constant or a localised "$$$/" text). Each is printed as file:line;
# comments are not read for these.
#
# Nothing read is no clean result: a top folder with production sources that
# is no layer of docs/layers.md is named (its codes would go unread), and a
# tree with no file, or files with no definition of a code, fails.

include("${CMAKE_CURRENT_LIST_DIR}/SourceTree.cmake")
qv_resolve_source_dir()

# Lowest folder first, so the definition named as the first is the one that stays.
set(folders nimb foundation formats shell assets editor gallery thesaurus plugin modules app)
qv_count_stray_folders("${folders}" stray)
set(files)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.cpp"
       "${SOURCE_DIR}/${folder}/*.h")
  list(SORT found)
  list(APPEND files ${found})
endforeach()
list(FILTER files EXCLUDE REGEX "(^|/)(tests|fuzz)/")
list(LENGTH files file_count)
string(REPLACE ";" " " shown "${folders}")
qv_require_read(${file_count} "no .cpp or .h file in the program's folders (${shown})")

set(space "[ \t\r\n]")
# One character of a code: itself, or written \xHH (a code that ends in a blank
# is written with \x20, so that it reads as one word).
set(char "([^\"\\\\]|\\\\x[0-9A-Fa-f][0-9A-Fa-f])")
set(code "(${char}${char}${char}${char})")
set(definition
    "constexpr${space}+[A-Za-z0-9_:]+${space}+(k(Msg|Cmd)[A-Za-z0-9_]*)${space}*=${space}*FourCC\\(\"${code}\"\\)")

set(literal "FourCC\\(\"${code}\"\\)")

# A definition of the code whose bytes in hex are KEY, named LABEL at
# ${file}:${line}: counted, or reported as a second one. A macro: it updates
# the caller's first_KEY, codes and offences.
macro(note_definition key value label)
  if(DEFINED first_${key})
    message("${file}:${line}: '${value}' ${label} is a second definition of ${first_${key}}")
    math(EXPR offences "${offences} + 1")
  else()
    set(first_${key} "${label} (${file}:${line})")
    math(EXPR codes "${codes} + 1")
  endif()
endmacro()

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
# An array of codes under one name; its literals are its elements' definitions.
# (The regular expressions hold at most nine groups: the elements are matched
# without them.)
set(element "FourCC\\(\"[^\"]+\"\\)")
set(array_definition
    "constexpr${space}+[^;={}]*[^A-Za-z0-9_](k(Msg|Cmd)[A-Za-z0-9_]*)(\\[[0-9]*\\])?${space}*=${space}*{${space}*${element}(${space}*,${space}*${element})*${space}*,?${space}*}")

# Where a literal is used as a code. Each pattern's first literal is the code.
set(in_case "(^|[^A-Za-z0-9_])case${space}+${literal}")
set(caller "[A-Za-z_]*(Send|Post|Broadcast|Message|Listen|Command|SetCode|AppendItem|AddItem|FindItem|WindowEntry)[A-Za-z_]*>?")
set(in_call
    "${caller}${space}*([A-Za-z_][A-Za-z0-9_]*${space}*)?\\(([^;{}()]|\\([^;{}()]*\\))*${literal}")
set(in_braces "[{,]${space}*${literal}${space}*[,}]")
# A statement that names commands or menu texts makes its braced list a table.
set(names_commands "(^|[^A-Za-z0-9_])k(Msg|Cmd)[A-Z0-9_]|\"\\$\\$\\$/")

# The line of an offset into a text.
function(line_at text offset out)
  string(SUBSTRING "${text}" 0 ${offset} before)
  string(REGEX MATCHALL "\n" ends "${before}")
  list(LENGTH ends count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

# The statement around an offset: from the ';' before it to the ';' after it.
function(statement_at text offset out)
  string(SUBSTRING "${text}" 0 ${offset} before)
  string(FIND "${before}" ";" from REVERSE)
  math(EXPR from "${from} + 1")
  string(SUBSTRING "${text}" ${from} -1 after)
  string(FIND "${after}" ";" to)
  string(SUBSTRING "${after}" 0 ${to} statement)
  set(${out} "${statement}" PARENT_SCOPE)
endfunction()

# Appends "hex|file:line|value|how" to the list `out` for each match of
# `pattern` in `text` (a table row only in a statement that names commands).
function(find_uses text file pattern how out)
  set(uses ${${out}})
  set(rest "${text}")
  set(base 0)
  set(searching 1)
  while(searching)
    string(REGEX MATCH "${pattern}" match "${rest}")
    if(match STREQUAL "")
      break()
    endif()
    string(FIND "${rest}" "${match}" at)
    string(FIND "${match}" "FourCC(\"" inside)
    string(REGEX MATCH "${literal}" code "${match}")
    set(value "${CMAKE_MATCH_1}")
    string(LENGTH "${code}" length)
    math(EXPR offset "${base} + ${at} + ${inside}")
    math(EXPR skip "${at} + ${inside} + ${length}")
    string(SUBSTRING "${rest}" ${skip} -1 rest)
    math(EXPR base "${base} + ${skip}")
    if(how STREQUAL "in a command table")
      statement_at("${text}" ${offset} statement)
      if(NOT statement MATCHES "${names_commands}")
        continue()
      endif()
    endif()
    line_at("${text}" ${offset} line)
    code_value("${value}" value)
    string(HEX "${value}" key)
    list(APPEND uses "${key}|${file}:${line}|${value}|${how}")
  endwhile()
  set(${out} "${uses}" PARENT_SCOPE)
endfunction()

set(codes 0)
set(offences 0)
set(literals)
set(uses)
foreach(file IN LISTS files)
  file(READ "${SOURCE_DIR}/${file}" content)

  # Arrays of codes: each element is defined as NAME[index]. Their literals are
  # then hidden (same length, same lines) from the scans that follow.
  string(REGEX MATCHALL "${array_definition}" arrays "${content}")
  foreach(array IN LISTS arrays)
    string(REGEX MATCH "${array_definition}" match "${array}")
    set(name "${CMAKE_MATCH_1}")
    string(FIND "${content}" "${array}" at)
    line_at("${content}" ${at} line)
    string(REGEX MATCHALL "${literal}" elements "${array}")
    set(index 0)
    foreach(element IN LISTS elements)
      string(REGEX MATCH "${literal}" element "${element}")
      code_value("${CMAKE_MATCH_1}" value)
      string(HEX "${value}" key)
      note_definition("${key}" "${value}" "${name}[${index}]")
      math(EXPR index "${index} + 1")
    endforeach()
    string(REPLACE "FourCC(" "Fourcc(" hidden "${array}")
    string(REPLACE "${array}" "${hidden}" content "${content}")
  endforeach()

  # Uses as a code, comments left out (line ends kept).
  string(REGEX REPLACE "//[^\n]*" "" code_text "${content}")
  find_uses("${code_text}" "${file}" "${in_case}" "in a case label" uses)
  find_uses("${code_text}" "${file}" "${in_call}" "as the code of a call" uses)
  find_uses("${code_text}" "${file}" "${in_braces}" "in a command table" uses)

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
    note_definition("${key}" "${value}" "${name}")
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

# A use of a value no constant names: the code has no name at all.
set(unnamed 0)
set(unnamed_codes)
foreach(entry IN LISTS uses)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 key)
  if(NOT DEFINED first_${key})
    list(GET parts 1 here)
    list(GET parts 2 value)
    list(GET parts 3 how)
    message("${here}: FourCC(\"${value}\") ${how} has no constant")
    math(EXPR unnamed "${unnamed} + 1")
    list(APPEND unnamed_codes "${key}")
  endif()
endforeach()
list(REMOVE_DUPLICATES unnamed_codes)
list(LENGTH unnamed_codes unnamed_count)
qv_require_read(${codes} "${file_count} file(s) without one kMsg... or kCmd... = FourCC(...)")

set(failure "")
if(offences GREATER 0)
  string(APPEND failure "${offences} message or command code(s) defined more than once or "
         "written out: keep the one in the lowest header that needs it and use it")
endif()
if(unnamed GREATER 0)
  qv_add_failure(failure "${unnamed} use(s) of ${unnamed_count} unnamed code(s): define each "
         "once, kMsg... or kCmd..., in the header of the class or folder that answers it")
endif()
qv_add_stray_failure(failure stray)
if(failure)
  message(FATAL_ERROR "${failure}")
endif()
message("${codes} message and command codes of ${file_count} files, each defined once and used "
        "by name; 0 unnamed")
