# The layers of the build and the folders each may include.  Read by
# cmake/check_layers.cmake, which fails the build on an include that goes the
# wrong way.  docs/architecture.md draws the same picture.
#
# vx_layer(NAME FILES regex INCLUDES prefixes...)
#   FILES     the product files of the layer: a regex on the path from the
#             source root.  The first layer whose regex matches a file owns it.
#   INCLUDES  what its files may #include "...": a folder (every header under
#             it) or one header.  A file may always include its own folder.
# vx_test_headers(REGEX header-regex [EXCEPT file-regex])
#   headers for test code only: product files may not include them.
# vx_system_headers(REGEX header-regex ONLY folder-regex)
#   a system header (#include <...>) that only the matching files may use.
#
# Test code (*_test.cpp, *_fuzz.cpp, *_bench.cpp, *_test_util.h and anything
# in a testing/ folder) is not part of any layer's library: it may include any
# layer to drive the real parts together, and the testing/ helpers.

set(VX_PLATFORM_ALL platform/kernel platform/ui platform/waveout platform/asio platform/endpoint platform/mediart)

vx_layer(contract  FILES "^plugin/vx_plugin\\.h$"    INCLUDES)
vx_layer(kernel    FILES "^platform/kernel/"          INCLUDES platform/kernel)
vx_layer(platform  FILES "^platform/"                 INCLUDES platform/kernel)
vx_layer(framework FILES "^plugin/"                   INCLUDES plugin platform/kernel)
# Kept in the folders of the source layout, built into the player's window
# layer (vxuicore) because they use it.
vx_layer(windows   FILES "^(engine/play_control|playlist/(playlist_window|save_list|folder_search|open_dialog))[^/]*$"
                   INCLUDES ui engine playlist plugin resources platform/kernel platform/ui)
vx_layer(engine    FILES "^engine/"                   INCLUDES plugin platform/kernel platform/waveout)
vx_layer(playlist  FILES "^playlist/"                 INCLUDES plugin platform/kernel)
vx_layer(resources FILES "^resources/"                INCLUDES)
vx_layer(windows   FILES "^ui/"                       INCLUDES engine playlist plugin resources platform/kernel platform/ui)
vx_layer(shell     FILES "^shell/"                    INCLUDES ui engine playlist plugin resources platform/kernel platform/ui)
# Plug-in modules meet the player only through the contract; they may use
# the platform layers as a Windows plug-in uses system libraries.
vx_layer(plugins   FILES "^plugins/"                  INCLUDES plugins plugin/vx_plugin.h ${VX_PLATFORM_ALL})
vx_layer(testing   FILES "^testing/"                  INCLUDES plugin/vx_plugin.h platform/kernel)
vx_layer(tools     FILES "^(tools|bench)/"            INCLUDES tools ui engine playlist plugin plugins resources testing ${VX_PLATFORM_ALL})

# Test helpers and the window layer's automation hooks are not product code
# (the window layer implements the hooks; the display demo grabs its window).
vx_test_headers(REGEX "_test_util\\.h$|^platform/ui/vxui_test\\.h$" EXCEPT "^(tools|bench|platform/ui)/")

# Libraries of the platform stay behind their layer.
vx_system_headers(REGEX "^Q[A-Za-z]*$|^Qt[A-Za-z]*/"  ONLY "^platform/ui/")
vx_system_headers(REGEX "^lib(avformat|avcodec|avutil|swresample)/" ONLY "^platform/mediart/")
vx_system_headers(REGEX "^alsa/"                      ONLY "^platform/(waveout|endpoint)/")
vx_system_headers(REGEX "^jack/"                      ONLY "^platform/asio/")
