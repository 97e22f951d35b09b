#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs what a technician would,
# from folders outside the build: orvik --help from /, orvik values against
# the installed simulated sensor, the window offscreen under a German locale,
# the manual pages and the shell completion.
set -euo pipefail
build="$1"
tmp="$(mktemp -d)"
sim_pid=""
window_pid=""
cleanup() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }
for file in bin/OrvikRescaler bin/orvik bin/orvik-sim \
  share/orvik-rescaler/Resources/DeviceDescription.schema.json \
  share/orvik-rescaler/Resources/DeviceSettings.schema.json \
  share/orvik-rescaler/translations/OrvikRescaler_de.qm \
  share/doc/orvik-rescaler/OrvikRescaler.pdf share/doc/orvik-rescaler/OrvikRescaler_de.pdf \
  share/doc/orvik-rescaler/copyright share/doc/orvik-rescaler/changelog.gz \
  share/applications/example.halvard.OrvikRescaler.desktop \
  share/icons/hicolor/scalable/apps/example.halvard.OrvikRescaler.svg \
  share/metainfo/example.halvard.OrvikRescaler.metainfo.xml \
  share/bash-completion/completions/orvik \
  share/man/man1/orvik.1.gz share/man/man1/orvik-rescale.1.gz share/man/man1/OrvikRescaler.1.gz; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
if grep -rqF "$build" "$prefix/share" || zgrep -qF "$build" "$prefix"/share/man/man1/*.gz; then
  fail "the installed data names the build folder"
fi

# Nothing but the prefix: no build folder, no display, a home of its own.
export HOME="$tmp/home" XDG_STATE_HOME="$tmp/home/.local/state" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM ORVIK_TIME_SCALE

(cd / && "$prefix/bin/orvik" --help >"$tmp/help.out") || fail "orvik --help from /"
grep -q "^Usage: orvik COMMAND" "$tmp/help.out" || fail "orvik --help: $(cat "$tmp/help.out")"
(cd / && "$prefix/bin/OrvikRescaler" --help | grep -q "^Usage: OrvikRescaler") || fail "OrvikRescaler --help"
MANWIDTH=80 man -l "$prefix/share/man/man1/orvik-rescale.1.gz" 2>/dev/null | grep -q -- "--size" ||
  fail "man orvik-rescale"
completion=$(bash -c 'source /usr/share/bash-completion/bash_completion 2>/dev/null || true
  source "$1"; COMP_WORDS=(orvik re); COMP_CWORD=1; COMP_LINE="orvik re"; COMP_POINT=8
  _orvik; echo "${COMPREPLY[*]}"' bash "$prefix/share/bash-completion/completions/orvik")
[ "$completion" = "rescale restore" ] || fail "completion of 'orvik re': $completion"

# The installed simulated sensor, and `orvik values` from the home folder.
cd "$HOME"
"$prefix/bin/orvik-sim" --time-scale 0.05 --link "$tmp/line" >"$tmp/sim.out" 2>"$tmp/sim.log" &
sim_pid=$!
for _ in $(seq 100); do
  grep -q "^READY" "$tmp/sim.out" && break
  sleep 0.1
done
grep -q "^READY" "$tmp/sim.out" || { cat "$tmp/sim.log"; fail "orvik-sim did not start"; }
ORVIK_TIME_SCALE=0.05 "$prefix/bin/orvik" values --port "$tmp/line" --samples 2 --format csv \
  >"$tmp/values.out" 2>"$tmp/values.err" || { cat "$tmp/values.err"; fail "orvik values"; }
[ "$(wc -l <"$tmp/values.out")" -eq 3 ] || fail "orvik values printed: $(cat "$tmp/values.out")"
log="$XDG_STATE_HOME/OrvikRescaler/orvik.log"
grep -q "\] \[orvik [0-9]* $tmp/line\] \[info\] \[main\] Closing orvik values, return code 0" "$log" ||
  fail "orvik.log: $(tail -3 "$log" 2>&1)"
[ ! -e "$HOME/orvik.log" ] || fail "orvik logged into the working folder"

# A schema missing from every folder: the refusal names each folder looked in.
rm "$prefix/share/orvik-rescaler/Resources/DeviceSettings.schema.json"
status=0
"$prefix/bin/orvik" values --port "$tmp/line" --samples 1 >/dev/null 2>"$tmp/missing.err" || status=$?
[ "$status" -eq 1 ] || fail "orvik values without a schema ended with $status"
grep -qF "Resources/DeviceSettings.schema.json was found in none of $HOME, $prefix/bin, $prefix/share/orvik-rescaler, $prefix/share/doc/orvik-rescaler" \
  "$tmp/missing.err" || fail "missing schema: $(cat "$tmp/missing.err")"
cp "$(dirname "$0")/../../../resources/schemas/DeviceSettings.schema.json" "$prefix/share/orvik-rescaler/Resources/"

# The window, offscreen and German, from the home folder: its catalogue is
# found in the installed tree, its log lands in the working folder.
LANG=de_DE.UTF-8 LANGUAGE=de QT_QPA_PLATFORM=offscreen "$prefix/bin/OrvikRescaler" >"$tmp/window.out" 2>&1 &
window_pid=$!
for _ in $(seq 150); do
  grep -q "Starting OrvikRescaler" "$HOME/OrvikRescaler.log" 2>/dev/null && break
  sleep 0.1
done
sleep 1
kill -TERM "$window_pid"
status=0
wait "$window_pid" || status=$?
window_pid=""
[ "$status" -eq 1 ] || { cat "$tmp/window.out"; fail "the window ended with $status"; }
grep -q "Closing OrvikRescaler, return code 1" "$HOME/OrvikRescaler.log" || fail "window log: $(cat "$HOME/OrvikRescaler.log")"
if grep -q "Could not load" "$HOME/OrvikRescaler.log"; then fail "$(grep "Could not load" "$HOME/OrvikRescaler.log")"; fi
