# Fails when a source file includes a header of a layer it may not use.
#   cmake -DVX_SOURCE_DIR=<root> [-DVX_STAMP=<file>] -P cmake/check_layers.cmake
# The layers and their allowed includes are in cmake/layers.cmake.
cmake_minimum_required(VERSION 3.25)
if(NOT VX_SOURCE_DIR)
  message(FATAL_ERROR "check_layers: VX_SOURCE_DIR is not set")
endif()

set(VX_LAYER_NAMES)
set(VX_SYSTEM_RULES 0)
function(vx_layer name)
  cmake_parse_arguments(L "" "FILES" "INCLUDES" ${ARGN})
  list(LENGTH VX_LAYER_NAMES n)
  set(VX_LAYER_${n}_NAME ${name} PARENT_SCOPE)
  set(VX_LAYER_${n}_FILES "${L_FILES}" PARENT_SCOPE)
  set(VX_LAYER_${n}_INCLUDES "${L_INCLUDES}" PARENT_SCOPE)
  list(APPEND VX_LAYER_NAMES ${name})
  set(VX_LAYER_NAMES ${VX_LAYER_NAMES} PARENT_SCOPE)
endfunction()
function(vx_system_headers)
  cmake_parse_arguments(S "" "REGEX;ONLY" "" ${ARGN})
  set(n ${VX_SYSTEM_RULES})
  set(VX_SYSTEM_${n}_REGEX "${S_REGEX}" PARENT_SCOPE)
  set(VX_SYSTEM_${n}_ONLY "${S_ONLY}" PARENT_SCOPE)
  math(EXPR n "${n} + 1")
  set(VX_SYSTEM_RULES ${n} PARENT_SCOPE)
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
list(LENGTH VX_LAYER_NAMES layer_count)
math(EXPR last_layer "${layer_count} - 1")
math(EXPR last_system "${VX_SYSTEM_RULES} - 1")

set(test_code "(_test|_fuzz|_bench)\\.(cpp|c)$|_test_util\\.h$|(^|/)testing/|(^|/)testplugins/")
file(GLOB_RECURSE files RELATIVE ${VX_SOURCE_DIR}
  ${VX_SOURCE_DIR}/platform/*.h ${VX_SOURCE_DIR}/platform/*.cpp ${VX_SOURCE_DIR}/platform/*.c
  ${VX_SOURCE_DIR}/plugin/*.h ${VX_SOURCE_DIR}/plugin/*.cpp
  ${VX_SOURCE_DIR}/engine/*.h ${VX_SOURCE_DIR}/engine/*.cpp
  ${VX_SOURCE_DIR}/playlist/*.h ${VX_SOURCE_DIR}/playlist/*.cpp
  ${VX_SOURCE_DIR}/ui/*.h ${VX_SOURCE_DIR}/ui/*.cpp
  ${VX_SOURCE_DIR}/shell/*.h ${VX_SOURCE_DIR}/shell/*.cpp
  ${VX_SOURCE_DIR}/resources/*.h ${VX_SOURCE_DIR}/resources/*.cpp
  ${VX_SOURCE_DIR}/plugins/*.h ${VX_SOURCE_DIR}/plugins/*.cpp ${VX_SOURCE_DIR}/plugins/*.c
  ${VX_SOURCE_DIR}/testing/*.h ${VX_SOURCE_DIR}/testing/*.cpp
  ${VX_SOURCE_DIR}/tools/*.h ${VX_SOURCE_DIR}/tools/*.cpp
  ${VX_SOURCE_DIR}/bench/*.h ${VX_SOURCE_DIR}/bench/*.cpp)

set(faults 0)
foreach(f ${files})
  if(f MATCHES "${test_code}")
    continue()
  endif()
  set(layer -1)
  foreach(i RANGE ${last_layer})
    if(f MATCHES "${VX_LAYER_${i}_FILES}")
      set(layer ${i})
      break()
    endif()
  endforeach()
  if(layer EQUAL -1)
    continue()
  endif()
  get_filename_component(own ${f} DIRECTORY)
  file(STRINGS ${VX_SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(inc ${CMAKE_MATCH_1})
      get_filename_component(inc_dir ${inc} DIRECTORY)
      # A bare name is the file's own folder.
      if(inc_dir STREQUAL "" OR inc_dir STREQUAL own)
        continue()
      endif()
      set(ok FALSE)
      foreach(allowed ${VX_LAYER_${layer}_INCLUDES})
        string(LENGTH "${allowed}/" len)
        string(SUBSTRING "${inc}" 0 ${len} head)
        if(inc STREQUAL allowed OR head STREQUAL "${allowed}/")
          set(ok TRUE)
          break()
        endif()
      endforeach()
      if(NOT ok)
        message(SEND_ERROR "${f}: #include \"${inc}\": the ${VX_LAYER_${layer}_NAME} layer may not include it "
                           "(allowed: ${VX_LAYER_${layer}_INCLUDES}; see cmake/layers.cmake)")
        math(EXPR faults "${faults} + 1")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>" AND VX_SYSTEM_RULES GREATER 0)
      set(inc ${CMAKE_MATCH_1})
      foreach(i RANGE ${last_system})
        if(inc MATCHES "${VX_SYSTEM_${i}_REGEX}" AND NOT f MATCHES "${VX_SYSTEM_${i}_ONLY}")
          message(SEND_ERROR "${f}: #include <${inc}>: only files matching ${VX_SYSTEM_${i}_ONLY} may use it")
          math(EXPR faults "${faults} + 1")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "check_layers: ${faults} include(s) against the layers")
endif()
if(VX_STAMP)
  file(TOUCH ${VX_STAMP})
endif()
