#!/usr/bin/env bash
# Plays the sample's sine through the release kova again and again, each
# time on the sound output's headless device (KOVA_SOUND=headless: it mixes
# by the wall clock, so where a sound's end falls among the device's mixes
# changes from run to run), and listens to how it ends. The cases, each a
# sample data set the sample tool writes with its sound options:
#   hardware  a one-shot on the output device's own buffers (the sample's
#             software word 0), placed 10 units right, a 440 Hz sine
#   sequence  the same sine as a sequence of two such samples, its data cut
#             in two and heard one after the other
#   loud      the hardware one-shot with the volume lines' Master group at
#             +96 dB
# A run is CLEAN only when what was heard says so: the recording of the
# device's mix, read by scripts/sound_end.py --whole, holds the whole sine,
# ending on its data's last frames or, when the world switch's stop came
# first, on its 10 ms fade, with no step larger than the sine's own at its
# end or at the edges of any silent hole inside it (the seam between a
# sequence's parts among them); and the game's own lines say that sound
# started, the AI module booted and no line of scripts/ai_faults.sh (a script stopped, a model or module area refused), that the
# first world switched to the second and was freed, and kova exited 0.
# Anything else is a FAULT, its log and recording kept in
# build-release/sound-end-runs/. Ends with a table per case: runs, runs
# clean, ends clean (the step at the sine's end within its own), and the
# worst step heard at an end and at a hole's edge beside the sine's own in
# that run.
# Usage: scripts/sound_end_runs.sh [runs per case (50)] [runs at once (3)] [case ...]
# (every case when none is named). KOVA_FRAMES bounds a run's frames (8000,
# as run.sh); KOVA_RENDERER=null draws nothing, to spare the machine;
# KOVA_JOBS is what the build may run at once (4). Exits 1 when any run is a
# FAULT, 2 on a wrong call.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/scripts/ai_faults.sh"

usage="usage: scripts/sound_end_runs.sh [runs per case (50)] [runs at once (3)] [hardware|sequence|loud ...]"
runs="${1:-50}"
parallel="${2:-3}"
shift $(($# < 2 ? $# : 2))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(hardware sequence loud)
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]] || ! [[ "$parallel" =~ ^[1-9][0-9]*$ ]]; then
  echo "$usage" >&2
  exit 2
fi
declare -A options=(
  [hardware]="--sound-hardware --sound-frequency 440"
  [sequence]="--sound-hardware --sound-parts 2 --sound-frequency 440"
  [loud]="--sound-hardware --sound-volume 96 --sound-frequency 440"
)
for c in "${cases[@]}"; do
  if [ -z "${options[$c]+set}" ]; then
    echo "unknown case \"$c\"; $usage" >&2
    exit 2
  fi
done
frames="${KOVA_FRAMES:-8000}"

export KOVA_JOBS="${KOVA_JOBS:-4}"
. "$root/scripts/release_build.sh"
cmake --build build-release -j "$jobs" --target kova kova_sample_data kova_sample_ai > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kept="build-release/sound-end-runs"
rm -rf "$kept"
mkdir -p "$kept"

# One data set per case; each run gets a home of its own, copied from it.
for c in "${cases[@]}"; do
  template="$work/$c"
  mkdir -p "$template/drives/C/Kova" "$template/game"
  cp build-release/bin/kova build-release/bin/AI_PC_F.DLL "$template/game/"
  # shellcheck disable=SC2086
  if ! build-release/bin/kova_sample_data ${options[$c]} "$template/drives/C/Kova" "$template/game" \
       > "$work/$c.sample.log" 2>&1; then
    cat "$work/$c.sample.log"
    echo "the sample data of case $c cannot be written"
    exit 1
  fi
  python3 "$root/scripts/sample_settings.py" "$template/config"
  seconds=$(sed -n 's/^kova_sample_data: the sine lasts \([0-9.]*\) s$/\1/p' "$work/$c.sample.log")
  if [ -z "$seconds" ]; then
    echo "the sample tool did not say how long the sine of case $c lasts"
    exit 1
  fi
  echo "$seconds" > "$work/$c.seconds"
done

# One run: prints "<case> <run> CLEAN|FAULT <step at its end> <step at a hole's
# edge> <its own step>: what was heard" (- for a figure not heard).
run_one() {
  local c=$1 i=$2
  local home="$work/$c-run$i"
  cp -a "$work/$c" "$home"
  local log="$home/kova.log" wav="$home/sound.wav" status
  set +e
  (cd "$home/game" && KOVA_HOME="$home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KOVA_SOUND=headless \
     KOVA_SOUND_WAV="$wav" KOVA_QUIT_AFTER_FRAMES="$frames" timeout 600 ./kova /bgl 'C:\Kova\sample.big' \
     > "$log" 2>&1)
  status=$?
  set -e
  local heard end_ok=0 report=""
  heard=$(python3 "$root/scripts/sound_end.py" --whole "$wav" "$(cat "$work/$c.seconds")" 2>&1) && end_ok=1
  # The largest step at its end, the largest at a hole's edge (- when it
  # has no hole) and its own.
  local step own edge
  step=$(sed -n 's/.*largest step over its last 50 ms and into what follows \([0-9]*\), .*/\1/p' <<< "$heard")
  own=$(sed -n "s/.*the sine's own \\([0-9]*\\)\$/\\1/p" <<< "$heard")
  edge=$(sed -n "s/.*a hole's edge steps by \\([0-9]*\\) .*/\\1/p" <<< "$heard")
  # A hole whose edges pass is said without its step: within its own.
  if [ -z "$edge" ] && grep -q 'every hole faded at both edges' <<< "$heard"; then edge=$own; fi
  if [ "$end_ok" != 1 ]; then
    report="the sound's end: $heard"
  elif ! grep -q '^kova: sound started: ' "$log"; then
    report="sound did not start"
  elif ! grep -q -E '^kova: AI module AI_PC_F.DLL booted \(letter f\)' "$log"; then
    report="the AI module did not boot"
  elif grep -q -E "$ai_fault_lines" "$log"; then
    report="$(grep -m1 -E "$ai_fault_lines" "$log")"
  elif ! grep -q -E '^kova: switch to world' "$log" || ! grep -q -E '^kova: world 0x[0-9A-F]{8} freed' "$log"; then
    report="the run never switched to the second world and freed the first"
  elif [ "$status" != 0 ]; then
    report="kova exited $status"
  fi
  if [ -z "$report" ]; then
    echo "$c $i CLEAN ${step:--} ${edge:--} ${own:--}: $heard"
  else
    cp "$log" "$kept/$c-run$i-FAULT.log"
    [ -f "$wav" ] && cp "$wav" "$kept/$c-run$i-FAULT.wav"
    echo "$c $i FAULT ${step:--} ${edge:--} ${own:--}: $report"
  fi
  rm -rf "$home"
}
export -f run_one
export root work frames kept

for c in "${cases[@]}"; do
  for i in $(seq 1 "$runs"); do
    echo "$c $i"
  done
done | xargs -P "$parallel" -L 1 bash -c 'run_one "$0" "$1"' | tee "$work/results.txt"

echo
printf '%-9s %5s %6s %6s  %-26s %s\n' case runs clean "ends" "worst end vs its own (run)" \
       "worst hole edge vs its own (run)"
fault=0
for c in "${cases[@]}"; do
  awk -v c="$c" '
    function worse(step, own, best) { return step != "-" && own != "-" && own > 0 && (best == "" || step / own > best) }
    $1 == c { runs++; if ($3 == "CLEAN") clean++
              if ($4 != "-" && $6 != "-" && $4 <= $6 + 1) ends++
              if (worse($4, $6, end_worst)) { end_worst = $4 / $6; end_at = sprintf("%d vs %d (run %d)", $4, $6, $2) }
              if (worse($5, $6, edge_worst)) { edge_worst = $5 / $6; edge_at = sprintf("%d vs %d (run %d)", $5, $6, $2) } }
    END { printf "%-9s %5d %6d %6d  %-26s %s\n", c, runs, clean, ends, end_at == "" ? "none heard" : end_at,
                 edge_at == "" ? "no hole" : edge_at
          exit runs == clean && runs > 0 ? 0 : 1 }' "$work/results.txt" || fault=1
done
[ "$fault" = 0 ]
