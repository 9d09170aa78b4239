# The layering of docs/architecture.md, checked over the sources' #include lines:
#   Assets/ sees only engine/; engine/ uses no platform library (Box2D only in engine/Physics.cpp);
#   platform/ never includes apps/.
# Run by ctest as `cmake -DROOT=<source dir> -P layering_check.cmake`; lists every breach.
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

set(platform_libraries "[<\"](SDL|sqlite3|curl/|openssl/|box2d/|pcre2|libpq|boost/)")
check_folder(Assets "[<\"](platform/|apps/)|${platform_libraries}" "Assets/ sees only engine/")
check_folder(engine "[<\"](platform/|apps/|Assets/)|${platform_libraries}" "engine/ uses no platform library")
check_folder(platform "[<\"]apps/" "platform/ must not include apps/")

if(breaches)
  string(REPLACE ";" "\n  " text "${breaches}")
  message(FATAL_ERROR "layering breached:\n  ${text}")
endif()
message(STATUS "layering holds")
