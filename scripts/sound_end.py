#!/usr/bin/env python3
"""Reads the headless sound device's recording of the sample run and judges
the sample's sine in it: how it ended, and what in it is not the sine as
written.

    scripts/sound_end.py RECORDING.wav SINE_SECONDS [STOPPED_AT]

Prints one line; exits 1 when the sine ended with a step larger than its own
(a click; the one more that rounding two frames adds is its own), a stretch of it was heard twice, or its end is not in the
recording; 0 otherwise. SINE_SECONDS is the sample's length (0 when unknown);
STOPPED_AT is how far into its data (in seconds) the sine's voice had played
when a stop came (0 or left out when the run does not know).

The sine is the stretch of the recording at its level: from the first to the
last frame reaching half the level its waves keep, so that a later sound
quieter than it (another voice, a hum, an offset of one) or silence is not
taken for it. Its own step is the largest that its waves take, not the
largest of all its frames: a few waves with a spike in them do not widen it.

What is named inside the sine:
- a silent hole (1 ms or more of zero frames: its voice starved);
- a replay (frames heard again) and a skip (frames jumped over), read from the
  wave's phase: the sine keeps one period, so a stretch heard twice brings an
  upward zero crossing later than the period says (the phase jumps back) and
  a stretch jumped over brings it earlier (the phase jumps forward). A splice
  moves the crossings of one or two waves; a phase that moves over three
  waves or more is a slip (the wave slowed or hurried, as where two copies of
  it are crossfaded), not a stretch heard again. A jump is read within one
  wave, the nearer way round. The phase inside a stop's fade is not read: a
  gain falling from frame to frame moves the crossings found between frames.
- A replay or skip of a whole number of waves leaves the phase as it was: its
  length tells. A sine that ends by itself is heard as long as its data; a
  faded one, until its fade, as long as its voice had played when the stop
  came. A recording of a sine 10 ms longer and of one with 10 ms of it heard
  twice are the same frames: nothing read from the frames can tell them apart.
A replay fails; a skip, a slip or a hole is said.
"""
import array
import statistics
import sys
import wave

# How far the sine's heard length may stray from its data's (seconds): its
# first and last frames at half its level lie within a quarter wave of its
# ends, a fade's start is found to a wave, a resampled end to a few input
# frames; a mixing step (10 ms) heard twice or jumped over lies far outside.
LENGTH_TOLERANCE = 0.0025


def read(path):
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        samples = array.array("h", w.readframes(w.getnframes()))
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


def phase_jumps(x, first, last, excluded):
    """(frame, jump in frames, waves it spans) for each place where upward
    zero crossings stray from the sine's own period: positive when they came
    late (the phase went back), negative when early (it went forward).
    Crossings near a hole or where the wave is too quiet to time are left
    out. None when too few waves were timed to know the period."""
    crossings = []
    for i in range(first + 1, last + 1):
        a, b = x[i - 1], x[i]
        # Too shallow a slope cannot be timed to a fraction of a frame.
        if a < 0 <= b and b - a >= 16 and not excluded[i]:
            crossings.append(i - 1 + (-a) / (b - a))
    intervals = [(t1, t2 - t1) for t1, t2 in zip(crossings, crossings[1:])]
    if len(intervals) < 8:
        return None
    period = statistics.median(d for _, d in intervals)
    spread = statistics.median(abs(d - period) for _, d in intervals)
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
        if d > 1.5 * period or abs(d - period) <= tolerance:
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


def judge(samples, channels, rate, sine_seconds, stopped_at=0.0):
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
    # Silent holes: runs of zero frames inside the sine.
    sounding = [i for i in range(first, last + 1) if x[i]]
    shortest_hole = max(3, rate // 1000)
    holes = [(a, b - a - 1) for a, b in zip(sounding, sounding[1:]) if b - a - 1 >= shortest_hole]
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
    waves = half_waves(x, max(first, last - rate // 10), min(len(x), last + 1 + rate // 20))
    j = top = max(k for k, w in enumerate(waves) if w[0] <= last)
    while top > 0 and waves[top - 1][2] > 1.01 * waves[top][2]:
        top -= 1
    while j + 1 < len(waves) and 0 < waves[j + 1][2] < waves[j][2]:
        j += 1
    crest = waves[top][2]
    faded = sum(1 for w in waves[top:j + 1] if crest < 20 * w[2] and 20 * w[2] < 19 * crest) >= 3
    fade_start = waves[top][0]
    # The crossing into the fade's first wave is still timed at its level.
    phase_end = waves[top][1] if faded else last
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
    end_from, end_to = max(first, last - rate // 20), min(len(x) - 1, last + 1 + rate // 100)
    end = max((abs(x[i + 1] - x[i]) for i in range(end_from, end_to)), default=0)

    jumps = phase_jumps(x, first, phase_end, near_hole)
    splices = [(t, d) for t, d, n in jumps or [] if n <= 2]
    replays = [(t, d) for t, d in splices if d > 0]
    skips = [(t, d) for t, d in splices if d < 0]
    slips = [(t, d, n) for t, d, n in jumps or [] if n > 2]
    # A hole delays what follows it.
    hole_seconds = sum(h[1] for h in holes) / rate
    if faded:
        heard, known = (fade_start - first) / rate - hole_seconds, stopped_at
    else:
        heard, known = seconds - hole_seconds, sine_seconds
    longer = known > 0 and heard > known + LENGTH_TOLERANCE
    shorter = known > 0 and heard < known - LENGTH_TOLERANCE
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
    for name, found in (("replay", replays), ("skip", skips)):
        if found:
            how += ("; %d %s(s) (its phase jumped %s), the first at %.3f s"
                    % (len(found), name, "back" if name == "replay" else "forward", found[0][0] / rate))
    for t, d, n in slips:
        how += ("; a slip at %.3f s: the wave %s by %.1f frames over %d waves"
                % (t / rate, "slowed" if d > 0 else "hurried", abs(d), n))
    if jumps is None:
        how += "; too short for its phase to be read"
    line = ("the sine sounded %.3f s (from %.3f s)%s; largest step over its last 50 ms and into what follows %d,"
            " the sine's own %d" % (seconds, first / rate, how, end, own))
    return line, end <= own + 1 and not longer and not replays and recorded_to_its_end


def main(argv):
    if len(argv) not in (3, 4):
        print("usage: sound_end.py RECORDING.wav SINE_SECONDS [STOPPED_AT]", file=sys.stderr)
        return 2
    try:
        samples, channels, rate = read(argv[1])
        sine_seconds = float(argv[2])
        stopped_at = float(argv[3]) if len(argv) == 4 else 0.0
    except (OSError, EOFError, ValueError, wave.Error) as error:
        print("the recording cannot be read: %s" % error)
        return 1
    line, ok = judge(samples, channels, rate, sine_seconds, stopped_at)
    print(line)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
