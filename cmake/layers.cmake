# SPDX-License-Identifier: GPL-3.0-or-later
# The table of layers that scripts/check-layers.sh checks the includes
# against, made from the file lists of the targets, so that a file's layer is
# stated once: by the library (or program) that builds it, whatever folder it
# sits in.
#
#   zelvora_layer_table(<output>
#     LAYER <name> [TARGETS <target>...] [FILES <file>...]
#     LAYER ...)
#
# writes one line "<layer> <path>" for each file of src/, tools/ and fuzz/ in
# the SOURCES of the targets, and for each file given by FILES (the sources of
# programs this build does not make, such as the fuzzers outside a fuzzing
# build). Paths are relative to the top of the source tree. A file in the lists
# of two layers gets two lines; the check refuses that.

function(zelvora_layer_table output)
  set(lines "")
  set(layer "")
  set(mode "")
  foreach(argument IN LISTS ARGN)
    if(argument STREQUAL "LAYER")
      set(mode LAYER)
      continue()
    elseif(argument STREQUAL "TARGETS" OR argument STREQUAL "FILES")
      if(layer STREQUAL "")
        message(FATAL_ERROR "zelvora_layer_table: ${argument} before any LAYER")
      endif()
      set(mode ${argument})
      continue()
    endif()

    if(mode STREQUAL "LAYER")
      set(layer ${argument})
      set(mode "")
      continue()
    elseif(mode STREQUAL "TARGETS")
      if(NOT TARGET ${argument})
        message(FATAL_ERROR "zelvora_layer_table: no target ${argument}")
      endif()
      get_target_property(sources ${argument} SOURCES)
      get_target_property(folder ${argument} SOURCE_DIR)
    elseif(mode STREQUAL "FILES")
      set(sources ${argument})
      set(folder ${CMAKE_CURRENT_SOURCE_DIR})
    else()
      message(FATAL_ERROR "zelvora_layer_table: ${argument} outside TARGETS or FILES")
    endif()

    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE path)
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      # Generated files and those of resources/ are no one's includes.
      if(path MATCHES "^(src|tools|fuzz)/")
        list(APPEND lines "${layer} ${path}")
      endif()
    endforeach()
  endforeach()

  list(REMOVE_DUPLICATES lines)
  list(SORT lines)
  list(JOIN lines "\n" table)
  # Rewritten only when it changes, so that a new configure leaves it alone.
  file(CONFIGURE OUTPUT ${output} CONTENT "${table}\n" @ONLY)
endfunction()
