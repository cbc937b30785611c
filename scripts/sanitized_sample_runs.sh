#!/usr/bin/env bash
# Runs the sample again and again with the sanitized build's kova
# (AddressSanitizer and UndefinedBehaviorSanitizer, as the tests build it)
# and the null renderer, to catch faults that show only now and then (a
# worker reading what another thread freed). Each run lays out the game as
# scripts/sample_game.sh does, from the test build folder `build`.
# Each run plays the sample as run.sh does, to its own end: the first world,
# the switch to the second and the first's frees, the second world's movie
# (the AI ends the game 20 frames after it starts); the frame bound is only
# a backstop. Each run records what the headless sound device mixed
# (KOVA_SOUND=headless, KOVA_SOUND_WAV) and traces the sphere above the
# first world's ledge, whose only collision is its stored zone set's mesh,
# and the zone-box object beside it, whose box only its zone makes;
# scripts/sound_end.py judges the
# sample's sine in it as run.sh does: its end and the edges of any silent
# hole in it with no step larger than its own, nothing of it heard twice or
# out of order. A run is CLEAN when it exits 0 with no sanitizer report, its
# log shows the AI module booted, the switch to the second world and the
# first world freed, the sphere resting on the ledge, the zone-box object's
# box that of its zone, and no "AI error"
# line, and its sound's end passes;
# anything else is a FAULT. The log of every run is kept in
# build/sanitized-run-logs/, with the recording of a FAULT.
# Usage: scripts/sanitized_sample_runs.sh [runs (200)] [runs at once (2)]
# KOVA_FRAMES bounds the frames of a run (8000, as run.sh). Exits 1 when any
# run is a FAULT.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/ai_faults.sh"
cd "$root"

runs="${1:-200}"
parallel="${2:-2}"
frames="${KOVA_FRAMES:-8000}"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
      -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DKOVA_SANITIZE=ON -DKOVA_TESTS=ON -DKOVA_BENCH=ON -DKOVA_UNITY=ON > /dev/null
cmake --build build -j "${KOVA_JOBS:-4}" --target kova kova_sample_data kova_sample_ai > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One sample data set for every run; each run gets a home of its own.
template="$work/template"
mkdir -p "$template/drives/C/Kova" "$template/game"
cp build/bin/kova "$template/game/kova"
cp build/bin/AI_PC_F.DLL "$template/game/AI_PC_F.DLL"
ASAN_OPTIONS=detect_leaks=0 build/bin/kova_sample_data "$template/drives/C/Kova" "$template/game" > "$work/sample.log"
python3 "$root/scripts/sample_settings.py" "$template/config"
sine_seconds=$(sed -n 's/^kova_sample_data: the sine lasts \([0-9.]*\) s$/\1/p' "$work/sample.log" | head -n 1)

logs="build/sanitized-run-logs"
rm -rf "$logs"
mkdir -p "$logs"

# One run: prints CLEAN or FAULT with its reason.
run_one() {
  local i=$1 home="$work/run$1"
  cp -a "$template" "$home"
  local log="$home/kova.log" wav="$home/sound.wav" status
  set +e
  (cd "$home/game" && KOVA_HOME="$home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KOVA_RENDERER=null \
     KOVA_SOUND=headless KOVA_SOUND_WAV="$wav" KOVA_QUIT_AFTER_FRAMES="$frames" KOVA_TRACE_OBJECTS=0x00B1002C,0x00B1002E \
     ASAN_OPTIONS="detect_stack_use_after_return=1:abort_on_error=0" UBSAN_OPTIONS=print_stacktrace=1 \
     timeout 900 ./kova /bgl 'C:\Kova\sample.big' > "$log" 2>&1)
  status=$?
  set -e
  local report
  report=$(grep -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|WARNING: .*Sanitizer' "$log" || true)
  # The world switch and the first world's frees are what the runs are for.
  local switched freed
  switched=$(grep -c -E '^kova: switch to world' "$log" || true)
  freed=$(grep -c -E '^kova: world 0x[0-9A-F]{8} freed' "$log" || true)
  if [ -z "$report" ] && [ "$status" = 0 ] && { [ "$switched" = 0 ] || [ "$freed" = 0 ]; }; then
    report="the run never switched to the second world and freed the first (switches $switched, frees $freed)"
  fi
  # The ledge's sphere last seen at z = 1.5 in the first world's frame (it
  # lies at z = -3): the ledge's mesh made its shape.
  local ledge
  ledge=$(grep -E '^kova: t=[0-9.]+ object 0x00B1002C at ' "$log" | tail -n 1 | sed 's/.*, \(-\{0,1\}[0-9.]*\))$/\1/')
  if [ -z "$report" ] && [ "$status" = 0 ] && ! awk -v z="${ledge:-x}" 'BEGIN { exit !(z + 3 > 1.48 && z + 3 < 1.52) }'; then
    report="the sphere above the ledge did not rest on it (last z ${ledge:-never traced}, in the world's frame 1.5 is asked)"
  fi
  # The zone-box object beside the ledge: its world box is the one its zone
  # makes, (13, 19.5, 0) to (15, 20.5, 2) as traced (the world lies at
  # (2, 14, -3)); without it the box stays empty.
  local box
  box=$(grep -E '^kova: t=[0-9.]+ box of 0x00B1002E: ' "$log" | tail -n 1 | sed 's/.*: //')
  if [ -z "$report" ] && [ "$status" = 0 ] && [ "$box" != "(13.000, 19.500, 0.000) to (15.000, 20.500, 2.000)" ]; then
    report="the zone-box object's box is not its zone's (last ${box:-never traced}; (13.000, 19.500, 0.000) to (15.000, 20.500, 2.000) is asked)"
  fi
  # The module beside kova runs the scripts; a script that stopped is no
  # clean run, even when the world switched.
  if [ -z "$report" ] && ! grep -q -E '^kova: AI module AI_PC_F.DLL booted \(letter f\)' "$log"; then
    report="the AI module did not boot: $(grep -m1 -E 'AI module|module.s .* area' "$log" || true)"
  fi
  if [ -z "$report" ] && grep -q -E 'AI code runs interpreted|AI module .* is not used' "$log"; then
    report="the AI module was let go during the game: $(grep -m1 -E 'AI code runs interpreted|AI module .* is not used' "$log")"
  fi
  if [ -z "$report" ] && grep -q -E "$ai_fault_lines" "$log"; then
    report="$(grep -m1 -E "$ai_fault_lines" "$log")"
  fi
  # What was heard: the sine's end and its holes' edges, as run.sh judges them.
  local heard
  if ! heard=$(python3 "$root/scripts/sound_end.py" "$wav" "${sine_seconds:-0}" 2>&1) && [ -z "$report" ]; then
    report="the sound's end: $heard"
  fi
  if [ "$status" = 0 ] && [ -z "$report" ]; then
    cp "$log" "$logs/run$i-CLEAN-exit$status.log"
    echo "run $i: CLEAN (switched to the second world, first world freed, the sphere on the ledge, the zone-box object boxed by its zone; sound's end: $heard)"
  else
    cp "$log" "$logs/run$i-FAULT-exit$status.log"
    [ -f "$wav" ] && cp "$wav" "$logs/run$i-FAULT.wav"
    echo "run $i: FAULT (exit $status): ${report:-$(tail -n 1 "$log")}"
  fi
  rm -rf "$home"
}
export -f run_one
export root work template frames logs sine_seconds

seq 1 "$runs" | xargs -P "$parallel" -I{} bash -c 'run_one {}' | tee "$work/results.txt"
clean=$(grep -c ': CLEAN' "$work/results.txt" || true)
fault=$(grep -c ': FAULT' "$work/results.txt" || true)
echo "$runs run(s) of at most $frames frames: $clean clean (each switched worlds and freed the first, its sphere rested on the ledge, its zone-box object was boxed by its zone, its sound's end passed), $fault FAULT"
[ "$fault" = 0 ]
