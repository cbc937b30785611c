#!/usr/bin/env bash
# Runs the sound ThreadSanitizer tests over and over, several copies at once
# on few cores, the load under which their races showed up in CI. Not a CI
# entry: a race that shows once in a hundred runs needs hundreds of runs.
#
#   scripts/tsan_sound_stress.sh [runs] [copies] [cores]
#
# runs   total runs of each test program (default 400)
# copies programs running at once (default 4)
# cores  the processors they share, as taskset takes them (default 0,1)
#
# Needs the ThreadSanitizer build of scripts/test.sh (build-tsan). Failing
# runs keep their output under build-tsan/tsan-stress/.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-400}
copies=${2:-4}
cores=${3:-0,1}
bin="$root/build-tsan/tests"
# KOVA_TSAN_PROGRAMS (space-separated) picks fewer of them.
read -r -a programs <<<"${KOVA_TSAN_PROGRAMS:-platform_dsound_tsan_tests vusk_tsan_tests engine_sound_tsan_tests}"
for p in "${programs[@]}"; do
  if [ ! -x "$bin/$p" ]; then
    echo "missing $bin/$p: build the ThreadSanitizer build first (scripts/test.sh, build-tsan)" >&2
    exit 2
  fi
done
logs="$root/build-tsan/tsan-stress"
mkdir -p "$logs"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
# A report fails the run even where a test would carry on.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}halt_on_error=1"

# One run: its number, the program; prints "ok" or "FAIL" with the program.
one() {
  local n=$1 p=$2 log="$logs/$2.$1.log"
  if taskset -c "$cores" timeout 600 "$bin/$p" >"$log" 2>&1; then
    rm -f "$log"
    echo "ok $p"
  else
    echo "FAIL $p $log"
  fi
}
export -f one
export bin logs cores

start=$(date +%s)
results=$(for n in $(seq 1 "$runs"); do
  for p in "${programs[@]}"; do echo "$n $p"; done
done | xargs -P "$copies" -n 2 bash -c 'one "$0" "$1"')
elapsed=$(( $(date +%s) - start ))
failed=$(grep -c '^FAIL' <<<"$results")
total=$(grep -c . <<<"$results")
echo "$total runs ($runs of each of ${#programs[@]} programs), $copies at once on cores $cores, ${elapsed}s: $failed failed"
grep '^FAIL' <<<"$results"
[ "$failed" -eq 0 ]
