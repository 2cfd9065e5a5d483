# Runs guide_shots into a fresh folder and checks that every picture the user
# guide links was written as a whole PNG of a sensible size.
#   cmake -DTOOL=<guide_shots> -DOUT=<folder> -P tests/guide/CheckGuideShots.cmake

# The pictures docs/user-guide.md and README.md link, by name.
set(expected gallery editor multi-editor preview large-text descriptions macros thesaurus
             preferences exif portling tessily vigilo ostel)

file(REMOVE_RECURSE "${OUT}")
# A short wait: offscreen, a window has painted once the events are handled.
execute_process(COMMAND "${TOOL}" --out "${OUT}" --wait 50 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "guide_shots ended with ${result}")
endif()

set(faults)
foreach(name IN LISTS expected)
  set(png "${OUT}/${name}.png")
  if(NOT EXISTS "${png}")
    list(APPEND faults "${name}.png was not written")
    continue()
  endif()
  file(SIZE "${png}" size)
  if(size LESS 2000)
    list(APPEND faults "${name}.png holds only ${size} bytes")
    continue()
  endif()
  # The signature, then the IHDR chunk with the width and the height.
  file(READ "${png}" head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 32 signature)
  if(NOT signature STREQUAL "89504e470d0a1a0a0000000d49484452")
    list(APPEND faults "${name}.png does not begin as a PNG does")
    continue()
  endif()
  string(SUBSTRING "${head}" 32 8 width_hex)
  string(SUBSTRING "${head}" 40 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  # A window, scaled down to the guide's column at most.
  if(width LESS 200 OR width GREATER 900 OR height LESS 100 OR height GREATER 1400)
    list(APPEND faults "${name}.png is ${width}x${height}")
  endif()
  # A file cut short has no end chunk.
  math(EXPR tail "${size} - 12")
  file(READ "${png}" end OFFSET ${tail} HEX)
  if(NOT end STREQUAL "0000000049454e44ae426082")
    list(APPEND faults "${name}.png does not end with its IEND chunk")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH expected count)
message("${count} pictures of the guide written")
