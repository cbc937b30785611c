#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz, runs each target for
# a while starting from its saved corpus, several at a time, minimises every
# finding into fuzz/findings/ and prints one table: target, executions, result.
#
#   scripts/fuzz.sh [--seconds N] [--parallel P] [--no-build] [TARGET...]
#
# --seconds is each target's run (300 by default), --parallel how many run at
# once (3). TARGET names fuzz/TARGET.cpp (every target otherwise). Each run has
# -rss_limit_mb=512 -timeout=2: an input that takes more memory or more than
# 2 s is a finding too. New coverage is kept in build-fuzz/corpus/<target>,
# not in the saved corpus: a fixed finding is added to fuzz/corpus/<target>
# by hand. Exits 1 when a target found something or did not run.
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
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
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
# A sanitizer report ends the run, whichever sanitizer made it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# One target: fuzz it, then shrink whatever it left behind into fuzz/findings.
run_one() {
  local n=$1 exe=build-fuzz/fuzz/$1 work=$out/$1
  rm -rf "$work"
  mkdir -p "$work/artifacts" "build-fuzz/corpus/$n"
  if [ ! -x "$exe" ]; then
    echo "not built" >"$work/result"
    return
  fi
  local seeds=()
  [ -d "fuzz/corpus/$n" ] && seeds+=("fuzz/corpus/$n")
  local status=0
  "$exe" -max_total_time="$seconds" -rss_limit_mb=512 -timeout=2 -print_final_stats=1 \
         -artifact_prefix="$work/artifacts/" "build-fuzz/corpus/$n" "${seeds[@]}" \
         >"$work/log" 2>&1 || status=$?
  grep -oE '^stat::number_of_executed_units: *[0-9]+' "$work/log" | grep -oE '[0-9]+$' >"$work/execs" || true
  local found=0
  for a in "$work"/artifacts/*; do
    [ -f "$a" ] || continue
    found=1
    local kind name
    kind=$(basename "$a" | cut -d- -f1)
    name="fuzz/findings/$n-$(basename "$a")"
    # Minimising keeps the same fault; a timeout or memory finding is kept as it is.
    if [ "$kind" = crash ] && "$exe" -minimize_crash=1 -max_total_time=60 -rss_limit_mb=512 -timeout=2 \
          -exact_artifact_path="$name" "$a" >"$work/minimise.log" 2>&1 && [ -f "$name" ]; then
      :
    else
      cp "$a" "$name"
    fi
    echo "$kind $name" >>"$work/findings"
  done
  if [ "$found" = 1 ]; then
    local first
    first=$(grep -m1 -oE 'ERROR: [A-Za-z]+: [a-z-]+|runtime error: [^ ]+( [^ ]+){0,3}|SUMMARY: [A-Za-z]+: [^ ]+' \
            "$work/log" || true)
    echo "FOUND $(cut -d' ' -f1 "$work/findings" | sort -u | tr '\n' ' ')${first:+($first)}" >"$work/result"
  elif [ "$status" != 0 ]; then
    echo "FAILED (exit $status, see $work/log)" >"$work/result"
  else
    echo "clean" >"$work/result"
  fi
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
printf '%-32s %12s  %s\n' target executions result
for n in "${names[@]}"; do
  result=$(cat "$out/$n/result" 2>/dev/null || echo "did not run")
  execs=$(cat "$out/$n/execs" 2>/dev/null || true)
  printf '%-32s %12s  %s\n' "$n" "${execs:--}" "$result"
  [ "$result" = clean ] || failed=1
  if [ -f "$out/$n/findings" ]; then
    sed 's/^/    /' "$out/$n/findings"
  fi
done
exit "$failed"
