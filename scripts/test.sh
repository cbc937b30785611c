#!/usr/bin/env bash
# Installs what the project needs, builds everything (tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, plus a ThreadSanitizer build of the thread
# tests) and runs every test.
#
#   scripts/test.sh [-j N]   compile with at most N jobs and run at most N+1
#                            test programs at once (default: every processor)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    -j|--jobs) jobs="${2:-}"; shift; [ $# -gt 0 ] && shift ;;
    -j*) jobs="${1#-j}"; shift ;;
    *) echo "usage: scripts/test.sh [-j N]" >&2; exit 2 ;;
  esac
done
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "scripts/test.sh: the job cap must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi

./scripts/install-deps.sh

# Every include must point down the layers (ARCHITECTURE.md); the build runs
# the same check, this prints the full report first.
python3 scripts/check_layers.py

export CCACHE_BASEDIR="$root"
# Debug info names the build folder; without this a clone in another folder misses.
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# Line tables only (-g1): sanitizer reports keep their files and lines, and the
# build with its test and benchmark programs stays a few gigabytes on disk.
# Batched sources (KOVA_UNITY, cmake/KovaUnity.cmake) keep the cold build of a
# fresh clone on two cores well inside CI's time.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
      -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DKOVA_SANITIZE=ON -DKOVA_TESTS=ON -DKOVA_BENCH=ON -DKOVA_UNITY=ON
cmake --build build -j "$jobs"

# The ThreadSanitizer build holds only the tests written for it.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
      -DKOVA_TSAN=ON -DKOVA_BENCH=OFF -DKOVA_UNITY=ON
tsan_targets=$(cmake --build build-tsan --target help | sed -n 's/^\([A-Za-z0-9_]*_tsan_tests\):.*/\1/p')
if [ -n "$tsan_targets" ]; then
  # shellcheck disable=SC2086
  cmake --build build-tsan -j "$jobs" --target $tsan_targets
fi

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# A pointer kept to a returned frame's local shows up only when frames are not
# reused at once; the options the caller gave stay.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_stack_use_after_return=1"
# One test program more than processors: a program that waits for a child it
# started, or for its own threads, leaves a processor idle otherwise.
test_jobs=$((jobs + 1))
status=0
(cd build && ctest --output-on-failure -j "$test_jobs" --timeout 600) || status=1
if [ -n "$tsan_targets" ]; then
  (cd build-tsan && ctest --output-on-failure -j "$test_jobs" --timeout 600 -R '^tsan\.') || status=1
fi
exit $status
