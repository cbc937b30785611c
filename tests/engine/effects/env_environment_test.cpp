// The environment record: its defaults, its reader over the curve versions
// (the skip passing over exactly what it reads), the day curves evaluated,
// the blend of two records, the current fog, and the camera lens.
#include "engine/effects/env_environment.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "tests/common/error_log.h"
#include "tests/engine/effects/load_entry_fixture.h"
#include "tools/lib/effects_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace kova_test {
namespace {

using KovaTools::Environment;

// Written after a record: what follows it must be read next.
constexpr u32 kMarker = 0x5EC0FFEEu;

// Value-initialises the record before the defaults go in, so the tests start from one known state
// and can tell a value that was read from one that was left alone.
std::unique_ptr<ENV_st_Environment> Fresh()
{
    auto p = std::make_unique<ENV_st_Environment>();
    ENV_fn_vInitEnvironment(p.get());
    return p;
}

// Reads the record into a fresh environment; the version read.
u8 Read(const Environment& e, ENV_st_Environment* pOut, u32 ulCut = 0, bool* pbOverrun = nullptr)
{
    // Cuts from the end of a finished record, to stand for a truncated entry. The minimum keeps
    // the iterator in range: a cut longer than the record leaves it empty.
    KovaTools::Bytes record = KovaTools::MakeEnvironmentRecord(e);
    record.erase(record.end() - std::min<size_t>(ulCut, record.size()), record.end());
    EntryBuffer entry(record, {});
    EXPECT_NE(entry.Get(), nullptr);
    // The overrun flag belongs to the entry, so it has to be fetched here, before the buffer goes
    // out of scope. The returned version alone does not tell a caller whether the record was
    // taken.
    const u8 v = ENV_fn_ucReadEnvironmentFrom(entry.Get(), pOut);
    if (pbOverrun)
        *pbOverrun = LOA_fn_bIsOverrun(entry.Get());
    return v;
}

// Builds a record whose values mostly differ from the defaults, so a field the reader misses or
// puts in the wrong place shows up. Only the version changes between calls; what of it reaches the
// stream is up to the format of that version.
Environment Distinct(u8 v)
{
    Environment e;
    e.version = v;
    e.flags = 0x09;
    e.fogColour = 0xFF102030u;
    e.vector = {1, 2, 3};
    // Red rises by 0.1 per colour, which tells the six apart: colour 1 has 0.1 and colour 5 has
    // 0.5.
    for (u32 i = 0; i < 6; ++i)
        e.colours[i] = {0.1f * f32(i), 0.2f, 0.3f};
    // Each mask has bit 0 and one other bit of its own: 0x3 names keys 0 and 1, 0x5 keys 0 and 2,
    // and so on up to 0x41 with keys 0 and 6. Two masks read in the wrong order would therefore
    // fail the checks.
    e.masks = {0x3, 0x5, 0x9, 0x11};
    e.viewMask = 0x21;
    e.scalarMask = 0x41;
    // Only key 1 is set apart. Of the six masks only the first names it, yet the tests expect its
    // values in the other curves too, so the reader has to store keys whether or not they are
    // named.
    e.keys[1].colour0 = {0.5f, 0.6f, 0.7f, 0.8f};
    e.keys[1].factors = {2, 3, 4};
    e.keys[1].scalar = 0.125f;
    e.keys[1].fogStart = 11.0f;
    e.keys[1].fogColour = 0xFFABCDEFu;
    e.keys[1].view = {7, 8, 9};
    e.param = 0.75f;
    return e;
}

TEST(Environment, DefaultsAreTheBaseColourAndOneKeyPerCurve)
{
    auto e = Fresh();
    // The base grey is 64/255, about 0.251. Colour 4 is half of it, about 0.125, and colour 5 is
    // 1.3 times it, about 0.326, with the fourth component staying 1.
    const f32 c = 64.0f / 255.0f;
    EXPECT_FLOAT_EQ(e->m_aafColours[3][0], c);
    EXPECT_FLOAT_EQ(e->m_aafColours[4][1], c * 0.5f);
    EXPECT_FLOAT_EQ(e->m_aafColours[5][2], c * 1.3f);
    EXPECT_FLOAT_EQ(e->m_aafColours[5][3], 1.0f);
    EXPECT_EQ(e->m_fFogEnd, 1.0f);
    EXPECT_FLOAT_EQ(e->m_fFogDensity, 0.3f);
    EXPECT_EQ(e->m_fParam, 0.5f);
    EXPECT_EQ(e->m_astColourCurves[2].m_ulMask, 1u);
    // The last of the sixteen keys is checked, so the defaults must fill the whole curve although
    // the mask names key 0 only. Keys start at exactly 0.25, not at the 64/255 of the colours.
    EXPECT_EQ(e->m_astColourCurves[2].m_aafKeys[15][0], 0.25f);
    EXPECT_EQ(e->m_stScalarCurve.m_ulMask, 0u);
    EXPECT_EQ(e->m_stViewCurve.m_aafKeys[4][2], 500.0f);
}

TEST(Environment, VersionZeroHasOneKeyPerCurveWithItsOwnColoursAndFog)
{
    // A version 0 record may come with or without its version byte. Both forms must report version
    // 0 and give the same values.
    for (bool bVersionByte : {false, true}) {
        SCOPED_TRACE(bVersionByte);
        Environment w = Distinct(0);
        w.versionByte = bVersionByte;
        auto e = Fresh();
        EXPECT_EQ(Read(w, e.get()), 0);
        EXPECT_EQ(e->m_ulFlags & ENV_C_ulFlagFog, ENV_C_ulFlagFog);
        EXPECT_EQ(e->m_ulFogColor, 0xFF102030u);
        EXPECT_EQ(e->m_fFogStart, 10.0f);
        // This array is compared by bit pattern, so the float 3 has to arrive unconverted; as a
        // converted integer it would be 3.
        EXPECT_EQ(e->m_aulLightingValues[2], 0x40400000u);  // 3.0f
        EXPECT_FLOAT_EQ(e->m_aafColours[5][0], 0.5f);
        // The read replaces the default 1 in the fourth component with 0.
        EXPECT_EQ(e->m_aafColours[5][3], 0.0f);
        // The masks given to the record (0x3, 0x5 and so on) must not show here: this version
        // gives each curve key 0 alone.
        for (const ENV_st_ColourCurve& c : e->m_astColourCurves)
            EXPECT_EQ(c.m_ulMask, 1u);
        EXPECT_EQ(e->m_stFogCurve.m_ulMask, 1u);
        EXPECT_EQ(e->m_stViewCurve.m_ulMask, 1u);
        EXPECT_EQ(e->m_stScalarCurve.m_ulMask, 1u);
        // The reader makes key 0 from the record's plain values: red 0.1 is that of colour 1, and
        // the fog key below repeats the record's fog colour and distances.
        EXPECT_FLOAT_EQ(e->m_astColourCurves[1].m_aafKeys[0][0], 0.1f);
        EXPECT_EQ(e->m_astColourCurves[2].m_aafKeys[0][3], 1.0f);
        EXPECT_EQ(e->m_stFogCurve.m_astKeys[0].m_ulColour, 0xFF102030u);
        EXPECT_EQ(e->m_stFogCurve.m_astKeys[0].m_fEnd, 100.0f);
        // Evaluated anywhere, the one key gives the record's own values.
        e->m_ulFogColor = 0;
        // The fog colour was just cleared, so the next check passes only if the evaluation writes
        // it back from the key.
        ENV_fn_vEvaluateEnvironment(e.get(), 0.7f);
        EXPECT_EQ(e->m_ulFogColor, 0xFF102030u);
        EXPECT_FLOAT_EQ(e->m_aafColours[1][0], 0.1f);
        // The third curve does not follow colour 2 of the record, whose red is 0.2: its key gives
        // 1.
        EXPECT_EQ(e->m_aafColours[2][0], 1.0f);
        EXPECT_EQ(e->m_fScalar, 0.5f);
    }
}

TEST(Environment, LaterVersionsReadMasksKeysViewKeysAndTheParameter)
{
    for (u8 v = 1; v <= 4; ++v) {
        SCOPED_TRACE(int(v));
        auto e = Fresh();
        EXPECT_EQ(Read(Distinct(v), e.get()), v);
        EXPECT_EQ(e->m_astColourCurves[0].m_ulMask, 0x3u);
        EXPECT_EQ(e->m_astColourCurves[2].m_ulMask, 0x9u);
        EXPECT_EQ(e->m_stFogCurve.m_ulMask, 0x11u);
        // View keys begin with version 2, scalar keys with version 3 and the parameter with
        // version 4. Below those versions the curve keeps key 0 alone and its default values.
        EXPECT_EQ(e->m_stViewCurve.m_ulMask, v >= 2 ? 0x21u : 1u);
        // A fresh record has a scalar mask of 0, so the 1 expected below version 3 is set by the
        // reader and is not a leftover default.
        EXPECT_EQ(e->m_stScalarCurve.m_ulMask, v >= 3 ? 0x41u : 1u);
        EXPECT_EQ(e->m_stScalarCurve.m_afValues[1], v >= 3 ? 0.125f : 0.5f);
        EXPECT_EQ(e->m_astColourCurves[0].m_aafKeys[1][3], 0.8f);
        // The record groups three factors under each key, while the engine keeps them by curve.
        // Key 1 has factors 2, 3 and 4, so the third curve takes the 4.
        EXPECT_EQ(e->m_astColourCurves[2].m_afFactors[1], 4.0f);
        EXPECT_EQ(e->m_stFogCurve.m_astKeys[1].m_fStart, 11.0f);
        EXPECT_EQ(e->m_stFogCurve.m_astKeys[1].m_ulColour, 0xFFABCDEFu);
        // The stream holds the third value first.
        const f32 afView[3] = {e->m_stViewCurve.m_aafKeys[1][0], e->m_stViewCurve.m_aafKeys[1][1],
                               e->m_stViewCurve.m_aafKeys[1][2]};
        EXPECT_EQ(afView[0], v >= 2 ? 7.0f : 0.0f);
        EXPECT_EQ(afView[1], v >= 2 ? 8.0f : 0.5f);
        EXPECT_EQ(afView[2], v >= 2 ? 9.0f : 500.0f);
        EXPECT_EQ(e->m_fParam, v >= 4 ? 0.75f : 0.5f);
    }
}

TEST(Environment, TheSkipPassesOverExactlyWhatTheReaderReads)
{
    // Here -1 stands for a version 0 record without its version byte, a form no version number can
    // express.
    for (int v = -1; v <= 5; ++v) {
        SCOPED_TRACE(v);
        Environment w = Distinct(u8(v < 0 ? 0 : v));
        w.versionByte = v >= 0;
        KovaTools::ByteWriter record;
        // The marker directly after the record catches a wrong length in either direction: reading
        // one byte too few or too many would give a different integer.
        record.Raw(KovaTools::MakeEnvironmentRecord(w)).U32(kMarker);
        // Reader and skip each get an entry of their own, because both move the read position.
        EntryBuffer read(record.Data(), {}), skip(record.Data(), {});
        auto e = Fresh();
        EXPECT_EQ(ENV_fn_ucReadEnvironmentFrom(read.Get(), e.get()), ENV_fn_ucSkipEnvironment(skip.Get()));
        EXPECT_EQ(LOA_fn_ulReadInt(read.Get()), kMarker);
        EXPECT_EQ(LOA_fn_ulReadInt(skip.Get()), kMarker);
    }
}

TEST(Environment, ARecordCutShortLeavesTheEnvironmentAsItWas)
{
    auto e = Fresh();
    bool bOverrun = false;
    // One missing byte at the end is enough to refuse the record. The flags and fog colour were
    // still complete in the stream, so their staying at the defaults shows that no part of a
    // failed read is kept.
    Read(Distinct(4), e.get(), 1, &bOverrun);
    EXPECT_TRUE(bOverrun);
    EXPECT_EQ(e->m_ulFlags, 0u);
    EXPECT_EQ(e->m_ulFogColor, 0u);
    EXPECT_EQ(e->m_fParam, 0.5f);
    EXPECT_EQ(e->m_astColourCurves[0].m_ulMask, 1u);
}

TEST(Environment, ANewerVersionIsRefusedByReaderAndSkip)
{
    auto e = Fresh();
    bool bOverrun = false;
    // A refused version is reported through the same overrun flag as a short record, with the
    // environment left as it was.
    Read(Distinct(ENV_C_ucNewestEnvironmentVersion + 1), e.get(), 0, &bOverrun);
    EXPECT_TRUE(bOverrun);
    EXPECT_EQ(e->m_ulFogColor, 0u);
    EXPECT_EQ(e->m_fParam, 0.5f);

    // The skip must refuse as well: it cannot know how long a record of an unknown version is, and
    // guessing would misplace everything read after it.
    EntryBuffer skip(KovaTools::MakeEnvironmentRecord(Distinct(ENV_C_ucNewestEnvironmentVersion + 1)), {});
    ENV_fn_ucSkipEnvironment(skip.Get());
    EXPECT_TRUE(LOA_fn_bIsOverrun(skip.Get()));
}

// Fields no environment can compute with, as a light's: NaN takes the
// field's default and a value past a million is brought to it, each with a
// log line naming the field; keys the masks do not name are never evaluated
// and stay as stored.
TEST(Environment, NonFiniteFieldsAreClampedAtRead)
{
    const f32 fNaN = std::numeric_limits<f32>::quiet_NaN(), fInf = std::numeric_limits<f32>::infinity();
    // Each case spoils a default record with set, reads it, then inspects the result with check. A
    // null log text means that no line starting the module's messages may appear at all.
    struct Case {
        const char* name;
        u8 version;
        std::function<void(Environment&)> set;
        std::function<void(const ENV_st_Environment&)> check;
        const char* logged;  // a field the log names
    };
    const Case cases[] = {
        {"a NaN fog density", 4, [&](Environment& w) { w.fogDensity = fNaN; },
         [](const ENV_st_Environment& e) { EXPECT_FLOAT_EQ(e.m_fFogDensity, 0.3f); }, "fog density"},
        {"infinite fog distances", 4, [&](Environment& w) { w.fogStart = -fInf, w.fogEnd = fInf; },
         [](const ENV_st_Environment& e) {
             // The sign survives the limit: minus infinity becomes minus a million, not the
             // default.
             EXPECT_EQ(e.m_fFogStart, -1.0e6f);
             EXPECT_EQ(e.m_fFogEnd, 1.0e6f);
         },
         "fog end"},
        {"a colour past full scale", 4, [&](Environment& w) { w.colours[4][1] = 3.0e38f; },
         [](const ENV_st_Environment& e) { EXPECT_EQ(e.m_aafColours[4][1], 1.0e6f); }, "colour 4"},
        {"a NaN colour of version 0 and its key", 0, [&](Environment& w) { w.colours[0][2] = fNaN; },
         [](const ENV_st_Environment& e) {
             EXPECT_EQ(e.m_aafColours[0][2], 0.25f);
             EXPECT_EQ(e.m_astColourCurves[0].m_aafKeys[7][2], 0.25f);
         },
         "colour 0"},
        {"a named colour key and factor", 4,
         [&](Environment& w) {
             // Mask 0x5 names keys 0 and 2, which brings key 2 under the check. Its NaN red falls
             // back to 0.25, its infinite blue is brought to a million and its NaN factor becomes
             // 1.
             w.masks[1] = 0x5;
             w.keys[2].colour1 = {fNaN, 0.5f, fInf, 1.0f};
             w.keys[2].factors[1] = fNaN;
         },
         [](const ENV_st_Environment& e) {
             EXPECT_EQ(e.m_astColourCurves[1].m_aafKeys[2][0], 0.25f);
             EXPECT_EQ(e.m_astColourCurves[1].m_aafKeys[2][2], 1.0e6f);
             EXPECT_EQ(e.m_astColourCurves[1].m_afFactors[2], 1.0f);
         },
         "day key 2 has colour factor 1"},
        {"named fog, view and scalar keys", 4,
         [&](Environment& w) {
             // All three masks must name key 1, since the values of an unnamed key are left as
             // stored and would not be corrected.
             w.masks[3] = 0x3;
             w.viewMask = 0x3;
             w.scalarMask = 0x3;
             w.keys[1].fogStart = fNaN;
             w.keys[1].fogDensity = -fInf;
             w.keys[1].view = {fNaN, fInf, fNaN};
             w.keys[1].scalar = fNaN;
         },
         [](const ENV_st_Environment& e) {
             EXPECT_EQ(e.m_stFogCurve.m_astKeys[1].m_fStart, 0.0f);
             EXPECT_EQ(e.m_stFogCurve.m_astKeys[1].m_fDensity, -1.0e6f);
             // Each view component has its own default: NaN becomes 0 in the first and 500 in the
             // third, while the infinite second one is limited to a million.
             EXPECT_EQ(e.m_stViewCurve.m_aafKeys[1][0], 0.0f);
             EXPECT_EQ(e.m_stViewCurve.m_aafKeys[1][1], 1.0e6f);
             EXPECT_EQ(e.m_stViewCurve.m_aafKeys[1][2], 500.0f);
             EXPECT_EQ(e.m_stScalarCurve.m_afValues[1], 0.5f);
         },
         "day key 1 has sun distance"},
        {"a NaN parameter", 4, [&](Environment& w) { w.param = fNaN; },
         [](const ENV_st_Environment& e) { EXPECT_EQ(e.m_fParam, 0.5f); }, "parameter"},
        {"a key no mask names", 4,
         [&](Environment& w) {
             // Only key 0 is named, so the NaN in key 5 stays and is not logged. The evaluations
             // further down show that it does not reach the current colours.
             w.masks[0] = 0x1;
             w.keys[5].colour0[0] = fNaN;
         },
         [](const ENV_st_Environment& e) { EXPECT_TRUE(std::isnan(e.m_astColourCurves[0].m_aafKeys[5][0])); },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment w;
        w.version = c.version;
        c.set(w);
        // The log has to exist before the read, as the warnings are raised while reading.
        ErrorLog log(Trov::LogWarning);
        auto e = Fresh();
        bool bOverrun = false;
        EXPECT_EQ(Read(w, e.get(), 0, &bOverrun), c.version);
        // A refused record would also leave defaults such as 0.3 or 0.5, and some checks would
        // pass for the wrong reason. Bad values must be corrected without refusing the record.
        ASSERT_FALSE(bOverrun);
        c.check(*e);
        if (c.logged)
            EXPECT_GE(log.Count(c.logged), 1u);
        else
            EXPECT_EQ(log.Count("ENV: "), 0u);
        // What the record gives the frame stays finite wherever the day is.
        for (f32 fDay : {0.0f, 0.1f, 0.5f, 0.9f}) {
            ENV_fn_vEvaluateEnvironment(e.get(), fDay);
            EXPECT_TRUE(std::isfinite(e->m_fFogStart) && std::isfinite(e->m_fFogEnd) &&
                        std::isfinite(e->m_fFogDensity) && std::isfinite(e->m_fScalar));
            for (u32 i = 0; i < 3; ++i)
                EXPECT_TRUE(std::isfinite(e->m_aafColours[i][0]) && std::isfinite(e->m_aafColours[i][2]));
        }
    }
}

TEST(Environment, CurvesBlendBetweenTheirKeys)
{
    auto e = Fresh();
    // Keys 0 and 2 at slot 1: exactly half way.
    constexpr f32 x = 1.0f / 15.0f;
    // Sixteen keys span the day, 1/15 apart. Key 0 lies at 0 and key 2 at 2/15, so 1/15 weights
    // both by a half. Key 1 is not named and must not take part.
    const u32 ulMask = (1u << 0) | (1u << 2);
    ENV_st_ColourCurve& c = e->m_astColourCurves[0];
    c.m_ulMask = ulMask;
    c.m_aafKeys[0][0] = 1.0f;
    c.m_afFactors[0] = 2.0f;
    c.m_aafKeys[2][0] = 0.5f;
    c.m_afFactors[2] = 4.0f;
    e->m_stScalarCurve.m_ulMask = ulMask;
    e->m_stScalarCurve.m_afValues[0] = 1.0f;
    e->m_stScalarCurve.m_afValues[2] = 3.0f;
    ENV_st_FogCurve& f = e->m_stFogCurve;
    f.m_ulMask = ulMask;
    // The initialisers are positional: after the two leading members come start, end, density and
    // colour.
    f.m_astKeys[0] = {0, {}, 10.0f, 100.0f, 0.2f, 0xFF000000u};
    f.m_astKeys[2] = {0, {}, 20.0f, 300.0f, 0.4f, 0xFFFFFFFFu};
    e->m_stViewCurve.m_ulMask = 0;
    ENV_fn_vEvaluateEnvironment(e.get(), x);
    // Each key is multiplied by its factor before blending: 1 x 2 and 0.5 x 4 both give 2, so the
    // result is 2. Blending keys and factors separately would give 0.75 x 3 = 2.25 and fail here.
    EXPECT_NEAR(e->m_aafColours[0][0], 0.5f * 2.0f + 0.5f * 2.0f, 1e-5f);
    EXPECT_NEAR(e->m_fScalar, 2.0f, 1e-5f);
    // 127.5 goes to the even neighbour.
    EXPECT_EQ(e->m_ulFogColor, 0xFF808080u);
    EXPECT_NEAR(e->m_fFogStart, 15.0f, 1e-4f);
    EXPECT_NEAR(e->m_fFogEnd, 200.0f, 1e-3f);
    EXPECT_NEAR(e->m_fFogDensity, 0.3f, 1e-6f);
    // No view key: (0, 1000, 100), published.
    EXPECT_EQ(e->m_fGodRayThreshold, 1000.0f);
    EXPECT_EQ(e->m_fGodRaySunDistance, 100.0f);
    EXPECT_EQ(ENV_afViewParams[1], 1000.0f);

    // No scalar key gives 0.5; no colour key leaves the colour.
    e->m_stScalarCurve.m_ulMask = 0;
    c.m_ulMask = 0;
    // No key holds 9, so finding it afterwards proves that the evaluation did not write the
    // colour.
    e->m_aafColours[0][0] = 9.0f;
    ENV_fn_vEvaluateEnvironment(e.get(), x);
    EXPECT_EQ(e->m_fScalar, 0.5f);
    EXPECT_EQ(e->m_aafColours[0][0], 9.0f);

    f32 afSum[4] = {0.75f, 0.5f, 0.0f, 1.0f};
    const f32 afAdded[4] = {0.5f, 0.25f, -1.0f, 0.0f};
    // The sum goes into the first argument, kept between 0 and 1: 0.75 + 0.5 is cut to 1, 0.5 +
    // 0.25 stays 0.75, and 0 - 1 is raised to 0.
    ENV_fn_vAddColorClamped(afSum, afAdded);
    EXPECT_EQ(afSum[0], 1.0f);
    EXPECT_EQ(afSum[1], 0.75f);
    EXPECT_EQ(afSum[2], 0.0f);
}

TEST(Environment, TheCameraLensTakesItsSecondToFourthFloats)
{
    KovaTools::ByteWriter w;
    // The lens is five floats, of which the first and last are consumed but not stored. The marker
    // read afterwards proves that all five are passed over.
    w.F32(1).F32(0.8f).F32(0.25f).F32(900).F32(5);
    REN_st_Camera stCamera{};
    {
        KovaTools::ByteWriter marked;
        marked.Raw(w.Data()).U32(kMarker);
        EntryBuffer entry(marked.Data(), {});
        REN_fn_vReadCameraLens(entry.Get(), &stCamera);
        EXPECT_EQ(LOA_fn_ulReadInt(entry.Get()), kMarker);
    }
    EXPECT_EQ(stCamera.m_fFieldOfView, 0.8f);
    EXPECT_EQ(stCamera.m_fNear, 0.25f);
    EXPECT_EQ(stCamera.m_fFar, 900.0f);
    KovaTools::Bytes cut = w.Data();
    // The three floats the camera needs are still whole, but a lens one byte short must leave the
    // camera untouched all the same.
    cut.pop_back();
    EntryBuffer entry(cut, {});
    REN_st_Camera stUntouched{};
    REN_fn_vReadCameraLens(entry.Get(), &stUntouched);
    EXPECT_TRUE(LOA_fn_bIsOverrun(entry.Get()));
    EXPECT_EQ(stUntouched.m_fFar, 0.0f);
}

// a is the defaults, b a distinct record read with its fog colour white and
// its curve keys set apart from the defaults.
struct Pair {
    std::unique_ptr<ENV_st_Environment> a = Fresh();
    std::unique_ptr<ENV_st_Environment> b = Fresh();
    Pair()
    {
        // The read has to come first, as it would overwrite the fog colours set below. Both the
        // current colour and key 0 are set, because an evaluation replaces the current colour with
        // that of the curve.
        Read(Distinct(4), b.get());
        a->m_ulFogColor = 0xFF000000u;
        b->m_ulFogColor = 0xFFFFFFFFu;
        b->m_stFogCurve.m_astKeys[0].m_ulColour = 0xFFFFFFFFu;
        a->m_stFogCurve.m_astKeys[0].m_ulColour = 0xFF000000u;
    }
};

TEST(Environment, BlendEndsGiveEachRecordWhole)
{
    Pair p;
    ENV_st_Environment stOut{};
    ENV_fn_vBlendEnvironments(p.a.get(), p.b.get(), &stOut, 0.0f);
    // Comparing bytes demands an exact copy at weights 0 and 1; rounding in a mix could otherwise
    // change a last digit.
    EXPECT_EQ(std::memcmp(&stOut, p.a.get(), sizeof stOut), 0);
    ENV_fn_vBlendEnvironments(p.a.get(), p.b.get(), &stOut, 1.0f);
    EXPECT_EQ(std::memcmp(&stOut, p.b.get(), sizeof stOut), 0);
}

TEST(Environment, BlendMixesValuesAndKeysAndTakesTheRestFromTheNearerRecord)
{
    Pair p;
    const ENV_st_Environment a = *p.a, b = *p.b;
    ENV_st_Environment stOut{};
    ENV_fn_vBlendEnvironments(&a, &b, &stOut, 0.5f);
    EXPECT_FLOAT_EQ(stOut.m_aafColours[4][0], (a.m_aafColours[4][0] + b.m_aafColours[4][0]) / 2);
    EXPECT_FLOAT_EQ(stOut.m_fFogDensity, (a.m_fFogDensity + b.m_fFogDensity) / 2);
    // 127.5 goes to the even neighbour, as the fog curve packs it.
    EXPECT_EQ(stOut.m_ulFogColor, 0xFF808080u);
    EXPECT_EQ(stOut.m_stFogCurve.m_astKeys[0].m_ulColour, 0xFF808080u);
    const auto Mid = [](f32 x, f32 y) { return (x + y) / 2; };
    const ENV_st_ColourCurve &ca = a.m_astColourCurves[0], &cb = b.m_astColourCurves[0];
    // If the two keys were equal, the midpoint checks below would pass without any blending.
    ASSERT_NE(ca.m_aafKeys[1][1], cb.m_aafKeys[1][1]);
    EXPECT_FLOAT_EQ(stOut.m_astColourCurves[0].m_aafKeys[1][1], Mid(ca.m_aafKeys[1][1], cb.m_aafKeys[1][1]));
    EXPECT_FLOAT_EQ(stOut.m_astColourCurves[0].m_afFactors[1], Mid(ca.m_afFactors[1], cb.m_afFactors[1]));
    EXPECT_FLOAT_EQ(stOut.m_stScalarCurve.m_afValues[1], Mid(a.m_stScalarCurve.m_afValues[1], b.m_stScalarCurve.m_afValues[1]));
    for (u32 i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(stOut.m_stViewCurve.m_aafKeys[1][i], Mid(a.m_stViewCurve.m_aafKeys[1][i], b.m_stViewCurve.m_aafKeys[1][i]));
    // Flags, masks and the parameter cannot be mixed or are not, so one record supplies them: the
    // second at exactly 0.5, the first at 0.25.
    EXPECT_EQ(stOut.m_ulFlags, b.m_ulFlags);
    EXPECT_EQ(stOut.m_astColourCurves[0].m_ulMask, b.m_astColourCurves[0].m_ulMask);
    EXPECT_EQ(stOut.m_fParam, b.m_fParam);
    ENV_fn_vBlendEnvironments(&a, &b, &stOut, 0.25f);
    EXPECT_EQ(stOut.m_ulFlags, a.m_ulFlags);
    EXPECT_EQ(stOut.m_fParam, a.m_fParam);

    // The blended keys are what the next evaluation gives back.
    ENV_fn_vBlendEnvironments(&a, &b, &stOut, 0.5f);
    const f32 fExpected = stOut.m_astColourCurves[0].m_aafKeys[0][0] * stOut.m_astColourCurves[0].m_afFactors[0];
    // At day 0 only key 0 counts, and the masks taken from the second record name it. The current
    // values must then come from the blended keys, not from either source record.
    ENV_fn_vEvaluateEnvironment(&stOut, 0.0f);
    EXPECT_FLOAT_EQ(stOut.m_aafColours[0][0], fExpected);
    EXPECT_EQ(stOut.m_ulFogColor, 0xFF808080u);
}

TEST(Environment, BlendIntoOneOfItsRecordsAndBadArgumentsChangeNothingElse)
{
    Pair p;
    const ENV_st_Environment b = *p.b;
    const f32 fA = p.a->m_fFogDensity;
    // The output is also the first input, so the blend must not read a value it has already
    // overwritten. The expected density uses the one saved beforehand.
    ENV_fn_vBlendEnvironments(p.a.get(), p.b.get(), p.a.get(), 0.5f);
    EXPECT_FLOAT_EQ(p.a->m_fFogDensity, (fA + b.m_fFogDensity) / 2);
    EXPECT_EQ(std::memcmp(p.b.get(), &b, sizeof b), 0);

    const ENV_st_Environment stBefore = *p.a;
    // A NaN weight and each null pointer in turn must leave the output's bytes alone, even though
    // it still holds the earlier blend.
    ENV_fn_vBlendEnvironments(p.a.get(), p.b.get(), p.a.get(), std::nanf(""));
    ENV_fn_vBlendEnvironments(nullptr, p.b.get(), p.a.get(), 0.5f);
    ENV_fn_vBlendEnvironments(p.b.get(), nullptr, p.a.get(), 0.5f);
    ENV_fn_vBlendEnvironments(p.a.get(), p.b.get(), nullptr, 0.5f);
    EXPECT_EQ(std::memcmp(p.a.get(), &stBefore, sizeof stBefore), 0);
}

TEST(Environment, TheFogReadIsTheRecordsCurrentFog)
{
    auto e = Fresh();
    e->m_ulFlags = ENV_C_ulFlagFog | ENV_C_ulFlagCurveVersion | ENV_C_ulFogExp2;
    e->m_fFogStart = 12.0f;
    e->m_fFogDensity = 0.02f;
    e->m_ulFogColor = 0xFF112233u;
    ENV_st_Fog stFog{};
    ASSERT_TRUE(ENV_fn_bGetFog(e.get(), &stFog));
    // The mode is handed out without the other two flags, so callers can compare it directly with
    // a mode constant.
    EXPECT_EQ(stFog.m_ulModeBits, ENV_C_ulFogExp2);
    EXPECT_EQ(stFog.m_fStart, 12.0f);
    EXPECT_EQ(stFog.m_fDensity, 0.02f);
    EXPECT_EQ(stFog.m_ulColour, 0xFF112233u);
    EXPECT_FALSE(ENV_fn_bGetFog(nullptr, &stFog));
    EXPECT_FALSE(ENV_fn_bGetFog(e.get(), nullptr));
}

}  // namespace
}  // namespace kova_test
