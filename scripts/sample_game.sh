# Sourced by the scripts that run the sample (run.sh, memory_limit_runs.sh),
# from the checkout's root with $root set: builds the release kova with the
# sample's tools and lays out a fresh KOVA_HOME ($home, removed on exit).
# kova sees the host through drive letters: C: is $KOVA_HOME/drives/C, where
# the sample tool writes the data ($data). The game folder ($game) holds
# kova, the AI module it looks for in its own folder and the shader-cache
# set it preloads from there, as an installed game does; kova is linked
# there (copied when the link cannot be made). What the sample tool printed
# is kept in $sample_log. The user's engine settings live in the registry
# kova keeps in $KOVA_HOME/config: the sample's materials draw with shaders
# compiled from their graphs at run time (the sun's shadow on them needs
# that; the fixed shaders have no shadow term), so that setting is turned on.
. "$root/scripts/release_build.sh"
cmake --build build-release -j "$jobs" --target kova kova_sample_data kova_sample_ai

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
data="$home/drives/C/Kova"
game="$home/game"
mkdir -p "$data" "$game"
ln build-release/bin/kova "$game/kova" 2>/dev/null || cp build-release/bin/kova "$game/kova"
cp build-release/bin/AI_PC_F.DLL "$game/AI_PC_F.DLL"
sample_log="$home/kova_sample_data.log"
build-release/bin/kova_sample_data "$data" "$game" > "$sample_log"
python3 "$root/scripts/sample_settings.py" "$home/config"
