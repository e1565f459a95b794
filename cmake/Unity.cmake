# Batched (unity) builds: a target's sources are compiled up to sixteen to a file. Sources that give
# internal linkage to the same name go to different batches, and one whose internal name a project
# header also declares is compiled on its own (unity_batches.py groups them), so batching never
# redefines or hides a name.

# dozi_unity_sources(DIR OUT): appends "TARGET<tab>SOURCE<tab>FOLDER" lines for every target of DIR
# and its subfolders to the list OUT.
function(dozi_unity_sources dir out)
  set(lines ${${out}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.(cpp|cc|cxx)$" AND NOT source MATCHES "\\$<")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
        list(APPEND lines "${target}\t${path}\t${source_dir}")
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    dozi_unity_sources(${subdir} lines)
  endforeach()
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

# dozi_unity_batches(): puts every source of every target in its batch, or on its own.
function(dozi_unity_batches)
  set(lines)
  dozi_unity_sources(${PROJECT_SOURCE_DIR} lines)
  list(JOIN lines "\n" text)
  set(list_file ${CMAKE_BINARY_DIR}/unity-sources.txt)
  file(WRITE ${list_file} "${text}\n")
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unity_batches.py ${list_file}
                          ${CMAKE_UNITY_BUILD_BATCH_SIZE}
                  OUTPUT_VARIABLE grouped RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/unity_batches.py failed")
  endif()
  string(REPLACE "\n" ";" grouped "${grouped}")
  set(targets)
  foreach(line IN LISTS grouped)
    if(line MATCHES "^([^\t]+)\t([^\t]+)\t([^\t]*)$")
      list(APPEND targets ${CMAKE_MATCH_1})
      if(CMAKE_MATCH_3 STREQUAL "")
        set_source_files_properties(${CMAKE_MATCH_2} TARGET_DIRECTORY ${CMAKE_MATCH_1}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      else()
        set_source_files_properties(${CMAKE_MATCH_2} TARGET_DIRECTORY ${CMAKE_MATCH_1}
                                    PROPERTIES UNITY_GROUP ${CMAKE_MATCH_3})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES targets)
  set_target_properties(${targets} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()
