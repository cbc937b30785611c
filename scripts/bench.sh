#!/usr/bin/env bash
# Builds the Release benchmarks in their own folder, runs every benchmark
# program with repetitions and prints one table: each benchmark beside its
# reference, the ratio of their speeds, the goal it must meet and the
# machine's 1-minute load while it ran.
#
#   scripts/bench.sh [--quick] [--repetitions N] [NAME...]
#
# --quick runs one repetition (5 otherwise); NAME limits the run to
# bench/NAME.cpp's program. Exits 1 when a goal is missed or did not run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

repetitions=5
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) repetitions=1 ;;
    --repetitions) repetitions="$2"; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    -*) echo "bench.sh: unknown option $1" >&2; exit 2 ;;
    *) names+=("$1") ;;
  esac
  shift
done

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs=${KOVA_BENCH_JOBS:-$(nproc)}

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVA_SANITIZE=OFF -DKOVA_TESTS=OFF \
      -DKOVA_BENCH=ON >/dev/null
targets=()
for n in "${names[@]}"; do targets+=("bench_$n"); done
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build build-bench -j "$jobs" --target "${targets[@]}"
else
  cmake --build build-bench -j "$jobs"
fi

started=$(date +%s)
results=build-bench/results
rm -rf "$results"
mkdir -p "$results"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
# The busy world's GL runs leave their picture of frame 250 here.
export KOVA_BUSY_WORLD_PICTURES="$root/$results"

binaries=()
if [ ${#names[@]} -gt 0 ]; then
  for n in "${names[@]}"; do binaries+=("build-bench/bench/bench_$n"); done
else
  binaries=(build-bench/bench/bench_*)
fi

for exe in "${binaries[@]}"; do
  name=$(basename "$exe")
  name=${name#bench_}
  echo "running $name (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  cut -d' ' -f1 /proc/loadavg >"$results/$name.load"
  # A program that crashes or fails still gets its row; the table says so.
  if ! "$exe" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
        --benchmark_format=json >"$results/$name.json" 2>"$results/$name.log"; then
    echo "$?" >"$results/$name.failed"
  fi
  cut -d' ' -f1 /proc/loadavg >>"$results/$name.load"
done

echo "benchmarks ran in $(($(date +%s) - started)) s" >&2

# The busy world's per-task tables and its summary, before the table.
if [ -f "$results/busy_world.log" ]; then
  grep -E '^(busy world|  )' "$results/busy_world.log" >&2 || true
fi

python3 - "$results" "${#names[@]}" <<'EOF'
import json, os, re, sys

results = sys.argv[1]
# Only some programs ran: the goals of the others are not missing.
subset = sys.argv[2] != "0"

# Benchmarks whose reference is a separate benchmark of the same program:
# (program, ours, reference). Arguments after the name ("/1000") pair up.
PAIRS = [
    ("ai_walk_cost", "BM_ZoneQueryMostPairs", "BM_ZoneQueryOnePair"),
    ("ai_walk_cost", "BM_ItemMostTracks", "BM_ItemOneTrack"),
    ("ai_walk_cost", "BM_CurveReadManyPoints", "BM_CurveReadTwoPoints"),
    ("broad_phase", "SweepAndPrune", "PlainSortAndSweep"),
    ("crc32", "BM_EngCrc32", "BM_ZlibCrc32"),
    ("number_read", "BM_EngineReadsHugeNumbers", "BM_LibraryReadsHugeNumbers"),
    ("draw_key_sort", "BM_RadixSortDrawKeys", "BM_StableSortDrawKeys"),
    ("draw_key_sort", "BM_RadixSortDescending", "BM_StableSortDescending"),
    ("effect_pool", "BM_SpawnKind5Bitmap", "BM_SpawnKind5FreeList"),
    ("frustum_boxes", "BM_TestBoxAgainstPlanes", "BM_EightCornersOnSixPlanes"),
    ("loader", "BM_LoaderLzo32MB", "BM_DirectLzo32MB"),
    ("loader", "BM_LoaderSmall", "BM_DirectSmall"),
    ("lzo_device", "BM_LzoDeviceRead", "BM_LzoLibraryLoop"),
    ("maths", "BM_Invert4x4_Engine", "BM_Invert4x4_Plain"),
    ("maths", "BM_Mul4x4_Engine", "BM_Mul4x4_Plain"),
    ("maths", "BM_TransformPoints_Engine", "BM_TransformPoints_Plain"),
    ("radix_sort", "BM_RadixSort", "BM_StdStableSort"),
    ("shadow_casters", "BM_CascadeCastersCullAndRadixSort", "BM_CascadeCastersEightCornersAndStdSort"),
    ("shc_cache_lookup", "BM_CacheFindSlot", "BM_UnorderedMapFind"),
]

# Benchmarks that time both sides themselves and report them as counters:
# (ours, reference, "time" when smaller is faster or "rate" when larger is).
COUNTER_PAIRS = [
    ("engine_us_per_step", "plain_us_per_step", "time"),
    ("interpreter_nodes_per_s", "plain_nodes_per_s", "rate"),
    ("asynch_MBps", "pread_MBps", "rate"),
    ("random4k_us", "pread128k_us", "time"),
    ("draws_per_second", "direct_draws_per_second", "rate"),
    ("layer_ms", "bullet_ms", "time"),
    ("replay_ms", "direct_ms", "time"),
    ("nav_queries_per_ms", "astar_queries_per_ms", "rate"),
    ("engine_ms", "floor_ms", "time"),
]

UNITS = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}

# The goals every run is held to. The key matches a row's "program:benchmark"
# (and ":counter" for a counter pair); "ratio" is ours ÷ reference speed,
# "ours" is ours in microseconds.
GOALS = [
    (r"ren_rigid_list:BM_RigidListAgainstPlainDraws", "ratio", ">=", 0.25, ">= 0.25"),
    (r"nav_search:BM_GridPathQueries\b", "ratio", ">=", 1 / 5, "within 5x of A*"),
    (r"ai_interpreter:BM_SideBySide\b", "ratio", ">=", 0.9, ">= 0.9"),
    (r"physics:BM_Step1000Boxes\b", "ratio", ">=", 1 / 1.1, "<= 1.1x Bullet time"),
    (r"frame_graph:BM_EmptyFrameUnderLoad/8$", "ours", "<=", 1000.0, "<= 1 ms loaded"),
    # The largest crowd the world's per-frame lists hold (4,096 places, seven a character).
    (r"busy_world:BM_BusyWorld/characters:580/variant:0$", "ours", "<=", 16700.0, "<= 16.7 ms median"),
    # The same crowd drawn through GL off screen by the software rasteriser.
    (r"busy_world:BM_BusyWorld/characters:580/variant:2$", "ours", "<=", 16700.0, "<= 16.7 ms median"),
    (r"frame_graph:BM_EmptyFrame/8$", "ours", "<=", 50.0, "<= 50 us quiet"),
    (r"async_read:BM_SideBySide.*:asynch_MBps", "ratio", ">=", 0.9, ">= 0.9 of pread"),
    (r"async_read:BM_SideBySide.*:random4k_us", "ratio", ">=", 1 / 3, "within 3x of 128K pread"),
    # A list of 8,000 items, each row its own copy of the item area, filled and cleared.
    (r"kelst_menu_scale:BM_ListItemsEachWithACopy/8000\b", "ours", "<=", 1e6, "<= 1 s"),
    # Two adds to a list cleared while another list of its item area holds 32,000 copies.
    (r"kelst_menu_scale:BM_ListAddAfterAnotherListsClear/32000\b", "ours", "<=", 16700.0, "<= 16.7 ms"),
    # A script run looping over the largest thing a call walks, as many turns as its budget pays.
    (r"ai_walk_cost:BM_ZoneQueryMostPairs$", "ours", "<=", 1e6, "<= 1 s a run"),
    (r"ai_walk_cost:BM_ItemMostTracks$", "ours", "<=", 1e6, "<= 1 s a run"),
    (r"ai_walk_cost:BM_CurveReadManyPoints$", "ours", "<=", 1e6, "<= 1 s a run"),
]


def median_runs(doc):
    """One entry per benchmark: its median over the repetitions, or its only run."""
    runs, order = {}, []
    for b in doc.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if name not in runs:
            order.append(name)
        # A median replaces the single run a benchmark without repetitions gives.
        if name not in runs or b.get("run_type") == "aggregate":
            runs[name] = b
    return [(n, runs[n]) for n in order]


def micros(b):
    return b["real_time"] * UNITS.get(b.get("time_unit", "ns"), 1e-3)


def counter_unit(c):
    for suffix, unit in (("_us_per_step", "us"), ("_per_second", "/s"), ("_per_s", "/s"), ("_per_ms", "/ms"),
                         ("_us", "us"), ("_ms", "ms"), ("_MBps", "MB/s")):
        if c.endswith(suffix):
            return unit
    return ""


def fmt(v, unit):
    if v is None:
        return "-"
    if unit in UNITS:
        us = v * UNITS[unit]
        for name in ("s", "ms", "us", "ns"):
            if us >= UNITS[name] or name == "ns":
                return "%.4g %s" % (us / UNITS[name], name)
    if unit == "/s" and v >= 1e6:
        return "%.4g M/s" % (v / 1e6)
    return "%.4g %s" % (v, unit)


def to_micros(text):
    value, _, unit = text.partition(" ")
    return float(value) * UNITS[unit] if unit in UNITS else None


rows = []  # key, ours, reference, ratio, load, error
for f in sorted(os.listdir(results)):
    if not f.endswith(".json"):
        continue
    prog = f[:-5]
    loads = open(os.path.join(results, prog + ".load")).read().split()
    load = max(float(x) for x in loads) if loads else None
    try:
        doc = json.load(open(os.path.join(results, f)))
    except (ValueError, OSError):
        doc = None
    if doc is None or not doc.get("benchmarks"):
        status = open(os.path.join(results, prog + ".failed")).read().strip() \
            if os.path.exists(os.path.join(results, prog + ".failed")) else "?"
        rows.append((prog + ":*", None, None, None, load, "program failed (exit %s)" % status))
        continue
    runs = median_runs(doc)
    by_name = dict(runs)
    refs = set()
    for p, ours, ref in PAIRS:
        if p != prog:
            continue
        for name, _ in runs:
            base, _, rest = name.partition("/")
            if base == ref:
                refs.add(name)
    for name, b in runs:
        if name in refs:
            continue
        # The run's settings ("/iterations:2000", "/real_time") say nothing about what it measures.
        key = prog + ":" + re.sub(r"/(iterations|repeats|min_time):[0-9.]+|/real_time|/manual_time", "", name)
        err = b.get("error_message") if b.get("error_occurred") else None
        counters = {k: v for k, v in b.items() if isinstance(v, (int, float))}
        # A benchmark with more than one pair of counters gets a row per pair.
        found = [(oc, rc, sense) for oc, rc, sense in COUNTER_PAIRS if oc in counters and rc in counters]
        for oc, rc, sense in found:
            o, r = counters[oc], counters[rc]
            ratio = (r / o if sense == "time" else o / r) if o and r else None
            rows.append((key + (":" + oc if len(found) > 1 else ""), fmt(o, counter_unit(oc)),
                         fmt(r, counter_unit(rc)), ratio, load, err))
        if found:
            continue
        base, sep, rest = name.partition("/")
        partner = None
        for p, ours, ref in PAIRS:
            if p == prog and base == ours:
                partner = by_name.get(ref + sep + rest)
        if partner is not None:
            o, r = micros(b), micros(partner)
            err = err or (partner.get("error_message") if partner.get("error_occurred") else None)
            rows.append((key, fmt(o, "us"), fmt(r, "us"), r / o if o and r else None, load, err))
        elif "vs_plain" in counters:
            rows.append((key, fmt(micros(b), "us"), "-", counters["vs_plain"], load, err))
        else:
            rows.append((key, fmt(micros(b), "us"), "-", None, load, err))

def verdict(key, ratio, ours_value):
    for pattern, what, op, limit, text in GOALS:
        if re.search(pattern, key):
            v = ratio if what == "ratio" else ours_value
            if v is None:
                return text, "FAIL"
            ok = v >= limit if op == ">=" else v <= limit
            return text, "pass" if ok else "FAIL"
    return "", ""


header = ("benchmark", "ours", "reference", "ratio", "goal", "result", "load")
table = []
met = set()
for key, o, r, ratio, load, err in rows:
    ours_value = to_micros(o) if o else None
    goal, result = verdict(key, ratio, ours_value)
    for pattern, *_ in GOALS:
        if re.search(pattern, key):
            met.add(pattern)
    # A reference that disagrees with ours fails whatever the time; a missing
    # device (no video, no file) only skips a benchmark without a goal.
    if err:
        result = "FAIL: " + err if goal or "disagree" in err else "skipped: " + err
    table.append((key, o or "-", r or "-", "%.3f" % ratio if ratio else "-", goal, result,
                  "%.2f" % load if load is not None else "-"))
for pattern, what, op, limit, text in GOALS:
    if pattern not in met and not (subset and not os.path.exists(
            os.path.join(results, pattern.split(":")[0] + ".json"))):
        table.append((re.sub(r"\\b|\$", "", pattern), "-", "-", "-", text, "not run", "-"))

widths = [max(len(str(row[i])) for row in table + [header]) for i in range(len(header))]
line = "  ".join("%-*s" % (w, h) for w, h in zip(widths, header))
print(line)
print("-" * len(line))
for row in table:
    print("  ".join("%-*s" % (w, c) for w, c in zip(widths, row)))
goals = [row for row in table if row[4]]
failed = [row for row in table if row[5].startswith("FAIL") or row[5] == "not run"]
print("\nratio: ours ÷ reference speed (above 1: ours is faster); load: the 1-minute load while it ran (the larger of start and end)")
print("goals met: %d of %d" % (sum(1 for row in goals if row[5] == "pass"), len(goals)))
sys.exit(1 if failed else 0)
EOF
