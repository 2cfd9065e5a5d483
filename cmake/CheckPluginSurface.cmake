# Fails when a plug-in includes a host header outside its allowed surface.
#   cmake -DSOURCE_DIR=<repository> -P cmake/CheckPluginSurface.cmake
# Every `#include "folder/..."` of the .cpp and .h files of modules/NAME/ is
# checked, except the plug-in's own headers, nimb/ and its tests and fuzz
# harnesses. The plug-ins on the host interface (plugin/QVPluginHost.h) may
# include only what their list names, at most `max_host_headers` different
# host headers, and never a manager's, a gallery's or the thesaurus' header:
# what those do reaches them through the interface. The others keep to the
# headers they use today until they move onto the interface. Each offence is
# printed as file:line: include.

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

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

if(offences GREATER 0)
  message(FATAL_ERROR "${offences} include(s) outside the plug-ins' surface")
endif()
message("${checked} plug-in files keep to their surface")
