#!/usr/bin/env bash
# Builds a release, writes the sample data set with the tools that exist so
# far, and runs kova on it headless for a bounded number of frames, with a
# fresh KOVA_HOME. Prints kova's start-up log and a short summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

./scripts/install-deps.sh

export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
jobs=$(nproc)

mkdir -p build-release
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVA_SANITIZE=OFF -DKOVA_TESTS=OFF \
      -DKOVA_BENCH=OFF > build-release/configure.log 2>&1 || { cat build-release/configure.log; exit 1; }
cmake --build build-release -j "$jobs" --target kova

# Sample data: the writers in tools/ will write it into $data (and bigfile_args
# will name its big file) as they arrive. No writer exists yet, so kova runs
# without a big file and start-up ends as it does for a missing one.
data="$root/build-release/sample-data"
rm -rf "$data"
mkdir -p "$data"
bigfile_args=()

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
frames="${KOVA_FRAMES:-3}"
log="$home/kova.log"

echo "== kova ${bigfile_args[*]:-} (KOVA_HOME=$home, SDL_VIDEODRIVER=dummy, KOVA_QUIT_AFTER_FRAMES=$frames)"
set +e
KOVA_HOME="$home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KOVA_QUIT_AFTER_FRAMES="$frames" \
  timeout 120 build-release/bin/kova "${bigfile_args[@]}" > "$log" 2>&1
status=$?
set -e
cat "$log"

echo
echo "== summary"
echo "exit status:      $status"
steps=$(grep -c '^kova: [A-Za-z]' "$log" || true)
echo "shell steps:      $steps logged"
if grep -q 'main loop ended' "$log"; then
  grep 'main loop ended' "$log" | sed 's/^kova: /main loop:        /'
else
  echo "main loop:        not run (start-up ended before it)"
fi
line=$(grep -m1 'big file .* cannot be opened' "$log" || true)
[ -n "$line" ] && echo "big file:         ${line#kova: big file }"
for reason in "cannot be created" "engine initialisation failed" "Startup Error"; do
  line=$(grep -m1 "$reason" "$log" || true)
  [ -n "$line" ] && echo "start-up ended:   ${line#kova: }"
done
if grep -q 'kova: Trov::Shutdown' "$log"; then
  echo "shut-down:        ran to its last step"
else
  echo "shut-down:        did not complete"
fi
exit "$status"
