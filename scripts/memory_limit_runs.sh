#!/usr/bin/env bash
# Runs the sample (as scripts/run.sh builds and lays it out: a release kova,
# the sample data, the sample's AI module beside kova) again and again under
# a limit on its address space (`ulimit -v`), and sorts how each run ended:
#   ok         exit 0, and the game played: the AI module beside kova booted,
#              the walker reached its goal and the world switched to the
#              second, and no line of scripts/ai_faults.sh was logged (an "AI error", a refused model or module area) (for gl: with its
#              OpenGL device made)
#   no device  gl only: the OpenGL device was refused, so the run says
#              nothing of the driver under the limit; not ok
#   refused    kova's own end for memory (exit 3 with its out-of-memory line)
#   FAULT      an abort or a signal (exit 128 and over), a timeout, any
#              other non-zero exit, or an exit 0 of a game that did not play:
#              no module booted, the module let go during the game (its code
#              then runs interpreted), no world switch, or an AI error (the
#              run reached its frame budget with its scripts stopped)
# Each limit names the renderer it runs with: null (the Direct3D stand-in
# draws nothing) or gl (OpenGL, off screen); a bare number runs null. The gl
# sets run where a device can be made (at 384 MB none can). A limit may
# carry its own count of runs: gl:1024x30.
# Usage: scripts/memory_limit_runs.sh [runs per limit (30)] [renderer:MB[xRUNS] ...]
#        (default null:384 null:256 gl:1024x30 gl:2048x10)
# e.g.   scripts/memory_limit_runs.sh 5 null:512 gl:1536
# KOVA_FRAMES bounds the frames of a run (8000, as run.sh: the sample ends
# itself well before). Exits 1 when any run is a FAULT, a gl run had no
# device, or no run of a limit played. The log of every run is kept in build-release/memory-limit-logs/
# (named by renderer, limit, run, verdict and exit status).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/ai_faults.sh"
cd "$root"

runs="${1:-30}"
shift || true
limits=("$@")
[ ${#limits[@]} -eq 0 ] && limits=(null:384 null:256 gl:1024x30 gl:2048x10)

# Builds the release and lays out the game and its data.
. "$root/scripts/sample_game.sh"

logs="build-release/memory-limit-logs"
mkdir -p "$logs"
frames="${KOVA_FRAMES:-8000}"
faults=0
table=""
for spec in "${limits[@]}"; do
  renderer=null
  limit="$spec"
  count="$runs"
  if [[ "$spec" == *:* ]]; then
    renderer="${spec%%:*}"
    limit="${spec#*:}"
  fi
  if [[ "$limit" == *x* ]]; then
    count="${limit#*x}"
    limit="${limit%%x*}"
  fi
  # Only this limit's old logs go, so that two sets of limits can run at once.
  rm -f "$logs/${renderer}-${limit}MB-"*
  ok=0 nodevice=0 refused=0 fault=0
  for ((i = 1; i <= count; ++i)); do
    log="$home/run.log"
    set +e
    (
      ulimit -v $((limit * 1024))
      KOVA_HOME="$home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KOVA_QUIT_AFTER_FRAMES="$frames" \
        KOVA_RENDERER="$renderer" KOVA_SOUND=headless timeout 600 "$game/kova" /bgl 'C:\Kova\sample.big' > "$log" 2>&1
    )
    status=$?
    set -e
    # A gl run whose device was refused drew nothing with the driver.
    if [ "$renderer" = gl ] && [ "$status" -lt 124 ] &&
       grep -q -E 'graphics device cannot be created|too little memory left for an OpenGL context|no OpenGL 4.5 core context' "$log"; then
      nodevice=$((nodevice + 1))
      cp "$log" "$logs/${renderer}-${limit}MB-run$i-nodevice-exit$status.log"
      echo "${renderer} ${limit} MB run $i: no device (exit $status): $(grep -E 'Direct3D|graphics device' "$log" | tail -n 1)"
      continue
    fi
    if [ "$status" = 0 ]; then
      # An exit 0 says only that the frames ran out or the game ended: what
      # the game did is in its log.
      why=""
      if ! grep -q -E '^kova: AI module AI_PC_F.DLL booted \(letter f\)' "$log"; then
        why="the AI module did not boot: $(grep -m1 -E 'AI module|module.s .* area' "$log" || true)"
      elif grep -q -E 'AI code runs interpreted|AI module .* is not used' "$log"; then
        why="the AI module was let go during the game: $(grep -m1 -E 'AI code runs interpreted|AI module .* is not used' "$log")"
      elif ! grep -q -E '^kova: switch to world 0x00B20000' "$log"; then
        why="the world never switched to the second"
      elif grep -q -E "$ai_fault_lines" "$log"; then
        why="$(grep -m1 -E "$ai_fault_lines" "$log")"
      fi
      if [ -z "$why" ]; then
        ok=$((ok + 1))
        cp "$log" "$logs/${renderer}-${limit}MB-run$i-ok-exit$status.log"
        continue
      fi
      fault=$((fault + 1))
      cp "$log" "$logs/${renderer}-${limit}MB-run$i-FAULT-exit$status.log"
      echo "${renderer} ${limit} MB run $i: FAULT (exit 0, the game did not play): $why"
      continue
    fi
    # Only kova's own end for memory is a refusal: any other error line (an
    # AI error among them) says nothing of the limit.
    if [ "$status" = 3 ] && grep -q -E 'out of memory' "$log"; then
      refused=$((refused + 1))
      cp "$log" "$logs/${renderer}-${limit}MB-run$i-refused-exit$status.log"
      echo "${renderer} ${limit} MB run $i: refused (exit $status): $(grep -E 'out of memory' "$log" | tail -n 1)"
    else
      fault=$((fault + 1))
      cp "$log" "$logs/${renderer}-${limit}MB-run$i-FAULT-exit$status.log"
      echo "${renderer} ${limit} MB run $i: FAULT (exit $status): $(tail -n 1 "$log")"
    fi
  done
  echo "${renderer} ${limit} MB: $count run(s): $ok ok, $nodevice no device, $refused refused, $fault FAULT"
  table+="| ${renderer} | ${limit} MB | $count | $ok | $nodevice | $refused | $fault |"$'\n'
  faults=$((faults + fault + nodevice))
  # A limit at which no run played shows nothing of the game under it.
  if [ "$ok" = 0 ]; then
    echo "${renderer} ${limit} MB: no run played"
    faults=$((faults + 1))
  fi
done
echo
echo "| renderer | limit | runs | ok | no device | refused | FAULT |"
echo "|---|---|---|---|---|---|---|"
printf '%s' "$table"
[ "$faults" = 0 ]
