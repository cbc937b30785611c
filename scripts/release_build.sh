# Sourced from the checkout's root with $root set, by the scripts that run the
# release kova (sample_game.sh, effects_world_runs.sh): installs the packages
# and configures the release build in build-release; $jobs is what its build
# may run at once.
./scripts/install-deps.sh

export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
jobs="${KOVA_JOBS:-$(nproc)}"

mkdir -p build-release
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVA_SANITIZE=OFF -DKOVA_TESTS=OFF \
      -DKOVA_BENCH=OFF > build-release/configure.log 2>&1 || { cat build-release/configure.log; exit 1; }
