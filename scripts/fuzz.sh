#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz, runs each target for
# a while starting from its saved corpus, several at a time, minimises every
# finding into fuzz/findings/ and prints one table: target, executions, result.
#
#   scripts/fuzz.sh [--seconds N] [--parallel P] [--no-build] [TARGET...]
#
# --seconds is each target's run (300 by default), --parallel how many run at
# once (3). TARGET names fuzz/TARGET.cpp (every target otherwise). Each run has
# -rss_limit_mb=512: an input that takes more memory is a finding. An input
# that takes a second of wall time or more is replayed alone and judged by the
# least processor time of three replays: from 1 s it is a finding (a loaded
# machine stretches wall time far more than processor time); -timeout=10 only
# ends a run an input holds.
# New coverage is kept in build-fuzz/corpus/<target>, not in the saved corpus:
# a fixed finding becomes a seed in fuzz/corpus/<target>, made by the
# target's seed test from the project's writers where there is one. The table
# gives per target the seconds it ran, its executions, its coverage (edges once
# the corpora are read > edges at the end), the processor time of
# its slowest input (below 1 s when none took a second of wall time), the load
# at its start and end and the result. Exits 1 when a target found something
# or did not run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=300
parallel=3
build=1
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift ;;
    --parallel) parallel="$2"; shift ;;
    --no-build) build=0 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) names+=("$1") ;;
  esac
  shift
done
if [ ${#names[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do names+=("$(basename "$f" .cpp)"); done
fi

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs=${KOVA_FUZZ_JOBS:-$(nproc)}

if [ "$build" = 1 ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
        -DKOVA_FUZZ=ON -DKOVA_TESTS=OFF -DKOVA_BENCH=OFF -DKOVA_UNITY=ON >/dev/null
  cmake --build build-fuzz -j "$jobs" --target "${names[@]}"
fi

out=build-fuzz/runs
mkdir -p "$out" fuzz/findings
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
# Targets write each input to a file in a folder of their own: on a disk a
# build keeps busy, opening it can outlast the timeout. Memory answers at once.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
# A sanitizer report ends the run, whichever sanitizer made it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# Processor seconds (user + system) a replay of an input takes: the least of
# three, since processors shared with other work (a loaded host, a sibling
# hardware thread) stretch processor time too, never shrink it. The replay
# runs without the fuzzer's leak check: a lone replay's first run allocates
# what the program keeps for later runs, so the fuzzer would run the input a
# second time looking for a leak and the input would be charged twice (leaks
# are found by the fuzzing run itself).
processor_seconds() {
  local t best="" i
  for i in 1 2 3; do
    t=$( { TIMEFORMAT='%U %S'; time "$1" -detect_leaks=0 "$2" >/dev/null 2>&1; } 2>&1 | tail -1)
    best=$(awk -v u="${t% *}" -v s="${t#* }" -v b="$best" \
           'BEGIN { c = u + s; printf "%.2f", (b == "" || c < b) ? c : b }')
  done
  echo "$best"
}

# What an input itself costs: its replay less that of a one-byte input, which
# is the program's start (up to a second in the sanitized build).
input_seconds() {
  local empty="$3/one-byte" whole start
  printf 'x' >"$empty"
  whole=$(processor_seconds "$1" "$2")
  start=$(processor_seconds "$1" "$empty")
  awk -v w="$whole" -v s="$start" 'BEGIN { d = w - s; printf "%.2f", d < 0 ? 0 : d }'
}

# One target: fuzz it and judge whatever it left behind.
run_one() {
  local n=$1 exe=build-fuzz/fuzz/$1 work=$out/$1
  rm -rf "$work"
  mkdir -p "$work/artifacts" "$work/judged" "build-fuzz/corpus/$n"
  if [ ! -x "$exe" ]; then
    echo "not built" >"$work/result"
    return
  fi
  local seeds=()
  [ -d "fuzz/corpus/$n" ] && seeds+=("fuzz/corpus/$n")
  local status found=0 spent=0 start noted
  cut -d' ' -f1 /proc/loadavg >"$work/load"
  # A run a timeout under load ended goes on for the time it had left, from
  # the corpus it grew.
  while :; do
    status=0 noted=0 start=$(date +%s)
    "$exe" -max_total_time="$((seconds - spent))" -rss_limit_mb=512 -timeout=10 -report_slow_units=1 \
           -print_final_stats=1 \
           -artifact_prefix="$work/artifacts/" "build-fuzz/corpus/$n" "${seeds[@]}" \
           >>"$work/log" 2>&1 || status=$?
    spent=$((spent + $(date +%s) - start))
    for a in "$work"/artifacts/*; do
      [ -f "$a" ] || continue
      judge "$n" "$exe" "$a" "$work" && found=1 || noted=1
      mv "$a" "$work/judged/"
    done
    [ "$status" != 0 ] && [ "$found" = 0 ] && [ "$noted" = 1 ] && [ "$spent" -lt "$seconds" ] || break
  done
  echo "$spent" >"$work/seconds"
  echo "$(cat "$work/load") to $(cut -d' ' -f1 /proc/loadavg)" >"$work/load"
  grep -oE '^stat::number_of_executed_units: *[0-9]+' "$work/log" | grep -oE '[0-9]+$' |
    awk '{ t += $1 } END { print t + 0 }' >"$work/execs"
  # Coverage: the edges the corpus reached at the start and at the end.
  { grep -m1 -oE 'INITED cov: [0-9]+' "$work/log" | grep -oE '[0-9]+$' || echo -; } >"$work/cov"
  { grep -oE '(cov|DONE +cov): [0-9]+' "$work/log" | tail -1 | grep -oE '[0-9]+$' || echo -; } >>"$work/cov"
  if [ "$found" = 1 ]; then
    local first
    first=$(grep -m1 -oE 'ERROR: [A-Za-z]+: [a-z-]+|runtime error: [^ ]+( [^ ]+){0,3}|SUMMARY: [A-Za-z]+: [^ ]+' \
            "$work/log" || true)
    echo "FOUND $(cut -d' ' -f2 "$work/findings" | sort -u | tr '\n' ' ')${first:+($first)}" >"$work/result"
  elif [ "$status" != 0 ] && [ "$noted" = 0 ]; then
    echo "FAILED (exit $status, see $work/log)" >"$work/result"
  else
    echo "clean" >"$work/result"
  fi
}

# One artifact a run left: true when it is a finding, which goes to
# fuzz/findings (a crash shrunk first). An input that took a second of wall
# time (a slow unit, or a timeout that ended the run) is judged by the
# least processor time of three replays alone: under a second it is only
# noted, as the load's doing. The slowest such time is kept for the table.
judge() {
  local n=$1 exe=$2 a=$3 work=$4 kind name
  kind=$(basename "$a" | cut -d- -f1)
  if [ "$kind" = timeout ] || [ "$kind" = slow ]; then
    local cpu what
    cpu=$(input_seconds "$exe" "$a" "$work")
    awk -v c="$cpu" -v m="$(cat "$work/slowest" 2>/dev/null || echo 0)" \
        'BEGIN { printf "%.2f\n", (c > m ? c : m) }' >"$work/slowest.new"
    mv "$work/slowest.new" "$work/slowest"
    [ "$kind" = slow ] && what="a second of wall time or more" || what="a wall-clock timeout"
    if awk -v c="$cpu" 'BEGIN { exit !(c < 1.0) }'; then
      echo "$what under load; replays in $cpu s of processor time: $(basename "$a")" >>"$work/notes"
      return 1
    fi
    kind="$kind (${cpu} s of processor time)"
  fi
  name="fuzz/findings/$n-$(basename "$a")"
  if [ "$kind" = crash ] && "$exe" -minimize_crash=1 -max_total_time=60 -rss_limit_mb=512 -timeout=10 \
        -exact_artifact_path="$name" "$a" >"$work/minimise.log" 2>&1 && [ -f "$name" ]; then
    :
  else
    cp "$a" "$name"
  fi
  echo "$name $kind" >>"$work/findings"
}

started=$(date +%s)
running=0
for n in "${names[@]}"; do
  echo "fuzzing $n for $seconds s (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  run_one "$n" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true
echo "fuzzing took $(($(date +%s) - started)) s of wall time, $parallel targets at a time" >&2

failed=0
printf '%-32s %7s %12s %12s %8s %-14s %s\n' target seconds executions coverage slowest load result
for n in "${names[@]}"; do
  w=$out/$n
  result=$(cat "$w/result" 2>/dev/null || echo "did not run")
  execs=$(cat "$w/execs" 2>/dev/null || true)
  spent=$(cat "$w/seconds" 2>/dev/null || true)
  slowest=$(cat "$w/slowest" 2>/dev/null || echo "<1")
  load=$(cat "$w/load" 2>/dev/null || true)
  cov=$(paste -sd'>' "$w/cov" 2>/dev/null || true)
  printf '%-32s %7s %12s %12s %8s %-14s %s\n' "$n" "${spent:--}" "${execs:--}" "${cov:--}" "$slowest" "${load:--}" \
         "$result"
  [ "$result" = clean ] || failed=1
  for f in findings notes; do
    [ -f "$w/$f" ] && sed 's/^/    /' "$w/$f"
  done
done
exit "$failed"
