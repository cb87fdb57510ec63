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

# Tests never touch the user's own data or registry. Their data lives on the RAM disk where
# the machine has one: the database syncs every write, which a busy disk makes slow.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  tmp=$(mktemp -d -p /dev/shm quivra-tests-XXXXXX)
else
  tmp=$(mktemp -d)
fi
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"  # tests that drop their privileges still reach their data below it
export TMPDIR="$tmp"
export QUIVRA_ROOT="$tmp/root"
export COMRT_REGISTRY="$tmp/registry.txt"
export QT_QPA_PLATFORM=offscreen
# The thread sanitizer's own handling of a new thread-local block of a library loaded with
# dlopen (the server in the client tests) at times takes a range of terabytes for the block
# and dies mapping its shadow ("ThreadSanitizer failed to allocate ..."); those blocks come
# from malloc, which the sanitizer follows anyway, so its extra handling is turned off.
export TSAN_OPTIONS="suppressions=$PWD/cmake/tsan.supp intercept_tls_get_addr=0 ${TSAN_OPTIONS:-}"
# Leaks inside system libraries (D-Bus and the like, loaded by Qt) are not ours to fix; an
# undefined-behaviour report stops the test with its stack, so it fails instead of scrolling by.
export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1 ${UBSAN_OPTIONS:-}"

# Most of a test's time is spent waiting for simulated motion and events, not computing:
# two tests per core keep the cores busy (one per core under a sanitizer, for memory).
test_jobs=$((jobs * 2))
[ -n "${SANITIZE:-}" ] && test_jobs=$jobs
cd "$build"
ctest -j "$test_jobs" --output-on-failure --timeout 600
