#!/usr/bin/env bash
# run_script_test.sh <source folder> <build folder>
# The README's run command under Xvfb with a new home: it registers the server in the
# user's registry file, the first start creates the default data root's database and the
# splash picture, and the program shows its window; then it is ended by its process id.
# Exit 77 (skipped) without Xvfb.
set -uo pipefail
src=$1
build=$2
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }

work=$(mktemp -d /tmp/telvaro-run-XXXXXX)
home=$work/home
mkdir -p "$home"
xvfb_pid=
run_pid=
cleanup() {
  [ -n "$run_pid" ] && kill -- "-$run_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
report_pattern="ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: UndefinedBehaviorSanitizer"
fail() {
  echo "FAILED: $*"
  local first
  first=$(grep -nm1 -E "$report_pattern" "$work/run.log" 2>/dev/null | cut -d: -f1)
  if [ -n "$first" ]; then
    echo "--- sanitizer report"; tail -n "+$first" "$work/run.log" | head -120
  else
    echo "--- program output"; tail -40 "$work/run.log" 2>/dev/null
  fi
  echo "kept in $work"
  exit 1
}

# A display of our own.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=":$(head -n1 "$work/display")"

# A new home and nothing of the caller's environment that points at data or registry.
# The caller's sanitizer options pass through, so a sanitizer build of the program reports
# with the suppressions and stop rules of the rest of the suite.
# Its own session and process group: a failure ends the build or program it started too.
sanitizer_env=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  [ -n "${!name:-}" ] && sanitizer_env+=("$name=${!name}")
done
setsid env -i PATH="$PATH" HOME="$home" DISPLAY="$display" QT_QPA_PLATFORM=xcb BUILD_DIR="$build" \
  "${sanitizer_env[@]}" bash "$src/scripts/run.sh" >"$work/run.log" 2>&1 &
run_pid=$!

# A sanitizer report in the program's output fails the test, also one that lets it run on.
sanitizer_report() {
  grep -qE "$report_pattern" "$work/run.log"
}

registry=$home/.config/quivra/comrt-registry.txt
database=$home/.local/share/quivra/Quivra/QuivraDB/objects.dat
picture=$home/.local/share/quivra/Quivra/QuivraProducts.bmp
# A viewable window of the program (by its window class); passed over without xwininfo.
shown() {
  command -v xwininfo >/dev/null || return 0
  local id
  for id in $(DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -i '"telvaro"' | awk '{print $1}'); do
    DISPLAY=$display xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && return 0
  done
  return 1
}
deadline=$((SECONDS + 120))
until [ -f "$registry" ] && [ -f "$database" ] && [ -f "$picture" ] && shown; do
  kill -0 "$run_pid" 2>/dev/null || fail "the program ended by itself"
  [ $SECONDS -lt $deadline ] || fail "registry $( [ -f "$registry" ] && echo ok || echo missing), database $( [ -f "$database" ] && echo ok || echo missing), picture $( [ -f "$picture" ] && echo ok || echo missing), window $(shown && echo shown || echo missing)"
  sleep 0.2
done
grep -q "libDevoziv.so" "$registry" || fail "the registry file does not name the server library"

sanitizer_report && fail "a sanitizer reported an error while the program ran"

kill "$run_pid"
for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$run_pid" 2>/dev/null && fail "the program did not end on its process id"
# Ended by the signal (128 + 15), not by an error of its own on the way out.
wait "$run_pid"
status=$?
run_pid=
[ "$status" -eq 143 ] || fail "the program ended with status $status instead of by the signal"
sanitizer_report && fail "a sanitizer reported an error while the program ended"
rm -rf "$work"
echo "run.sh registered the server, made the database and showed the program"
