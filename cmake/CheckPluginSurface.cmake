# Fails when a plug-in includes a host header outside its allowed surface,
# or when the host interface reaches a header outside its allowed reach.
#   cmake [-DSOURCE_DIR=<repository>] -DCXX=<C++ compiler> [-DINCLUDES=<dir>|<dir>...]
#         -P cmake/CheckPluginSurface.cmake
# Every `#include "folder/..."` of the .cpp and .h files of modules/NAME/ is
# checked, except the plug-in's own headers, nimb/ and its tests and fuzz
# harnesses. The plug-ins on the host interface (plugin/QVPluginHost.h) may
# include only what their list names, at most `max_host_headers` different
# host headers, and never a manager's, a gallery's or the thesaurus' header:
# what those do reaches them through the interface. The others keep to the
# headers they use today until they move onto the interface. Each offence is
# printed as file:line: include.
#
# The interface itself is read by the compiler: its dependency list (-MM,
# with INCLUDES, the toolkit's folders separated by "|", as system folders)
# names every header of the tree that plugin/QVPluginHost.h reaches, however
# deep, and each must be on `interface_reach`; an offence names the road it
# was first reached by (-H). A plug-in that includes only the interface thus
# cannot come by a window, control or manager class through it.
#
# SOURCE_DIR is read as the other source checks read it (SourceTree.cmake): a
# relative one from the working folder, left out the repository, an empty one
# refused. A run that reads no plug-in file, or finds no interface to read,
# fails: a wrong folder is no pass.

include("${CMAKE_CURRENT_LIST_DIR}/SourceTree.cmake")
qv_resolve_source_dir()

# `path` (absolute, or relative to SOURCE_DIR) as a path inside the tree, or
# empty when it lies outside (the toolkit's and the system's headers).
function(tree_path path out)
  get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${SOURCE_DIR}")
  string(FIND "${path}" "${SOURCE_DIR}/" at)
  if(at EQUAL 0)
    string(REPLACE "${SOURCE_DIR}/" "" path "${path}")
  else()
    set(path "")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

set(max_host_headers 8)
# Allowed includes: a folder ends with "/", anything else is one header.
set(interface_surface plugin/ shell/QVModuleLoader.h foundation/)
set(on_interface portling tessily vigilo)
set(allowed_portling ${interface_surface} editor/QVDate.h)
set(allowed_tessily ${interface_surface})
set(allowed_vigilo ${interface_surface})
# Not yet on the interface: the entry and editor classes they subclass and
# what they use besides, no more.
set(allowed_exif
    assets/QVAsset.h assets/QVAssetInfoProvider.h assets/QVAssetMgr.h editor/QVClipboard.h
    editor/QVDate.h editor/QVEditor.h editor/QVEditorMgr.h editor/QVEntry.h
    editor/QVHashTextField.h editor/QVPopup.h editor/QVSubEditor.h formats/QVExifInfo.h
    formats/QVTiffEntry.h gallery/QVGalleryWin.h shell/QVAppGlobals.h shell/QVModuleLoader.h)
set(allowed_ostel
    editor/QVDate.h editor/QVDateView.h editor/QVEditor.h editor/QVEditorMgr.h editor/QVEntry.h
    editor/QVEntryControl.h editor/QVHashTextField.h plugin/QVPluginModule.h shell/QVAppGlobals.h
    shell/QVModuleLoader.h)
set(allowed_xmp
    assets/QVxmpWrapper.h formats/QVAnpaInfo.h foundation/QVTextEncoding.h
    shell/QVModuleLoader.h shell/QVSaveOptionsPrefs2.h)
# Never on the interface's plug-ins, whatever a list says.
# A folder's codes header (gallery/QVGalleryCodes.h) is not the class it names.
set(forbidden "^(editor/QVEditorMgr|assets/QVAssetMgr|editor/QVClipboardMgr|gallery/QVGallery|thesaurus/QVThesaurus2)")
set(codes_header "Codes\\.h$")
# What plugin/QVPluginHost.h may reach: the objects it hands out, the value
# types of its operations and the codes headers (any *Codes.h); no window,
# control or manager class, and nothing of the widget library nimb/gui/.
set(interface_reach
    assets/QVAsset.h assets/QVAssetHandler.h assets/QVGeometry.h assets/QVSaveOutcome.h
    assets/QVWorkflowButton.h editor/QVEntryValue.h editor/QVFindRequest.h
    editor/QVHiddenEditorRun.h formats/ foundation/ nimb/ plugin/)
set(outside_reach "^nimb/gui/")
set(interface_header plugin/QVPluginHost.h)

include("${CMAKE_CURRENT_LIST_DIR}/LineOf.cmake")

function(is_allowed target allowed out)
  foreach(entry IN LISTS allowed)
    if(entry MATCHES "/$")
      string(LENGTH "${entry}" length)
      string(SUBSTRING "${target}" 0 ${length} head)
      if(head STREQUAL entry)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    elseif(target STREQUAL entry)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

file(GLOB plugins LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}/modules" "${SOURCE_DIR}/modules/*")
set(offences 0)
set(checked 0)
foreach(plugin IN LISTS plugins)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/modules/${plugin}")
    continue()
  endif()
  if(NOT DEFINED allowed_${plugin})
    message("modules/${plugin}: a plug-in without an allowed list in cmake/CheckPluginSurface.cmake")
    math(EXPR offences "${offences} + 1")
    continue()
  endif()
  list(FIND on_interface "${plugin}" interface_index)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/modules/${plugin}/*.cpp"
       "${SOURCE_DIR}/modules/${plugin}/*.h")
  list(FILTER files EXCLUDE REGEX "(^|/)(tests|fuzz)/")
  list(SORT files)
  set(used)
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" target "${include}")
      if(target MATCHES "^nimb/" OR target MATCHES "^modules/${plugin}/")
        continue()
      endif()
      list(APPEND used "${target}")
      is_allowed("${target}" "${allowed_${plugin}}" ok)
      if(interface_index GREATER -1 AND target MATCHES "${forbidden}" AND NOT target MATCHES "${codes_header}")
        set(ok FALSE)
      endif()
      if(NOT ok)
        line_of("${SOURCE_DIR}/${file}" "${include}" number)
        message("${file}:${number}: includes \"${target}\", outside the plug-in's surface")
        math(EXPR offences "${offences} + 1")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES used)
  list(LENGTH used count)
  if(interface_index GREATER -1 AND count GREATER max_host_headers)
    list(JOIN used ", " names)
    message("modules/${plugin}: ${count} host headers, more than ${max_host_headers}: ${names}")
    math(EXPR offences "${offences} + 1")
  endif()
endforeach()

if(checked EQUAL 0)
  # Said in full before the error, which CMake would wrap.
  message("${SOURCE_DIR}: no plug-in file read, nothing was checked "
          "(SOURCE_DIR names the repository)")
  message(FATAL_ERROR "no plug-in file read")
endif()

# ---- what the interface reaches, by the compiler's dependency list ----
set(reach_offences 0)
set(reached_count 0)
if(NOT EXISTS "${SOURCE_DIR}/${interface_header}")
  message("${interface_header}: missing, so what it reaches cannot be read")
  math(EXPR reach_offences "${reach_offences} + 1")
elseif(NOT CXX)
  message("${interface_header}: no compiler given (-DCXX=...), so what it reaches cannot be read")
  math(EXPR reach_offences "${reach_offences} + 1")
else()
  set(system_includes)
  string(REPLACE "|" ";" include_dirs "${INCLUDES}")
  foreach(dir IN LISTS include_dirs)
    # A folder that holds an interface header is a tree of ours (the host
    # library's own include folder): as a system folder it would hide every
    # header of the tree from the list.
    if(dir AND NOT EXISTS "${dir}/${interface_header}")
      list(APPEND system_includes -isystem "${dir}")
    endif()
  endforeach()
  execute_process(
    COMMAND "${CXX}" -std=c++20 -x c++ -MM -H "-I${SOURCE_DIR}" ${system_includes}
            "${SOURCE_DIR}/${interface_header}"
    RESULT_VARIABLE result OUTPUT_VARIABLE depends ERROR_VARIABLE tree)
  if(NOT result EQUAL 0)
    message("${interface_header}: the compiler could not list what it reaches:\n${tree}")
    math(EXPR reach_offences "${reach_offences} + 1")
  else()
    # The -H tree: one line per header first reached, its depth in dots;
    # it gives the road to each one.
    string(REPLACE "\n" ";" tree_lines "${tree}")
    set(road)
    foreach(line IN LISTS tree_lines)
      if(NOT line MATCHES "^(\\.+) (.+)$")
        continue()
      endif()
      string(LENGTH "${CMAKE_MATCH_1}" depth)
      # The toolkit's headers never lead back into the tree.
      tree_path("${CMAKE_MATCH_2}" path)
      if(NOT path)
        continue()
      endif()
      math(EXPR keep "${depth} - 1")
      list(LENGTH road length)
      while(length GREATER keep)
        list(POP_BACK road)
        list(LENGTH road length)
      endwhile()
      list(APPEND road "${path}")
      list(JOIN road " -> " joined)
      string(MAKE_C_IDENTIFIER "${path}" key)
      set(road_of_${key} "${joined}")
    endforeach()
    # The dependency list: the target, then every file, escaped line ends.
    string(REGEX REPLACE "\\\\\n" " " depends "${depends}")
    string(REGEX REPLACE "^[^:]*:" "" depends "${depends}")
    string(REGEX REPLACE "[ \t\n]+" ";" depends "${depends}")
    foreach(file IN LISTS depends)
      if(NOT file)
        continue()
      endif()
      tree_path("${file}" file)
      if(NOT file OR file STREQUAL interface_header)
        continue()
      endif()
      math(EXPR reached_count "${reached_count} + 1")
      is_allowed("${file}" "${interface_reach}" ok)
      if(file MATCHES "${codes_header}")
        set(ok TRUE)
      endif()
      if(file MATCHES "${outside_reach}")
        set(ok FALSE)
      endif()
      if(NOT ok)
        string(MAKE_C_IDENTIFIER "${file}" key)
        set(road "${road_of_${key}}")
        if(NOT road)
          set(road "${file}")
        endif()
        message("${interface_header} reaches \"${file}\", outside the interface's reach "
                "(${interface_header} -> ${road})")
        math(EXPR reach_offences "${reach_offences} + 1")
      endif()
    endforeach()
  endif()
endif()

if(offences GREATER 0 OR reach_offences GREATER 0)
  message("${offences} include(s) outside the plug-ins' surface, "
          "${reach_offences} header(s) outside the interface's reach")
  message(FATAL_ERROR "the plug-ins' surface is not kept")
endif()
message("${checked} plug-in files keep to their surface; the interface reaches "
        "${reached_count} host headers, each on its list")
