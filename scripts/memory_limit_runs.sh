#!/usr/bin/env bash
# Runs the sample (as scripts/run.sh builds and lays it out: a release kova,
# the sample data, the sample's AI module beside kova) again and again under
# a limit on its address space (`ulimit -v`), and sorts how each run ended:
#   ok        exit 0
#   refused   a non-zero exit of kova's own after an error it logged
#   FAULT     an abort or a signal (exit 128 and over), a timeout, or a
#             non-zero exit with no error logged
# Each limit names the renderer it runs with: null (the Direct3D stand-in
# draws nothing) or gl (OpenGL, off screen); a bare number runs null.
# Usage: scripts/memory_limit_runs.sh [runs per limit (30)] [renderer:MB ... (null:384 null:256 gl:384)]
# e.g.   scripts/memory_limit_runs.sh 5 null:512 gl:256
# KOVA_FRAMES sets the frames of a run (300). Exits 1 when any run is a
# FAULT. The log of each run that is not ok is kept in
# build-release/memory-limit-logs/ (the last runs of each limit).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

runs="${1:-30}"
shift || true
limits=("$@")
[ ${#limits[@]} -eq 0 ] && limits=(null:384 null:256 gl:384)

# Builds the release and lays out the game and its data.
. "$root/scripts/sample_game.sh"

logs="build-release/memory-limit-logs"
mkdir -p "$logs"
frames="${KOVA_FRAMES:-300}"
faults=0
for spec in "${limits[@]}"; do
  renderer=null
  limit="$spec"
  if [[ "$spec" == *:* ]]; then
    renderer="${spec%%:*}"
    limit="${spec#*:}"
  fi
  # Only this limit's old logs go, so that two sets of limits can run at once.
  rm -f "$logs/${renderer}-${limit}MB-"*
  ok=0 refused=0 fault=0
  for ((i = 1; i <= runs; ++i)); do
    log="$home/run.log"
    set +e
    (
      ulimit -v $((limit * 1024))
      KOVA_HOME="$home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KOVA_QUIT_AFTER_FRAMES="$frames" \
        KOVA_RENDERER="$renderer" KOVA_SOUND=headless timeout 600 "$game/kova" /bgl 'C:\Kova\sample.big' > "$log" 2>&1
    )
    status=$?
    set -e
    if [ "$status" = 0 ]; then
      ok=$((ok + 1))
      continue
    fi
    kept="$logs/${renderer}-${limit}MB-run$i-exit$status.log"
    cp "$log" "$kept"
    if [ "$status" -lt 124 ] && grep -q -i -E 'error|cannot|refused|no memory|out of memory' "$log"; then
      refused=$((refused + 1))
      # The last error said is the one the run stopped for.
      echo "${renderer} ${limit} MB run $i: refused (exit $status): $(grep -i -E 'error|cannot|refused|no memory|out of memory' "$log" | tail -n 1)"
    else
      fault=$((fault + 1))
      echo "${renderer} ${limit} MB run $i: FAULT (exit $status): $(tail -n 1 "$log")"
    fi
  done
  echo "${renderer} ${limit} MB: $runs run(s): $ok ok, $refused refused, $fault FAULT"
  faults=$((faults + fault))
done
[ "$faults" = 0 ]
