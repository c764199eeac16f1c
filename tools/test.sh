#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs the whole test suite.
#   tools/test.sh                      the normal build in build/
#   VX_BUILD_DIR=build-asan tools/test.sh -DVX_SANITIZE=ON    a sanitizer build
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$here/build}
case "$build" in /*) ;; *) build=$here/$build ;; esac
"$here/tools/setup.sh" "$build" "$@"
jobs=$(nproc)
# Tests that need a display run offscreen; nothing here needs a real screen.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 900
