#!/usr/bin/env bash
# Builds a release, writes the sample data set with the tools in tools/, and
# runs kova on it headless for a bounded number of frames, with a fresh
# KOVA_HOME. It draws with the OpenGL back end off screen (SDL's offscreen
# driver on Mesa's software rasteriser), its materials through shaders
# compiled from their graphs at run time, and keeps a picture of each world:
# build-release/sample-frame.png of the first and
# build-release/sample-frame-world2.png, the run's last frame, of the second.
# The sample is a big file with two worlds:
# kova loads the first at start-up, where a sphere falls onto the ground, a
# second onto a ledge whose only collision is its stored zone set (a
# collision mesh list of one cooked quad), and a walker walks round a wall
# along the path the navigation finds, under a shadow-casting sun. The AI
# module built from the sample's models (bin/AI_PC_F.DLL) is put beside kova,
# which boots it: the walker's model asks for the second world once it
# reached its goal and switches to it, freeing the first; there the screen's
# model plays a movie from the game folder's "videos" into a material's
# texture on the screen standing there and then ends the game; the second
# world stands on a terrain of 4 x 4 tiles with one hole (15 patch objects),
# seen from above. Prints kova's log and a short summary: the
# AI module, the traced sphere and walker with their figures, the world
# milestones, and each picture's figures (its distinct colours and the share
# of it that differs from its most common colour; fewer than 16 colours, or
# less than 5 % covered, fails the run), how many of the dancer's pixels change from that
# frame to the next (none fails the run), and the frame in which the first
# world's sun first drew its shadow map (a run where it never does fails).
# Sound: kova mixes on the sound output's headless device (KOVA_SOUND=headless:
# mixed in real time, no system device), which records what it mixed as
# build-release/sample-sound.wav; the first world's timeline plays a 769 Hz
# sine on an object to the listener's right, and once it has sounded for a
# while kova logs the level of the last second mixed. The summary gives both
# channels' levels beside what the sample-data tool expects from the
# project's default roll-off at the object's distance; a run where sound did
# not start, the sine is louder on the other side or its level is more than
# 3 dB off fails. The switch to the second world stops the sine with a short
# fade: a recorded step at its end larger than the sine's own largest step (a
# click) fails the run too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/ai_faults.sh"
cd "$root"

# Builds the release and lays out the game and its data (scripts/sample_game.sh).
. "$root/scripts/sample_game.sh"
cat "$sample_log"
bigfile_args=(/bgl 'C:\Kova\sample.big')
# The sample's AI ends the game once it has shown everything (about 6 s of
# game time); the frame budget only bounds a run that goes wrong: 8 s of
# game time when every frame counts its least, 1 ms.
frames="${KOVA_FRAMES:-8000}"
log="$home/kova.log"
# The picture is taken of the main loop's 39th frame: the first world lies
# before the camera (which stands at the origin looking along +y): the floor
# below, the wall in the middle, the walker left of it, the sphere on the
# right and the skinned dancer in front, lower right, on the floor's near edge
# within ten units of the camera so that its pose moves every frame.
# The next frame's picture as well: the dancer's pixels differ between them.
# The second world's picture is the run's last frame, written as kova ends:
# the AI ends the game 20 frames after the movie started playing.
picture="build-release/sample-frame.png"
next_picture="build-release/sample-frame-next.png"
world2_picture="build-release/sample-frame-world2.png"
shot=39
# What the headless sound device mixed, kept beside the picture.
sound_wav="build-release/sample-sound.wav"
rm -f "$picture" "$next_picture" "$world2_picture" "$sound_wav"

echo "== kova ${bigfile_args[*]:-} (KOVA_HOME=$home, SDL_VIDEODRIVER=offscreen, KOVA_QUIT_AFTER_FRAMES=$frames)"
set +e
# The first world's spheres and walker: their positions every quarter second;
# the animated dancer: its pose and skinned draws over the first frames too.
traced="0x00B10021,0x00B10022,0x00B10023,0x00B1002C,0x00B1002E"
KOVA_HOME="$home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KOVA_QUIT_AFTER_FRAMES="$frames" \
  KOVA_SOUND=headless KOVA_SOUND_WAV="$root/$sound_wav" KOVA_TRACE_OBJECTS="$traced" KOVA_TRACE_MENUS=1 KOVA_SCREENSHOT="$root/$picture:$shot,$root/$next_picture:$((shot + 1)),$root/$world2_picture:last" \
  timeout 600 "$game/kova" "${bigfile_args[@]}" > "$log" 2>&1
status=$?
set -e
cat "$log"

echo
echo "== summary"
echo "exit status:      $status"
steps=$(grep '^kova: [A-Za-z]' "$log" | grep -c -v -E '^kova: (after (start-up|world 0x[0-9A-F]{8} load), |frame [0-9]+: |device totals: |t=[0-9]|pose of 0x|skinned draw of 0x|screen box of 0x|terrain of world 0x|effects: |menu page [0-9A-F]{8} draws )' || true)
echo "shell steps:      $steps logged"
if grep -q 'main loop ended' "$log"; then
  grep 'main loop ended' "$log" | sed 's/^kova: /main loop:        /'
else
  echo "main loop:        not run (start-up ended before it)"
fi
line=$(grep -m1 'big file .* cannot be opened' "$log" || true)
[ -n "$line" ] && echo "big file:         ${line#kova: big file }"
echo "AI module:"
grep -E '^kova: (AI module|AI code)' "$log" | sed 's/^kova: /                  /' || true
if ! grep -q -E '^kova: AI module AI_PC_F.DLL booted \(letter f\)' "$log"; then
  echo "the sample's AI module was not booted"
  [ "$status" = 0 ] && status=1
fi
# A module let go during the game (an area refused at a later boot) leaves
# its code to the interpreter: the run did not play as built.
if grep -q -E 'AI code runs interpreted|AI module .* is not used' "$log"; then
  echo "the sample's AI module was let go: $(grep -m1 -E 'AI code runs interpreted|AI module .* is not used' "$log")"
  [ "$status" = 0 ] && status=1
fi
# A script that stops (a refused engine function among them) leaves the
# game running to its frame budget: the run did not play.
if grep -q -E "$ai_fault_lines" "$log"; then
  echo "AI faults:        $(grep -c -E "$ai_fault_lines" "$log"), the first: $(grep -m1 -E "$ai_fault_lines" "$log")"
  [ "$status" = 0 ] && status=1
fi
echo "worlds (the AI code's requests and what the engine made of them):"
grep -E '^kova: (world 0x[0-9A-F]{8} (loaded|freed)|switch to world|load of world 0x[0-9A-F]{8} requested|switch .* requested)' "$log" |
  sed 's/^kova: /                  /' || true
for reason in "cannot be created" "engine initialisation failed" "Startup Error"; do
  line=$(grep -m1 "$reason" "$log" || true)
  [ -n "$line" ] && echo "start-up ended:   ${line#kova: }"
done
echo "movie (the AI code's calls: open, attach, play, the frame once it plays and 20 frames later):"
grep -E '^kova: AI movie' "$log" | sed 's/^kova: /                  /' || true
grep -E '^VID: ' "$log" | sed 's/^/                  /' || true
echo "menu (the packages the AI code loads, the pages it pushes and the widgets of each page's first drawn frame):"
grep -E '^kova: menu (package|page)' "$log" | sed 's/^kova: /                  /' || true
echo "view settings (each world's viewport: the record's version and groups, then its override):"
grep -E '^(REN: view settings 0x|kova: view settings 0x)' "$log" | sed -E 's/^(REN|kova): /                  /' || true
# Each world starts from the default view settings: the first world's zoom
# blur and bloom must not be in effect at the second world's first frame.
echo "view settings in effect at each world's first frame:"
grep -E '^kova: world 0x[0-9A-F]{8} first frame: view settings ' "$log" | sed 's/^kova: /                  /' || true
line=$(grep -m1 -E '^kova: world 0x00B20000 first frame: view settings ' "$log" || true)
if [ -z "$line" ] || printf '%s' "$line" | grep -q -E 'zoom blur|bloom'; then
  echo "the second world's first frame does not show the default view settings"
  [ "$status" = 0 ] && status=1
fi
echo "navigation (built after each world load, include and remove):"
grep -E '^kova: world 0x[0-9A-F]{8} navigation built: ' "$log" | sed 's/^kova: /                  /' || true
# The first world's floor is one graph, built before the first frame.
nav_line=$(grep -n -m1 -E '^kova: world 0x00B10000 navigation built: 1 graph\(s\), ' "$log" | cut -d: -f1 || true)
frame_line=$(grep -n -m1 -E '^kova: frame [0-9]+: ' "$log" | cut -d: -f1 || true)
if [ -z "$nav_line" ] || { [ -n "$frame_line" ] && [ "$nav_line" -gt "$frame_line" ]; }; then
  echo "the first world's navigation (one graph) was not built before the first frame"
  [ "$status" = 0 ] && status=1
fi
echo "graphics loaded (after start-up and after each world load):"
grep -E '^kova: after (start-up|world 0x[0-9A-F]{8} load), ' "$log" | sed 's/^kova: /                  /' || true
# The first world holds one template and two instances of it. The initial
# world builds no update match table, so there they load with their own data
# and none shares its template; the count is reported after every world load.
echo "instances sharing their template, after each world load:"
grep -E '^kova: after world 0x[0-9A-F]{8} load, [0-9]+ instances share their template$' "$log" |
  sed 's/^kova: after /                  /' || true
if ! grep -q -E '^kova: after world 0x00B10000 load, [0-9]+ instances share their template$' "$log"; then
  echo "no instance count was reported for the first world"
  [ "$status" = 0 ] && status=1
fi
# The second world stands on a terrain sector of 4 x 4 tiles, one a hole:
# its load makes 15 patch objects, and its first frame with visible tiles
# logs them with their levels.
echo "terrain (the second world's patches after its load, its visible tiles in one frame):"
grep -E '^kova: (after world 0x00B20000 load, terrain: |terrain of world 0x00B20000 in frame )' "$log" |
  sed 's/^kova: /                  /' || true
if ! grep -q -E '^kova: after world 0x00B20000 load, terrain: 15 patches$' "$log" ||
   ! grep -q -E '^kova: terrain of world 0x00B20000 in frame [0-9]+: [0-9]+ visible tiles? ' "$log"; then
  echo "the second world's terrain did not make its 15 patches or showed no tile"
  [ "$status" = 0 ] && status=1
fi
echo "post-processing (the primary viewport's draws by stage, a line where they change; or, without HDR, that it has none):"
grep -E '^REN: (post-processing [0-9]+x[0-9]+ |viewport .* drawn without post-processing)' "$log" |
  sed 's/^REN: /                  /' || true
echo "device per frame (a line where the counts change):"
grep -E '^kova: frame [0-9]+: ' "$log" | sed 's/^kova: /                  /' || true
line=$(grep -m1 '^kova: device totals: ' "$log" || true)
echo "device:           ${line#kova: device totals: }"
invalid=$(sed -n 's/^kova: device totals: .*, \([0-9]*\) invalid call.*/\1/p' "$log")
if [ -n "$invalid" ] && [ "$invalid" != 0 ]; then
  echo "invalid device calls were counted: $invalid"
  [ "$status" = 0 ] && status=1
fi
# The first world's sun (0x00B10025, a directional light with flags 0x4800):
# the frame whose render drew casters into its cascaded shadow map first.
line=$(grep -m1 -E '^kova: sun 0x00B10025: shadow map drawn in frame [0-9]+$' "$log" || true)
if [ -n "$line" ]; then
  echo "sun:              ${line#kova: sun }"
else
  echo "sun:              0x00B10025, its shadow map was not drawn"
  [ "$status" = 0 ] && status=1
fi
# The first world's effects: a particle fountain (0x00B10026) beside a
# deflector and an effect list of one emitter (0x00B10028): the most
# particles they kept alive in a frame and the vertices the buffer pass and
# the effect-list pass drew over the run (none drawn by both fails it).
line=$(grep -m1 -E '^kova: effects: ' "$log" || true)
echo "effects:          ${line#kova: effects: }"
buffer_vertices=$(sed -n 's/^kova: effects: .* \([0-9]*\) by the buffer pass, .*/\1/p' "$log" | head -n 1)
list_vertices=$(sed -n 's/^kova: effects: .* \([0-9]*\) by the effect-list pass$/\1/p' "$log" | head -n 1)
if [ "${buffer_vertices:-0}" = 0 ] && [ "${list_vertices:-0}" = 0 ]; then
  echo "no particle was drawn"
  [ "$status" = 0 ] && status=1
fi
# The emitter's list is read with its object and plays once loaded: the
# effect-list pass draws its particles, none drawn fails the run.
echo "effect list:      ${list_vertices:-0} vertices by the effect-list pass"
if [ "${list_vertices:-0}" = 0 ]; then
  echo "the emitter's effect list drew nothing"
  [ "$status" = 0 ] && status=1
fi
echo "traced objects ($traced):"
grep '^kova: t=' "$log" | sed 's/^kova: /                  /' || true
# The figures, in the first world's frame (it lies at (2, 14, -3), before
# the camera): the sphere rests on the ground (z = 0.5 +- 0.02), the second
# on the ledge (z = 1.5 +- 0.02: it falls past it for good when the ledge's
# mesh made no shape); the walker
# went round the wall (every position with |x| < 0.5 has |y| > 3) and its
# last position lies where the sample says it stops: within reach of its
# goal, however long the frames were. The zone-box object beside the ledge
# has the world box its one zone makes, (11, 5.5, 3) to (13, 6.5, 5).
walker_end=$(sed -n 's/^kova_sample_data: the walker stops within \([0-9.]*\) of its goal .*/\1/p' "$sample_log" | head -n 1)
figures=$(grep '^kova: t=' "$log" | awk -v reach="${walker_end:-0}" '
  { split($0, a, /[(),]/); x = a[2] - 2; y = a[3] - 14; z = a[4] + 3 }
  / object 0x00B10021 / { sz = z; spheres++ }
  / object 0x00B1002C / { lz = z; ledged++ }
  / box of 0x00B1002E: / { boxed++; zb = 1
                           split("11 5.5 3 13 6.5 5", want, " ")
                           for (i = 0; i < 6; i++) {
                             got = a[i < 3 ? i + 2 : i + 3] + (i % 3 == 0 ? -2 : i % 3 == 1 ? -14 : 3)
                             if (got - want[i + 1] > 0.001 || want[i + 1] - got > 0.001) zb = 0
                           } }
  / object 0x00B10022 / { wx = x; wy = y; walker++
                          if (x < 0.5 && x > -0.5) { beside++; if (y < 3 && y > -3) through++ } }
  END {
    d = sqrt((wx - 4) * (wx - 4) + wy * wy)
    printf "sphere rests at z = %.3f, on the ledge at z = %.3f; walker: %d position(s) beside the wall, %d through it; last %.3f from (4, 0, 0) (at most %.2f); zone-box object %s\n",
           sz, lz, beside, through, d, reach, boxed == 0 ? "never traced" : zb ? "boxed by its zone" : "not boxed by its zone"
    ok = spheres > 0 && sz > 0.48 && sz < 0.52 && ledged > 0 && lz > 1.48 && lz < 1.52 &&
         walker > 0 && beside > 0 && through == 0 && d <= reach && boxed > 0 && zb
    exit ok ? 0 : 1
  }') && figures_ok=1 || figures_ok=0
echo "figures:          $figures"
if [ "$figures_ok" != 1 ]; then
  echo "the spheres, the walker or the zone-box object did not do what the sample asks"
  [ "$status" = 0 ] && status=1
fi
echo "animated object (0x00B10023: root translation and bone-palette checksum, first frames):"
grep -E '^kova: (pose|skinned draw) of 0x00B10023 ' "$log" | sed 's/^kova: /                  /' || true
poses=$(grep -c '^kova: pose of 0x00B10023 ' "$log" || true)
distinct=$(grep '^kova: pose of 0x00B10023 ' "$log" | sed 's/.*palette checksum //' | sort -u | wc -l)
draws=$(grep -c '^kova: skinned draw of 0x00B10023 ' "$log" || true)
if [ "$poses" -gt 1 ] && [ "$distinct" = "$poses" ]; then
  echo "pose:             the palette checksums differ in each of $poses frames; $draws skinned draw(s) logged"
else
  echo "pose:             $distinct distinct palette checksum(s) over $poses frame(s); $draws skinned draw(s) logged"
  [ "$status" = 0 ] && status=1
fi
# Figures of the PNG pictures the run writes.
png_figures=$(cat <<'PY'
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, head = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if pos + 12 + length > len(data):
            raise ValueError("a chunk runs past the end of the file")
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if not head:
        raise ValueError("no header")
    width, height, depth, colour, _, _, interlace = head
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("only 8-bit RGB or RGBA, not interlaced")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    if len(raw) < height * (stride + 1):
        raise ValueError("the image data is short")
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            elif kind != 0:
                raise ValueError("unknown row filter %d" % kind)
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def pixels_of(path):
    width, height, bpp, rows = read_png(path)
    return width, height, [row[i:i + 3] for row in rows for i in range(0, width * bpp, bpp)]


# With a second picture and a box (left right top bottom): how many pixels
# of the box differ between the two.
def compare(first, second, box):
    try:
        width, height, a = pixels_of(first)
        width2, height2, b = pixels_of(second)
    except (OSError, ValueError, zlib.error, IndexError) as e:
        print("cannot be read: %s" % e)
        return 1
    if (width, height) != (width2, height2):
        print("the pictures differ in size")
        return 1
    left, right, top, bottom = (int(v) for v in box)
    left, top = max(left, 0), max(top, 0)
    right, bottom = min(right, width - 1), min(bottom, height - 1)
    if left > right or top > bottom:
        print("the box lies outside the picture")
        return 1
    inside = [(x, y) for y in range(top, bottom + 1) for x in range(left, right + 1)]
    differ = sum(1 for x, y in inside if a[y * width + x] != b[y * width + x])
    print("%d of %d pixels differ in x %d-%d, y %d-%d" % (differ, len(inside), left, right, top, bottom))
    return 0


def main():
    if len(sys.argv) == 7:
        return compare(sys.argv[1], sys.argv[2], sys.argv[3:7])
    try:
        width, height, pixels = pixels_of(sys.argv[1])
    except (OSError, ValueError, zlib.error, IndexError) as e:
        print("cannot be read: %s" % e)
        return 1
    # The share measured against the most common colour, not a corner's:
    # whatever sits in a corner, a flat frame covers nothing.
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    common = max(counts, key=counts.get)
    covered = len(pixels) - counts[common]
    print("%dx%d, %d distinct colours, %.1f%% differ from the most common colour #%s" %
          (width, height, len(counts), 100.0 * covered / len(pixels), common.hex()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
PY
)
# Each picture's figures: its distinct colours and the share of its pixels
# that differ from its most common colour (the background's, whatever lies
# in a corner); fewer than 16 colours or less than 5 % covered fails.
for entry in "first world:$picture" "second world:$world2_picture"; do
  name=${entry%%:*}
  file=${entry#*:}
  if [ ! -f "$file" ]; then
    echo "$name:$(printf '%*s' $((17 - ${#name})) '')$file not written"
    [ "$status" = 0 ] && status=1
    continue
  fi
  # The last frame shows the second world only when the run got there.
  if [ "$file" = "$world2_picture" ] && ! grep -q '^kova: switch to world 0x00B20000' "$log"; then
    echo "$name:$(printf '%*s' $((17 - ${#name})) '')not reached; $file shows another world"
    [ "$status" = 0 ] && status=1
    continue
  fi
  figures=$(python3 -c "$png_figures" "$file") || true
  echo "$name:$(printf '%*s' $((17 - ${#name})) '')$file: $figures"
  colours=$(sed -n 's/.*, \([0-9]*\) distinct colours, .*/\1/p' <<< "$figures")
  share=$(sed -n 's/.*colours, \([0-9.]*\)% differ .*/\1/p' <<< "$figures")
  if [ -z "$colours" ] || [ "$colours" -lt 16 ] || awk -v s="${share:-0}" 'BEGIN { exit !(s < 5) }'; then
    echo "the $name's picture has fewer than 16 colours or less than 5 % of it differs from its most common colour"
    [ "$status" = 0 ] && status=1
  fi
done
# The animation reaches the screen: within the dancer's screen box (logged
# with its first pose), the next frame's picture differs from the first.
box=$(sed -n 's/^kova: screen box of 0x00B10023: x \(-\{0,1\}[0-9]*\)-\(-\{0,1\}[0-9]*\), y \(-\{0,1\}[0-9]*\)-\(-\{0,1\}[0-9]*\)$/\1 \2 \3 \4/p' "$log" | head -n 1)
if [ -f "$picture" ] && [ -f "$next_picture" ] && [ -n "$box" ]; then
  # shellcheck disable=SC2086
  dancer_figures=$(python3 -c "$png_figures" "$picture" "$next_picture" $box) || true
  echo "dancer's pixels:  frames $shot and $((shot + 1)): $dancer_figures"
  differ=$(sed -n 's/^\([0-9]*\) of .*/\1/p' <<< "$dancer_figures")
  if [ -z "$differ" ] || [ "$differ" = 0 ]; then
    echo "the dancer's pixels are the same in two consecutive frames"
    [ "$status" = 0 ] && status=1
  fi
else
  echo "dancer's pixels:  not compared (frame $((shot + 1)) not written or no screen box logged)"
  [ "$status" = 0 ] && status=1
fi
echo "sound (its start, the banks the load thread loads, the requests played, the level):"
grep -E '^kova: sound (started|did not start)|^kova: sound: ' "$log" | sed 's/^kova: /                  /' || true
expected=$(sed -n 's/.*: expected level \(-\{0,1\}[0-9.]*\) dB on the \(left\|right\)$/\1 \2/p' "$sample_log" | head -n 1)
level=$(sed -n 's/^kova: sound: level L \(-\{0,1\}[0-9.]*\) dB, R \(-\{0,1\}[0-9.]*\) dB .*/\1 \2/p' "$log" | head -n 1)
if ! grep -q '^kova: sound started: ' "$log"; then
  echo "sound:            did not start"
  [ "$status" = 0 ] && status=1
elif [ -z "$level" ] || [ -z "$expected" ]; then
  echo "sound:            no level was measured${expected:+ (expected ${expected% *} dB on the ${expected#* })}"
  [ "$status" = 0 ] && status=1
else
  sound_figures=$(awk -v l="${level% *}" -v r="${level#* }" -v e="${expected% *}" -v side="${expected#* }" 'BEGIN {
    louder = r > l ? "right" : l > r ? "left" : "neither"
    heard = side == "right" ? r : l
    off = heard - e
    printf "L %.1f dB, R %.1f dB, louder %s; expected %.1f dB on the %s (%+.1f dB)\n", l, r,
           louder == "neither" ? "on neither side" : "on the " louder, e, side, off
    exit (louder == side && off <= 3 && off >= -3) ? 0 : 1
  }') && sound_ok=1 || sound_ok=0
  echo "sound:            $sound_figures"
  if [ "$sound_ok" != 1 ]; then
    echo "the sine was not heard on its side at the level its distance gives"
    [ "$status" = 0 ] && status=1
  fi
fi
if [ -f "$sound_wav" ]; then
  echo "sound recording:  $sound_wav"
else
  echo "sound recording:  not written"
  [ "$status" = 0 ] && status=1
fi
# The sine ends either at the switch to the second world, whose stop fades
# its voice out, or by itself at the end of its data (the line says which the
# recording shows): either way no step between two recorded frames of its side
# over its last 50 ms, its fade and into what follows it may be larger than
# the sine's own largest step (a larger one is a click), and the recording
# must hold its end. The sine is the stretch at its level, so a fainter sound
# after it is not taken for it; its own step is what its waves take, so a
# spike earlier in it does not widen it. The line also names what is not the
# sine as written: silent holes, splices (frames heard again or jumped over)
# and slips (the wave slowed or hurried over a few waves), read from the
# wave's phase to deep inside any fade, and, for a sine that ends by itself,
# its length. The phase knows a splice only to within whole waves, so the
# length says which way it went: a replay fails the run, a skip is said, and
# a splice the length cannot tell fails as heard out of order. A slip of more
# than a frame or two fails; a hole is said (scripts/sound_end.py). A block of
# whole waves heard twice before the stop's
# fade leaves frames no different from a sine played a little longer: only
# how far its voice had played at the stop would tell, and kova does not log
# it, so the faded sine's length is not judged here; the sample's sine is
# 769 Hz so that neither a 10 ms mixing step nor a few of the mixer's blocks
# of 256 frames are whole waves.
if [ -f "$sound_wav" ]; then
  sine_seconds=$(sed -n 's/^kova_sample_data: the sine lasts \([0-9.]*\) s$/\1/p' "$sample_log" | head -n 1)
  end_figures=$(python3 scripts/sound_end.py "$sound_wav" "${sine_seconds:-0}") && end_ok=1 || end_ok=0
  echo "sound's end:      $end_figures"
  if [ "$end_ok" != 1 ]; then
    echo "the sine was heard twice in part, ended with a step larger than its own (a click), or its end was not recorded"
    [ "$status" = 0 ] && status=1
  fi
fi
if grep -q 'kova: Trov::Shutdown' "$log"; then
  echo "shut-down:        ran to its last step"
else
  echo "shut-down:        did not complete"
fi
exit "$status"
