# Helpers shared by every folder of the build.

# vx_private_cxx_runtime(TARGET...)
# Links the C++ runtime into each target, its symbols kept private.  Loading
# libstdc++.so and binding its thousands of symbols costs every process about
# 1.4 ms at start, more than an information query itself; the player's
# libraries and modules talk through C interfaces, so each may carry its own.
# The unwinder (libgcc_eh) goes in with it: no libgcc_s.so.1 to map and run at
# start.  Each object then unwinds its own frames only, which is all it needs,
# since no exception crosses the C interfaces between objects.  The parts of the
# runtime an object never reaches are left out (--gc-sections: the archive is
# built one section per function), so each copy maps, relocates and dirties less.
# Not in sanitizer builds, whose runtimes expect the shared library.
option(VX_PRIVATE_CXX_RUNTIME "Link the C++ runtime privately into vxcli, its libraries and the modules" ON)
function(vx_private_cxx_runtime)
  if(NOT VX_PRIVATE_CXX_RUNTIME OR VX_SANITIZE OR VX_TSAN OR VX_FUZZ)
    return()
  endif()
  foreach(t ${ARGN})
    if(TARGET ${t})
      target_link_options(${t} PRIVATE -static-libstdc++ -static-libgcc
        -Wl,--exclude-libs,libstdc++.a:libgcc.a:libgcc_eh.a -Wl,--gc-sections)
    endif()
  endforeach()
endfunction()

# VX_KERNEL: the kernel library as our static libraries link it.  For a
# program built with the kernel inside (vx_kernel_inside) it is nothing: the
# program carries the kernel's objects itself.
set(VX_KERNEL "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:VX_KERNEL_INSIDE>>>:vxkernel>")

# vx_kernel_inside(TARGET)
# TARGET, a program of the program folder, carries the kernel's objects instead
# of mapping libvxkernel.so at every start: finding $ORIGIN, opening and
# mapping the file, its relocations and page faults and the unmapping at exit
# cost about 0.1 ms, a tenth of an information query.  The kernel's C API (vxk_*) is exported from TARGET: the
# modules and libraries that need libvxkernel.so still map it when they load,
# but the loader binds their vxk_* references to TARGET's copy, which comes
# first in the lookup order, so the process has one kernel state (program
# folder, code page, data folder) whichever object asks.
function(vx_kernel_inside target)
  set_target_properties(${target} PROPERTIES VX_KERNEL_INSIDE ON)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:vxkernel>)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} pthread)
  target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=vxk_*")
  # No search path: the C library comes from ld.so.cache straight away, and
  # the modules are opened by their full paths (a RUNPATH of $ORIGIN would
  # probe nine subfolders of it for libc.so.6 at every start).
  set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON INSTALL_RPATH "")
  # The modules that a run loads still find libvxkernel.so beside it.
  add_dependencies(${target} vxkernel)
endfunction()

# vx_add_plugin(NAME SOURCES... [LIBS libs...])
# A plug-in module NAME.vxi in the program folder, exporting vx_plugin_message.
function(vx_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES} ${P_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".vxi"
    LIBRARY_OUTPUT_DIRECTORY ${VX_BIN_DIR} CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  # The module exports only what its own sources mark (the entry points): the
  # static libraries it links were built for tests too, with default visibility,
  # and their symbols would otherwise be exported and bound at load time.
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  # Catch missing symbols at link time; sanitizer runtimes resolve at load time instead.
  if(NOT VX_SANITIZE AND NOT VX_TSAN AND NOT VX_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  vx_private_cxx_runtime(${name})
endfunction()

# vx_add_test(NAME SOURCES... [LIBS libs...] [LABELS labels...])
# A GoogleTest executable (in build/tests) registered with CTest.
function(vx_add_test name)
  if(NOT VX_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${VX_BIN_DIR}")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vxtesting GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VX_BIN_DIR="${VX_BIN_DIR}" VX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VX_VECTORS_DIR="${CMAKE_SOURCE_DIR}/testdata/vectors")
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # Test binaries named in VX_SERIAL_TESTS (set by their folder) run alone:
  # what they check needs the machine's time (a real-time audio server's cycle).
  set(serial FALSE)
  if(name IN_LIST VX_SERIAL_TESTS)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES LABELS "${labels}" TIMEOUT 600 RUN_SERIAL ${serial})
endfunction()

# vx_add_fuzzer(NAME SOURCES... [LIBS libs...] [CORPUS dir])
# The source defines LLVMFuzzerTestOneInput.  With VX_FUZZ (clang) it becomes a
# libFuzzer binary; in every test build a replay of its seed corpus runs in CTest.
function(vx_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  set(srcs ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
  if(VX_FUZZ)
    add_executable(fuzz_${name} ${srcs})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
      BUILD_RPATH "${VX_BIN_DIR}")
  elseif(VX_TESTS)
    add_executable(replay_${name} ${srcs} ${CMAKE_SOURCE_DIR}/testing/fuzz_replay_main.cpp)
    target_include_directories(replay_${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(replay_${name} PRIVATE ${F_LIBS})
    set_target_properties(replay_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
      BUILD_RPATH "${VX_BIN_DIR}")
    if(F_CORPUS)
      set(corpus ${F_CORPUS})
    else()
      set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name})
    endif()
    add_test(NAME fuzz_replay.${name} COMMAND replay_${name} ${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()

# vx_folder_tests(PREFIX LIBS libs... [FOLDER dir] [MATCH regex] [EXCLUDE regex] [LABELS labels...])
# Every *_test.cpp of the current folder (or of FOLDER, relative to the source
# root) becomes its own test binary PREFIX_<name>, so one broken test file
# never stops the others from building.  MATCH keeps only the files whose path
# matches, EXCLUDE leaves them out (files that belong to a target of another layer).
function(vx_folder_tests prefix)
  cmake_parse_arguments(T "" "FOLDER;MATCH;EXCLUDE" "LIBS;LABELS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(T_FOLDER)
    set(dir ${CMAKE_SOURCE_DIR}/${T_FOLDER})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(T_MATCH)
    list(FILTER tests INCLUDE REGEX "${T_MATCH}")
  endif()
  if(T_EXCLUDE)
    list(FILTER tests EXCLUDE REGEX "${T_EXCLUDE}")
  endif()
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    vx_add_test(${prefix}_${n} SOURCES ${t} LIBS ${T_LIBS} LABELS ${T_LABELS})
  endforeach()
endfunction()

# vx_folder_sources(OUT [FOLDER dir] [MATCH regex])
# Sources of the current folder (or of FOLDER, relative to the source root)
# that are neither tests nor fuzz targets; MATCH keeps only the matching paths.
function(vx_folder_sources out)
  cmake_parse_arguments(S "" "FOLDER;MATCH" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(S_FOLDER)
    set(dir ${CMAKE_SOURCE_DIR}/${S_FOLDER})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "(_test|_fuzz|_bench)\\.cpp$")
  if(S_MATCH)
    list(FILTER srcs INCLUDE REGEX "${S_MATCH}")
  endif()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt.
function(vx_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(e ${entries})
    if(IS_DIRECTORY ${e} AND EXISTS ${e}/CMakeLists.txt)
      add_subdirectory(${e})
    endif()
  endforeach()
endfunction()
