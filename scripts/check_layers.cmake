# The layer test: every quoted #include names a header by its folder from the
# source root, and that folder is the including file's own or one below it
# in the layer table of HACKING.md (its rows are the layers, bottom first).
# Every library sees the whole source root, so without this test an upward
# include would compile; the linker catches some, this catches them all.
#
#   cmake -DROOT=<source root> -P scripts/check_layers.cmake
#
# Prints one line a wrong include and fails; silent and successful when
# there is none.
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source root> -P check_layers.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# The layer table: the rows under "## Layers" whose first cell is a folder.
file(STRINGS "${ROOT}/HACKING.md" guide)
set(layers "")
set(in_layers FALSE)
foreach(line IN LISTS guide)
  if(line MATCHES "^## ")
    if(line STREQUAL "## Layers")
      set(in_layers TRUE)
    else()
      set(in_layers FALSE)
    endif()
  elseif(in_layers AND line MATCHES "^\\| *([a-z_]+)/ *\\|")
    list(APPEND layers "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT layers)
  message(FATAL_ERROR "${ROOT}/HACKING.md: no layer table under \"## Layers\"")
endif()

set(faults "")
set(rank 0)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${ROOT}/${source}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
        continue()
      endif()
      set(header "${CMAKE_MATCH_1}")
      set(where "${source}:${number}: includes \"${header}\"")
      string(FIND "${header}" ".." parent)
      if(NOT parent EQUAL -1 OR NOT header MATCHES "^([a-z_]+)/")
        list(APPEND faults "${where}: name a header by its folder from the source root")
        continue()
      endif()
      set(folder "${CMAKE_MATCH_1}")
      list(FIND layers "${folder}" folder_rank)
      if(folder_rank EQUAL -1)
        list(APPEND faults "${where}: ${folder}/ is not in the layer table")
      elseif(folder_rank GREATER rank)
        list(APPEND faults "${where}: ${folder}/ is a layer above ${layer}/")
      endif()
    endforeach()
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

if(faults)
  foreach(fault IN LISTS faults)
    message("${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "includes against the layers of HACKING.md: ${count}")
endif()
