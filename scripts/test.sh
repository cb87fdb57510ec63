#!/usr/bin/env bash
# Set-up, build and every test, from any state of the tree.
# Options through the environment: BUILD_DIR (default build), SANITIZE (address|thread).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${BUILD_DIR:-build}
jobs=$(nproc)
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ -n "${SANITIZE:-}" ] && args+=("-DSANITIZE=${SANITIZE}")

cmake -S . -B "$build" "${args[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

# Tests never touch the user's own data or registry.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QUIVRA_ROOT="$tmp/root"
export COMRT_REGISTRY="$tmp/registry.txt"
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="suppressions=$PWD/cmake/tsan.supp ${TSAN_OPTIONS:-}"

cd "$build"
ctest -j "$jobs" --output-on-failure --timeout 600
