#!/usr/bin/env bash
# Set-up, build, register the server and start the operator program on the simulated machine.
#
# BUILD_DIR names the build folder (default build). A folder that is already configured
# keeps its configuration (build type, sanitizer) and is only brought up to date.
# The server is registered in the user's registry file ($COMRT_REGISTRY, default
# ~/.config/quivra/comrt-registry.txt); data lives under $QUIVRA_ROOT (default
# ~/.local/share/quivra), which the first start fills with the database and default files.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
build=${BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)"

if [ ! -x "$build/Telvaro/Telvaro" ]; then
  echo "The operator program was not built: $build/Telvaro/Telvaro is missing." >&2
  exit 1
fi
"$build/platform/comrt/comrt-regsvr" "$build/Devoziv/libDevoziv.so"
exec "$build/Telvaro/Telvaro" "$@"
