#!/usr/bin/env bash
# Builds the threaded parts with ThreadSanitizer and runs their tests: the
# kernel's events, locks and instance channel, the playback engine, device
# output and play control, the window system layer's cross-thread calls, the
# main window and panes updated from the playback thread, and both device
# outputs' buffer paths on the simulated driver and endpoint (libjack is not
# instrumented, so the real JACK server stays out of this set).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_TSAN_BUILD_DIR:-$here/build-tsan}
targets=(kernel_kernel_test kernel_instance_test engine_engine_test engine_wout_test ui_display_test ui_display_view_test)
cmake -S "$here" -B "$build" -DVX_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Optional targets join when they exist in this tree.
known=$(cmake --build "$build" --target help)
for t in ui_window_test ui_controls_test panes_mixer_pane_test panes_volume_pane_test ui_main_window_test \
    engine_play_control_test outputs_asio_asio_output_test outputs_asio_engine_test \
    outputs_wasapi_wasapi_output_test outputs_wasapi_engine_test; do
  if grep -qx "\.\.\. $t" <<<"$known"; then targets+=("$t"); fi
done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/testing/tsan.supp"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
passed=0; failed=0
for t in "${targets[@]}"; do
  exe=$(find "$build" -type f -name "$t" -perm -u+x | head -n 1)
  if (cd "$build" && "$exe" --gtest_brief=1); then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED under ThreadSanitizer: $t"; fi
done
echo "ThreadSanitizer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
