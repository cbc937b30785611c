#!/usr/bin/env bash
# Runs the release kova on the effects world (tools/lib/effects_world_writer.h:
# a generator whose validation fails, a sun and a lamp placed by position
# with day keys, NaN and infinite light fields, an object's own effect list
# of two emitters, a terrain of 2 x 2 tiles of 8 samples) again and again,
# each run a bounded number of frames drawn off screen, and counts the runs
# that shut down clean: exit status 0, no signal, every frame run, kova's
# last shut-down step logged and no "AI error" line. Prints "<clean> of
# <runs> runs shut down clean" and exits 1 unless every run did. The log of
# every run is kept in build-release/effects-world-logs/.
# Usage: scripts/effects_world_runs.sh [runs (50)] [frames per run (300)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/ai_faults.sh"
cd "$root"

runs="${1:-50}"
frames="${2:-300}"

. "$root/scripts/release_build.sh"
cmake --build build-release -j "$jobs" --target kova kova_effects_world

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/drives/C/Kova" "$home/game"
ln build-release/bin/kova "$home/game/kova" 2>/dev/null || cp build-release/bin/kova "$home/game/kova"
build-release/bin/kova_effects_world "$home/drives/C/Kova"

logs="build-release/effects-world-logs"
rm -rf "$logs"
mkdir -p "$logs"
clean=0
for ((i = 1; i <= runs; ++i)); do
  log="$home/run.log"
  set +e
  KOVA_HOME="$home" SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" SDL_AUDIODRIVER=dummy KOVA_SOUND=off \
    KOVA_QUIT_AFTER_FRAMES="$frames" timeout 600 "$home/game/kova" /bgl 'C:\Kova\effects.big' > "$log" 2>&1
  status=$?
  set -e
  if [ "$status" = 0 ] && grep -q "main loop ended after $frames frames" "$log" &&
     grep -q '^kova: Trov::Shutdown' "$log" && ! grep -q -E "$ai_fault_lines" "$log"; then
    clean=$((clean + 1))
    cp "$log" "$logs/run-$i-clean.log"
  else
    # 128 and over: a signal (124 a timeout).
    echo "run $i: exit status $status; its log is $logs/run-$i.log"
    cp "$log" "$logs/run-$i.log"
  fi
done
echo "$clean of $runs runs shut down clean ($frames frames each)"
[ "$clean" = "$runs" ]
