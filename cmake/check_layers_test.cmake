# Test of the layer check: a tiny source tree in a scratch folder, first clean,
# then with one wrong-way include of each kind; the check must pass the first
# and name the offending file in each of the others.
#   cmake -DVX_CHECK=<check_layers.cmake> -DVX_SCRATCH=<folder> -P check_layers_test.cmake
file(REMOVE_RECURSE ${VX_SCRATCH})
function(tree_write path text)
  file(WRITE ${VX_SCRATCH}/${path} "${text}\n")
endfunction()
function(run_check expect_ok what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DVX_SOURCE_DIR=${VX_SCRATCH} -P ${VX_CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: the check refused a clean tree:\n${out}")
  elseif(NOT expect_ok AND rc EQUAL 0)
    message(FATAL_ERROR "${what}: the check let a wrong-way include through")
  elseif(NOT expect_ok AND NOT out MATCHES "${ARGV2}")
    message(FATAL_ERROR "${what}: the message does not name ${ARGV2}:\n${out}")
  endif()
endfunction()

# The clean tree: every arrow the layers allow, test code reaching up.
tree_write(plugin/vx_plugin.h "#include <stdint.h>")
tree_write(platform/kernel/vxkernel.h "#include <pthread.h>")
tree_write(platform/ui/window.cpp "#include <QWidget>\n#include \"platform/kernel/vxkernel.h\"")
tree_write(plugin/manager.cpp "#include \"plugin/manager.h\"\n#include \"platform/kernel/vxkernel.h\"")
tree_write(engine/engine.cpp "#include \"plugin/manager.h\"\n#include \"engine/builtins.h\"")
tree_write(engine/play_control.cpp "#include \"playlist/model.h\"\n#include \"ui/titles.h\"")
tree_write(playlist/playlist_window.cpp "#include \"ui/title_bar.h\"\n#include \"platform/ui/vxui.h\"")
tree_write(ui/main_window.cpp "#include \"engine/play_control.h\"\n#include \"playlist/playlist_window.h\"")
tree_write(plugins/mpeg/plugin.cpp "#include \"plugin/vx_plugin.h\"\n#include \"platform/ui/vxui.h\"")
tree_write(plugin/manager_test.cpp "#include \"engine/builtins.h\"\n#include \"testing/fixtures.h\"")
run_check(TRUE "clean tree")

set(cases
  "plugin/manager.cpp|#include \"engine/builtins.h\""
  "engine/engine.cpp|#include \"playlist/model.h\""
  "engine/wout.cpp|#include \"platform/ui/vxui.h\""
  "playlist/model.cpp|#include \"engine/engine.h\""
  "platform/kernel/files.cpp|#include \"plugin/vx_plugin.h\""
  "plugins/mpeg/plugin.cpp|#include \"plugin/manager.h\""
  "ui/display.cpp|#include \"shell/main.h\""
  "engine/engine.cpp|#include <QWidget>"
  "plugins/wma/input.cpp|#include <libavcodec/avcodec.h>"
  "ui/display.cpp|#include \"platform/ui/vxui_test.h\""
  "plugins/mpeg/plugin.cpp|#include \"plugins/mpeg/mem_stream_test_util.h\"")
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 path)
  list(GET parts 1 line)
  if(EXISTS ${VX_SCRATCH}/${path})
    file(READ ${VX_SCRATCH}/${path} before)
  else()
    set(before "")
  endif()
  file(APPEND ${VX_SCRATCH}/${path} "${line}\n")
  run_check(FALSE "${path}: ${line}" "${path}")
  if(before STREQUAL "")
    file(REMOVE ${VX_SCRATCH}/${path})
  else()
    file(WRITE ${VX_SCRATCH}/${path} "${before}")
  endif()
endforeach()
run_check(TRUE "tree restored")
file(REMOVE_RECURSE ${VX_SCRATCH})
