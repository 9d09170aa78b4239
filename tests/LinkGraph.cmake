# Writes the build graph as CMake reads it, for the link check (link_layering_check.cmake): every
# target of every folder with its type, its folder, its sources and the libraries it links, the
# generator expressions of the last two evaluated by CMake itself (file(GENERATE)).
function(corre_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    corre_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(corre_write_link_graph output)
  corre_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(content "# Written at configure time by tests/LinkGraph.cmake.\n")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()  # custom targets link nothing
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(links "$<TARGET_PROPERTY:${target},INTERFACE_LINK_LIBRARIES>")
      set(sources "")
    else()
      set(links "$<TARGET_PROPERTY:${target},LINK_LIBRARIES>")
      set(sources "$<TARGET_PROPERTY:${target},SOURCES>")
    endif()
    string(APPEND content "list(APPEND CORRE_TARGETS \"${target}\")\n"
                          "set(\"CORRE_TARGET_${target}_TYPE\" \"${type}\")\n"
                          "set(\"CORRE_TARGET_${target}_FOLDER\" \"${folder}\")\n"
                          "set(\"CORRE_TARGET_${target}_LINKS\" \"${links}\")\n"
                          "set(\"CORRE_TARGET_${target}_SOURCES\" \"${sources}\")\n")
  endforeach()
  file(GENERATE OUTPUT ${output} CONTENT "${content}")
endfunction()
