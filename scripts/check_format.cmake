# The layout test: every C++ file of the layers (the folders of HACKING.md's
# layer table) and of bench/ is as clang-format lays it out with the tree's
# .clang-format, so that a change shows no layout beside its substance.
#
#   cmake -DROOT=<source root> -DCLANG_FORMAT=<program> -P scripts/check_format.cmake
#
# Names each file laid out otherwise, with clang-format's first complaint,
# and fails; silent and successful when there is none. `clang-format -i` on
# a named file mends it.
cmake_minimum_required(VERSION 3.13)
if(NOT ROOT OR NOT CLANG_FORMAT)
  message(FATAL_ERROR
    "usage: cmake -DROOT=<source root> -DCLANG_FORMAT=<program> -P check_format.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

file(STRINGS "${ROOT}/HACKING.md" guide)
set(folders bench)
set(in_layers FALSE)
foreach(line IN LISTS guide)
  if(line MATCHES "^## ")
    set(in_layers FALSE)
    if(line STREQUAL "## Layers")
      set(in_layers TRUE)
    endif()
  elseif(in_layers AND line MATCHES "^\\| *([a-z_]+)/ *\\|")
    list(APPEND folders "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(sources "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  list(APPEND sources ${found})
endforeach()
list(SORT sources)
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${sources}
                WORKING_DIRECTORY "${ROOT}" OUTPUT_QUIET ERROR_VARIABLE complaints)
# One line a file: its first complaint.
string(REGEX MATCHALL "[^\n]*: error: [^\n]*" lines "${complaints}")
set(named "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[^:]*" path "${line}")
  if(NOT path IN_LIST named)
    list(APPEND named "${path}")
    message("${line}")
  endif()
endforeach()
list(LENGTH named faults)
if(faults GREATER 0)
  message(FATAL_ERROR "files not laid out as .clang-format says: ${faults}")
endif()
