# The layering of docs/architecture.md, checked over the sources' #include lines, in two parts:
#  - every quoted #include of every folder is resolved to the project's header it names (beside the
#    including file, from the root, or by name in a library's header folder) and must be one the
#    including folder's layer may use (tests/layers.cmake, the table the link check reads too): a
#    breach through a header alone makes no link edge;
#  - outside headers by pattern: Assets/ and wire/ see only engine/; engine/ uses no platform
#    library (Box2D only in engine/Physics.cpp); platform/ never includes apps/.
# Run by ctest as `cmake -DROOT=<source dir> -P layering_check.cmake`; lists every breach.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
set(breaches "")

function(check_folder folder pattern why)
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "${pattern}")
        if(NOT (folder STREQUAL "engine" AND file MATCHES "/engine/Physics\\.cpp$" AND line MATCHES "box2d"))
          file(RELATIVE_PATH rel ${ROOT} ${file})
          list(APPEND breaches "${rel}: ${line} (${why})")
        endif()
      endif()
    endforeach()
  endforeach()
  set(breaches "${breaches}" PARENT_SCOPE)
endfunction()

set(platform_libraries "[<\"](SDL|sqlite3|curl/|openssl/|box2d/|pcre2|libpq|boost/|fontconfig/)")
check_folder(Assets "[<\"](platform/|apps/)|${platform_libraries}" "Assets/ sees only engine/")
check_folder(engine "[<\"](platform/|apps/|Assets/)|${platform_libraries}" "engine/ uses no platform library")
check_folder(platform "[<\"]apps/" "platform/ must not include apps/")
check_folder(wire "[<\"](platform/|apps/)|${platform_libraries}" "wire/ sees only engine/")

# The folders whose headers others include by name alone (their libraries' public header folders).
set(header_folders Assets/Scripts Assets/Scenes Assets/Runs wire server)
foreach(folder ${header_folders})
  file(GLOB headers RELATIVE ${ROOT}/${folder} ${ROOT}/${folder}/*.h)
  foreach(header ${headers})
    set("header_at_${header}" "${folder}/${header}")
  endforeach()
endforeach()

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
list(FILTER sources EXCLUDE REGEX "^(build|\\.git)/")
foreach(rel ${sources})
  get_filename_component(dir ${rel} DIRECTORY)
  corre_layer_of("${dir}" layer)
  file(STRINGS ${ROOT}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" name "${line}")
    set(target "")
    if(EXISTS ${ROOT}/${dir}/${name} AND NOT IS_DIRECTORY ${ROOT}/${dir}/${name})
      set(target "${dir}/${name}")
    elseif(EXISTS ${ROOT}/${name} AND NOT IS_DIRECTORY ${ROOT}/${name})
      set(target "${name}")
    elseif(DEFINED "header_at_${name}")
      set(target "${header_at_${name}}")
    endif()
    if(target STREQUAL "" OR layer STREQUAL "")
      continue()  # an outside or generated header; a file of no layer is the link check's to name
    endif()
    cmake_path(NORMAL_PATH target)
    get_filename_component(target_dir ${target} DIRECTORY)
    corre_layer_of("${target_dir}" used)
    corre_layer_may_use(${layer} "${used}" ok)
    if(NOT ok)
      string(REPLACE ";" ", " may "${CORRE_LAYER_MAY_USE_${layer}}")
      list(APPEND breaches "${rel}: #include \"${name}\" reaches ${target} (${layer} -> ${used}: the ${layer} layer may use only: ${may})")
    endif()
  endforeach()
endforeach()

if(breaches)
  string(REPLACE ";" "\n  " text "${breaches}")
  message(FATAL_ERROR "layering breached:\n  ${text}")
endif()
message(STATUS "layering holds")
