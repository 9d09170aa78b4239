# The libraries by layer (docs/architecture.md), shared by the link check (link_layering_check.cmake)
# and the #include check (layering_check.cmake).
#
# Every target belongs to the layer of the folder it is defined in (the longest folder below that
# names one); a target in a folder of no layer is a breach of its own.
set(CORRE_LAYER_FOLDERS
  "engine=engine"
  "platform/crypto=backend"
  "platform/compress=backend"
  "platform/regex=backend"
  "platform=platform"
  "wire=wire"
  "Assets/Runs=runs"
  "Assets=game"
  "server=scores"
  "apps/corre=app"
  "apps/corre-scores=service-app"
  "tools=tools"
  "tests=tests"
  "bench=bench"
  ".=build")

# The layers each layer may link and include ("*": any). A layer may always use itself.
#   build        the shared warning flags (corre_warnings), linked by every target
#   backend      implementations of engine functions without a default (SHA-256, zlib, regex)
#   platform     engine interfaces on outside libraries, the automation driver and the window
set(CORRE_LAYER_MAY_USE_build "")
set(CORRE_LAYER_MAY_USE_engine build)
set(CORRE_LAYER_MAY_USE_backend engine build)
set(CORRE_LAYER_MAY_USE_platform engine backend build)
set(CORRE_LAYER_MAY_USE_wire engine backend build)
set(CORRE_LAYER_MAY_USE_game wire engine backend build)
set(CORRE_LAYER_MAY_USE_runs game wire engine backend build)
set(CORRE_LAYER_MAY_USE_scores runs wire engine backend build)
set(CORRE_LAYER_MAY_USE_app platform runs game wire engine backend build)
set(CORRE_LAYER_MAY_USE_service-app scores build)
set(CORRE_LAYER_MAY_USE_tools build)
set(CORRE_LAYER_MAY_USE_bench service-app scores app platform runs game wire engine backend build)
set(CORRE_LAYER_MAY_USE_tests "*")

# Outside libraries, by the name a target links them with (a regular expression), and the layers
# that may link them; one that matches no line is a breach.
set(CORRE_OUTSIDE_LIBRARIES
  "^(nlohmann_json::nlohmann_json|Threads::Threads)$=*"
  "^box2d::box2d$=engine bench tests"
  "^SDL2(_image|_ttf|_mixer)?::=platform tools bench tests"
  "^SQLite::SQLite3$=platform scores tests"
  "^PkgConfig::LIBPQ$=scores tests"
  "^Boost::=scores tests"
  "^(ZLIB::ZLIB|OpenSSL::Crypto|PkgConfig::PCRE2)$=backend tests"
  "^(CURL::libcurl|PkgConfig::DBUS|Fontconfig::Fontconfig)$=platform tests"
  "^GTest::=tests"
  "^benchmark::=bench")

# corre_layer_of(<folder relative to the root> <out>): the folder's layer, or "" for none.
function(corre_layer_of folder out)
  set(best "")
  set(best_length -1)
  foreach(entry ${CORRE_LAYER_FOLDERS})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 prefix)
    list(GET pair 1 layer)
    string(LENGTH "${prefix}" length)
    if((prefix STREQUAL "." AND folder STREQUAL "") OR folder STREQUAL prefix OR folder MATCHES "^${prefix}/")
      if(length GREATER best_length)
        set(best ${layer})
        set(best_length ${length})
      endif()
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# corre_layer_may_use(<layer> <used layer> <out>): TRUE when the edge is allowed.
function(corre_layer_may_use layer used out)
  set(allowed ${CORRE_LAYER_MAY_USE_${layer}})
  if(layer STREQUAL used OR "*" IN_LIST allowed OR used IN_LIST allowed)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# corre_outside_layers(<library name> <out>): the layers that may link an outside library, or
# "none" when the table does not name it.
function(corre_outside_layers name out)
  foreach(entry ${CORRE_OUTSIDE_LIBRARIES})
    string(FIND "${entry}" "=" at REVERSE)
    string(SUBSTRING "${entry}" 0 ${at} pattern)
    math(EXPR rest "${at} + 1")
    string(SUBSTRING "${entry}" ${rest} -1 layers)
    if(name MATCHES "${pattern}")
      string(REPLACE " " ";" layers "${layers}")
      set(${out} "${layers}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} none PARENT_SCOPE)
endfunction()
