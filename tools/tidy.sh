#!/usr/bin/env bash
# clang-tidy (.clang-tidy) over the product code of a configured build, tests,
# fuzz targets and benchmarks left out.  Fails on any finding.
#   tools/tidy.sh [build-dir]      (default build/, needs compile_commands.json)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json" >&2; exit 2; }
mapfile -t files < <(python3 - "$build/compile_commands.json" "$here" <<'PY'
import json, re, sys
root = sys.argv[2].rstrip('/') + '/'
product = re.compile(re.escape(root) + r'(platform|plugin|engine|playlist|ui|shell|plugins|tools|resources)/')
tests = re.compile(r'(_test|_fuzz|_bench)\.cpp$|/testing/|/testplugins/')
# GCC vector extensions (__builtin_shuffle) that clang cannot parse.
gcc_only = re.compile(r'/plugins/mpeg/(kernels[a-z0-9_]*|synth)\.cpp$')
for f in sorted({e['file'] for e in json.load(open(sys.argv[1]))}):
    if product.match(f) and not tests.search(f) and not gcc_only.search(f):
        print(f)
PY
)
echo "tidy: ${#files[@]} files"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 2 clang-tidy -p "$build" --quiet >"$log" 2>/dev/null || status=$?
if grep -q 'warning:\|error:' "$log"; then
  grep -A3 'warning:\|error:' "$log"
  echo "tidy: findings above" >&2
  exit 1
fi
[ "$status" -eq 0 ] || { cat "$log"; echo "tidy: clang-tidy failed ($status)" >&2; exit 1; }
echo "tidy: clean"
