#!/usr/bin/env python3
"""Reads a recording of the sample run (the headless sound device's, or
OpenAL's WAV writer's of the system device) and judges
the sample's sine in it: how it ended, and what in it is not the sine as
written.

    scripts/sound_end.py [--whole] RECORDING.wav SINE_SECONDS [STOPPED_AT]

Prints one line; exits 1 when the sine ended with a step larger than its own
(a click; the one more that rounding two frames adds is its own), went into
or came out of a silent hole with such a step, a stretch of it was heard
twice or out of order, its fade rose again, its wave slipped by more than a
frame or two, or its end is not in the recording; 0 otherwise. SINE_SECONDS is the sample's length (0 when unknown);
STOPPED_AT is how far into its data (in seconds) the sine's voice had played
when a stop came (0 or left out when the run does not know). With --whole
the sine must also be heard whole: a sine shorter than its data (or than
how far its voice had played before its fade) fails, whether its end was cut
where the wave was near nought, so that no step tells, or a stretch of it was
skipped.

The sine is the stretch of the recording at its level: from the first to the
last frame reaching half the level its waves keep, so that a later sound
quieter than it (another voice, a hum, an offset of one) or silence is not
taken for it. Its own step is the largest that its waves take, not the
largest of all its frames: a few waves with a spike in them do not widen it.

What is named inside the sine:
- a silent hole (1 ms or more of frames within NOISE_FLOOR of zero: its
  voice starved, under whatever offset or rounding noise the mix kept), and the
  steps at its edges: a voice that starves falls into the hole and rises out
  of it, no step of either larger than the sine's own; one cut into silence
  or brought back mid-wave clicks twice;
- a splice (frames heard again or jumped over), read from the wave's phase:
  the sine keeps one period, so a splice brings an upward zero crossing
  sooner or later than the period says. Which of the two it was cannot be
  read from the phase: it is known only to within whole waves (a stretch of
  1000 frames heard again moves it as 14 frames jumped over does). The
  length tells where it is known: a sine that ends by itself is heard as long
  as its data; a faded one, until its fade, as long as its voice had played
  when the stop came. Longer, the splice is a replay; shorter, a skip;
  otherwise (the length not known, or too close to tell) it is a splice
  heard out of order. Crossings next to a silent hole are not timed: a
  device that ran past its voice leaves a known gap, not a splice.
- a slip: a phase that moves over three waves or more (the wave slowed or
  hurried). Where two copies of the wave are crossfaded or a gain falls, the
  crossings found between frames move by a fraction of a frame; a slip of
  more than a frame or two is frames heard again or lost over a few waves.
- A stop's fade is judged by its envelope, not its phase: a device's 3D
  filter moves the crossings of a fading wave by up to two frames, which
  the phase would read as a splice. Its crests fall, half wave after half
  wave, while they stay well above the noise (a tenth of the sine's level):
  a crest that rises again is a stretch heard again inside the fade; a fade
  cut dead shows as a step, and the steps are looked at to the fade's end.
- What cannot be seen: a splice of a whole number of waves leaves the phase
  as it was, and only the length can tell it. A 1 kHz sine at 44.1 kHz fits
  exactly ten waves into each 10 ms mixing block, so a whole block of it
  heard twice or jumped over leaves no trace in the phase: a recording of
  such a sine 10 ms longer and of one with 10 ms of it heard twice are the
  same frames, and before a fade whose stop's place is not known such a
  block passes. The sample's sine is 769 Hz for that reason: one to twelve
  mixing steps of it, or of the mixer thread's blocks of 256 frames, are not
  whole waves and move its phase by 4 frames or more, past what a slip may
  move it even where the seam is smoothed.
A replay, a splice heard out of order and a slip of more than SLIP_FRAMES
fail; a skip, a smaller slip or a hole is said.
"""
import array
import statistics
import struct
import sys

# How far the sine's heard length may stray from its data's (seconds): its
# first and last frames at half its level lie within a quarter wave of its
# ends, a fade's start is found to a wave, a resampled end to a few input
# frames; a mixing step (10 ms) heard twice or jumped over lies far outside.
LENGTH_TOLERANCE = 0.0025
# How far a slip may move the phase (frames): a crossfade of two copies of the
# wave or a resampler's rounding moves it by a fraction of a frame; a hand-over
# that hears a few frames again in each of a few waves moves it by several.
SLIP_FRAMES = 1.5
# How far one wave inside a fade may stray from the period before it counts
# (frames): a gain falling from frame to frame moves a crossing found between
# two frames by a fraction of one.
FADE_DRIFT = 0.5
# How much a fade's crest may stand above the one before it: a crest's
# sampling moves it by a fraction of a per cent, rounding by a unit or two.
FADE_RISE = 1.02
# How far from zero a frame of a hole may lie (units): a mix keeps an offset
# of a unit or two, or its rounding's noise, under a voice that starved; a
# sine at the level that is judged crosses this band within a frame.
NOISE_FLOOR = 4


def read(path):
    """The 16-bit frames of a recording, its format given plainly (the
    headless device's) or in the extensible form (OpenAL's WAV writer, which
    records the system device)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    at, fmt, frames = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt = body
        elif tag == b"data":
            frames = body
            break
        at += 8 + size + (size & 1)
    if fmt is None or len(fmt) < 16 or frames is None:
        raise ValueError("no format or no data")
    tag, channels, rate, _, align, bits = struct.unpack_from("<HHIIHH", fmt)
    # The extensible form names the samples' kind in the first two bytes of
    # its sub-format.
    if tag == 0xFFFE and len(fmt) >= 26:
        tag = struct.unpack_from("<H", fmt, 24)[0]
    if tag != 1 or bits != 16 or channels < 1 or align != 2 * channels:
        raise ValueError("not 16-bit PCM (format %d, %d bits, %d channel(s))" % (tag, bits, channels))
    samples = array.array("h", frames[:len(frames) // align * align])
    if sys.byteorder == "big":
        samples.byteswap()
    return samples, channels, rate


def half_waves(x, a, b):
    """(start, end, crest, largest step) of each half wave in x[a:b], split
    where the sign changes."""
    waves = []
    start = a
    for i in range(a + 1, b + 1):
        if i == b or (x[i] < 0) != (x[i - 1] < 0):
            crest = max(abs(v) for v in x[start:i])
            # The step into the half wave and those inside it.
            steps = max((abs(x[k + 1] - x[k]) for k in range(max(a, start - 1), i - 1)), default=0)
            waves.append((start, i, crest, steps))
            start = i
    return waves


def phase_jumps(x, first, last, excluded, fade_from=None):
    """(frame, jump in frames, waves it spans) for each place where upward
    zero crossings stray from the sine's own period: positive when they came
    late (the phase went back), negative when early (it went forward).
    Crossings near a hole or where the wave is too quiet to time are left
    out; from `fade_from` on, a wave strays by FADE_DRIFT before it counts.
    None when too few waves were timed to know the period."""
    crossings = []
    for i in range(first + 1, last + 1):
        a, b = x[i - 1], x[i]
        # Too shallow a slope cannot be timed to a fraction of a frame.
        if a < 0 <= b and b - a >= 16 and not excluded[i]:
            crossings.append(i - 1 + (-a) / (b - a))
    intervals = [(t1, t2 - t1) for t1, t2 in zip(crossings, crossings[1:])]
    if len(intervals) < 8:
        return None
    # The period and its spread are the sine's at its level, not its fade's.
    steady = [d for t, d in intervals if fade_from is None or t < fade_from] or [d for _, d in intervals]
    period = statistics.median(steady)
    spread = statistics.median(abs(d - period) for d in steady)
    # A tenth of a frame is far above a clean sine's timing (its 16-bit
    # steps time a crossing to a thousandth of one) and below what a
    # stretch that is not whole waves moves it by at 1 kHz (a fifth of a
    # frame and more).
    tolerance = max(0.1, 8.0 * spread)
    jumps = []
    previous = None
    for t, d in intervals:
        # An interval past one and a half periods spans a crossing that was
        # left out (a hole, a quiet stretch): its phase is not read.
        allowed = tolerance if fade_from is None or t < fade_from else max(tolerance, FADE_DRIFT)
        if d > 1.5 * period or abs(d - period) <= allowed:
            previous = None
            continue
        # Neighbouring waves that stray belong to one place.
        if previous is not None and t - previous < 1.5 * period:
            at, jump, waves = jumps[-1]
            jumps[-1] = (at, jump + d - period, waves + 1)
        else:
            jumps.append((t, d - period, 1))
        previous = t
    # A jump is read within one wave, the nearer way round: a spike that
    # brings a crossing of its own moves the phase by a whole wave, nothing.
    jumps = [(t, (d + period / 2) % period - period / 2, n) for t, d, n in jumps]
    return [j for j in jumps if abs(j[1]) > tolerance]


def judge(samples, channels, rate, sine_seconds, stopped_at=0.0, whole=False):
    side = max(range(channels), key=lambda c: max((abs(v) for v in samples[c::channels]), default=0))
    x = samples[side::channels]
    magnitudes = sorted((abs(v) for v in x if v), reverse=True)
    if not magnitudes:
        return "no sound recorded", False
    # The sine's level: what 10 ms worth of its frames reach (a fifth of a
    # sine's frames lie within 5 % of its crest), so a spike cannot raise it.
    level = magnitudes[min(rate // 100, len(magnitudes) // 5)]
    at_level = [i for i, v in enumerate(x) if 2 * abs(v) >= level]
    first, last = at_level[0], at_level[-1]
    seconds = (last - first + 1) / rate
    # Silent holes: runs of near-silent frames inside the sine.
    sounding = [i for i in range(first, last + 1) if abs(x[i]) > NOISE_FLOOR]
    shortest_hole = max(3, rate // 1000)
    gaps = [(a, b - a - 1) for a, b in zip(sounding, sounding[1:]) if b - a - 1 >= 1]

    # A device run past its writer lets the last frame heard die away into
    # the hole over 10 ms, of one sign and never rising, as no wave of the
    # sine does for more than a quarter of it: that fall is part of the hole,
    # not the sine heard on.
    def with_its_fall(a, n):
        i = a
        while (i > first and a - i < rate // 100 and x[i - 1] and (x[i - 1] > 0) == (x[i] > 0)
               and abs(x[i - 1]) >= abs(x[i])):
            i -= 1
        fallen = a - i + 1
        return (i - 1, n + fallen) if fallen >= rate // 200 else (a, n)

    # A fall makes a hole of any length its own: the writer may come back
    # a frame after the device fell silent, the fall having taken the rest.
    holes = []
    for a, n in gaps:
        hole = with_its_fall(a, n)
        if hole[1] > n or n >= shortest_hole:
            holes.append(hole)
    # A mixing step (10 ms) on each side of a hole is left out of the sine's
    # own figures: where the wave was cut off and where it came back are not
    # its own.
    near_hole = bytearray(len(x) + 1)
    for a, n in holes:
        for i in range(max(0, a - rate // 100), min(len(x), a + n + 1 + rate // 100)):
            near_hole[i] = 1

    # What ended it: a stop fades its waves out, each crest below the one
    # before, through the levels between full and silent; the data's end or
    # a cut goes from its level to silence (or to a quieter sound) within a
    # wave. Walking back from the sine's last half wave at its level while
    # the crests grow finds where the fade began (a crest's sampling moves it
    # by a fraction of a per cent; a fade's first waves fall by more). A fade
    # is three half waves or more between its top crest and a twentieth of
    # it; a cut has one at most (the wave it cut).
    waves = half_waves(x, max(first, last - rate // 10), min(len(x), last + 1 + rate // 5))
    j = top = max(k for k, w in enumerate(waves) if w[0] <= last)
    while top > 0 and waves[top - 1][2] > 1.01 * waves[top][2]:
        top -= 1
    while j + 1 < len(waves) and 0 < waves[j + 1][2] < waves[j][2]:
        j += 1
    crest = waves[top][2]
    faded = sum(1 for w in waves[top:j + 1] if crest < 20 * w[2] and 20 * w[2] < 19 * crest) >= 3
    fade_start = waves[top][0]
    # A fade's waves are read while they stay well above the noise: to the
    # last of them, unbroken from its top, at a tenth of its crest or more
    # (a fade cut dead, or a stretch of it heard again, lies within them). A
    # sliver of a half wave, as a splice makes, does not end them.
    fade_end = top
    sliver = (waves[top][1] - waves[top][0]) // 4
    for k in range(top + 1, len(waves)):
        if 10 * waves[k][2] >= crest:
            fade_end = k
        elif waves[k][1] - waves[k][0] > sliver:
            break
    # The phase is read up to the fade; the fade by its crests.
    phase_end = fade_start if faded else last
    fade_last = min(len(x) - 1, waves[fade_end][1]) if faded else last
    fade_rises = []
    if faded:
        for k in range(top + 1, fade_end + 1):
            if waves[k][2] > FADE_RISE * waves[k - 1][2] + 2 and waves[k][1] - waves[k][0] > sliver:
                fade_rises.append(waves[k][0])
    # A fade cut dead drops from its last crest well above the noise to
    # nothing in one half wave; a fade's crests fall by a half or so a half
    # wave down there, a slow wave's by four fifths at most.
    fade_cut = None
    if faded and fade_end > top:
        w = waves[fade_end]
        after = waves[fade_end + 1][2] if fade_end + 1 < len(waves) else 0
        if 8 * after < w[2]:
            fade_cut = w[1]
    recorded_to_its_end = last + 1 < len(x)
    before_fade = fade_start if faded else last + 1

    # Its own step: the largest step of its waves that at least one wave in
    # a hundred takes. A click is a step above it by more than the one that
    # rounding two frames can add: a resampled sine's steps near its largest
    # differ by that from wave to wave, the larger one rarer than one wave in
    # a hundred.
    own_steps = sorted((w[3] for w in half_waves(x, first, before_fade) if not near_hole[w[0]]), reverse=True)
    own = own_steps[len(own_steps) // 100] if own_steps else 0
    # Its end: its last 50 ms, its fade, and the step into whatever follows.
    end_from = max(first, last - rate // 20)
    end_to = min(len(x) - 1, max(last, fade_last) + 1 + rate // 100)
    end = max((abs(x[i + 1] - x[i]) for i in range(end_from, end_to)), default=0)
    # The edges of each hole: the mixing step before it and after it.
    hole_edges = []
    for a, n in holes:
        lo, hi = max(first, a - rate // 100), min(len(x) - 1, a + n + 1 + rate // 100)
        step, at = max(((abs(x[i + 1] - x[i]), i) for i in range(lo, hi)), default=(0, a))
        hole_edges.append((step, at))
    worst_edge = max(hole_edges, default=(0, 0))

    jumps = phase_jumps(x, first, phase_end, near_hole, fade_start if faded else None)
    splices = [(t, d) for t, d, n in jumps or [] if n <= 2]
    slips = [(t, d, n) for t, d, n in jumps or [] if n > 2]
    # A hole delays what follows it.
    hole_seconds = sum(h[1] for h in holes) / rate
    if faded:
        heard, known = (fade_start - first) / rate - hole_seconds, stopped_at
    else:
        heard, known = seconds - hole_seconds, sine_seconds
    longer = known > 0 and heard > known + LENGTH_TOLERANCE
    shorter = known > 0 and heard < known - LENGTH_TOLERANCE
    # The phase knows a splice only to within whole waves: the length, where
    # it tells, says which way it went.
    replays = splices if longer else []
    skips = splices if shorter else []
    out_of_order = [] if longer or shorter else splices
    far_slips = [s for s in slips if abs(s[1]) > SLIP_FRAMES]
    if faded:
        how = " until a stop, fading out from %.3f s (to half its level in %.1f ms)" % (
            fade_start / rate, 1000.0 * (last - fade_start) / rate)
        if longer:
            how += ("; heard %.3f s longer before its fade than its voice had played (%.3f s):"
                    " a stretch of it was heard twice" % (heard - known, known))
        elif shorter:
            how += "; %.3f s of it skipped before its fade" % (known - heard)
        elif not known:
            how += "; its length not judged (how far its voice had played at the stop is not known)"
    elif not known:
        how = " at its level to its last wave: cut by a stop or at the end of its data (its length is not known)"
    elif longer:
        how = (" to its end, heard %.3f s longer than its data (%.3f s): a stretch of it was heard twice"
               % (heard - known, known))
    elif shorter:
        how = (" until a stop that cut it at full level, or with %.3f s of it skipped (at its level to its"
               " last wave)" % (known - heard))
    elif holes:
        how = " to the end of its data"
    else:
        how = " whole, to the end of its data"
    if not recorded_to_its_end:
        how += "; the recording ends before the sine does: its end was not heard"
    if holes:
        longest = max(holes, key=lambda h: h[1])
        how += ("; %d silent hole(s) inside it, %.1f ms in all, the longest %.1f ms at %.3f s"
                % (len(holes), 1000.0 * hole_seconds, 1000.0 * longest[1] / rate, (longest[0] + 1) / rate))
        if worst_edge[0] > own + 1:
            how += ("; a hole's edge steps by %d at %.3f s (cut into silence or brought back mid-wave)"
                    % (worst_edge[0], worst_edge[1] / rate))
        else:
            how += "; every hole faded at both edges"
    if fade_rises:
        how += ("; its fade rose again at %.3f s (a stretch of it heard again)" % (fade_rises[0] / rate))
    if fade_cut is not None:
        how += "; its fade was cut dead at %.3f s" % (fade_cut / rate)
    for name, found in (("replay", replays), ("skip", skips)):
        if found:
            how += ("; %d %s(s) (its phase jumped and its length says %s), the first at %.3f s"
                    % (len(found), name, "longer" if name == "replay" else "shorter", found[0][0] / rate))
    if out_of_order:
        how += ("; %d splice(s) heard out of order (its phase jumped %.1f frames, less or more whole waves,"
                " and its length does not tell which way), the first at %.3f s"
                % (len(out_of_order), abs(out_of_order[0][1]), out_of_order[0][0] / rate))
    for t, d, n in slips:
        how += ("; a slip at %.3f s: the wave %s by %.1f frames over %d waves%s"
                % (t / rate, "slowed" if d > 0 else "hurried", abs(d), n,
                   " (frames heard again or lost)" if abs(d) > SLIP_FRAMES else ""))
    if jumps is None:
        how += "; too short for its phase to be read"
    line = ("the sine sounded %.3f s (from %.3f s)%s; largest step over its last 50 ms and into what follows %d,"
            " the sine's own %d" % (seconds, first / rate, how, end, own))
    if whole and shorter:
        line += "; heard %.3f s short of the whole sine" % (known - heard)
    return line, (end <= own + 1 and not longer and not out_of_order and not far_slips
                  and recorded_to_its_end and worst_edge[0] <= own + 1 and not fade_rises and fade_cut is None
                  and not (whole and shorter))


def main(argv):
    whole = len(argv) > 1 and argv[1] == "--whole"
    if whole:
        argv = argv[:1] + argv[2:]
    if len(argv) not in (3, 4) or argv[1].startswith("--"):
        print("usage: sound_end.py [--whole] RECORDING.wav SINE_SECONDS [STOPPED_AT]", file=sys.stderr)
        return 2
    try:
        samples, channels, rate = read(argv[1])
        sine_seconds = float(argv[2])
        stopped_at = float(argv[3]) if len(argv) == 4 else 0.0
    except (OSError, ValueError) as error:
        print("the recording cannot be read: %s" % error)
        return 1
    line, ok = judge(samples, channels, rate, sine_seconds, stopped_at, whole)
    print(line)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
