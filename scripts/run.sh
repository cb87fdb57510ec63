#!/usr/bin/env bash
# Set-up, build and start the operator program on the simulated machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

if [ ! -x "$build/Telvaro/Telvaro" ]; then
  echo "The operator program Telvaro is not built yet." >&2
  exit 1
fi
exec "$build/Telvaro/Telvaro" "$@"
