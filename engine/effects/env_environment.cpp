// The environment record: its defaults, its stream form, its day curves
// evaluated at a day fraction, the blend of two records and its current fog.
#include "engine/effects/env_environment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/effects/lgt_light.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/render/ren_colour.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_log.h"

namespace {

// Keeps an environment record's two halves in step: the day curves (a mask of set slots plus a key
// per slot) and the current values they produce. Loading fills a copy of the record from the
// stream, replaces non-finite floats and commits it only if the buffer did not overrun. Evaluation
// looks up the slots around a day fraction and writes colours, scalar, fog and view values back
// into the same record, with script fog targets applied after the fog curve. Blending mixes
// current values and keys alike, so a later evaluation continues from the mixed state.
constexpr u32 kBaseColour = 0xFF404040;
// Doubles as the per-component fallback when a stored colour or colour key is not finite.
constexpr f32 kDefaultCurveKey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
// In the order of the view keys: god-ray strength, threshold, sun distance.
constexpr f32 kDefaultViewKey[3] = {0.0f, 0.5f, 500.0f};
// Used by EvaluateView when the view mask names no slot, in the same order as kDefaultViewKey.
constexpr f32 kNoViewKey[3] = {0.0f, 1000.0f, 100.0f};

void SetColour(f32* pfOut, f32 r, f32 g, f32 b, f32 a)
{
    pfOut[0] = r;
    pfOut[1] = g;
    pfOut[2] = b;
    pfOut[3] = a;
}

f32 Lerp(f32 a, f32 b, f32 t)
{
    return a + (b - a) * t;
}

// The previous and next set slots of a mask at a day fraction, and the
// weight between them.
struct Keys {
    // Either slot is -1 when the mask has none on that side, so both must be tested before they
    // index a key array.
    s32 p;
    s32 q;
    f32 t;
};
// The weight is computed only when both slots exist and stays 0 otherwise. With slots 2 and 10 set
// and x = 0.5, int(15 x) is 7, so p = 2 and q = 10; with slot 0 alone, p = 0 and q = -1, which
// callers treat as a constant curve.
Keys Find(u32 ulMask, f32 x)
{
    Keys k{ENV_fn_cGetEnvironmentKey(ulMask, x), ENV_fn_cGetNextEnvironmentKey(ulMask, x), 0.0f};
    if (k.p >= 0 && k.q >= 0)
        k.t = ENV_fn_fKeyWeight(k.p, k.q, x);
    return k;
}

// The order of the calls is the stream layout, so they cannot be rearranged. An overrun is not
// tested here; the caller that owns the whole record does that.
void ReadFogKey(LOA_st_LoadBuffer* b, ENV_st_FogKey* pKey)
{
    pKey->m_ucFlags = LOA_fn_ucReadByte(b);
    pKey->m_fStart = LOA_fn_fReadFloat(b);
    pKey->m_fEnd = LOA_fn_fReadFloat(b);
    pKey->m_fDensity = LOA_fn_fReadFloat(b);
    pKey->m_ulColour = LOA_fn_ulReadInt(b);
}

// Two keys are mixed, a lone key is copied, and an empty mask leaves the current fog as it stands.
// The flags of a fog key are not consulted: the fog mode stays with the record's own flags.
void EvaluateFog(ENV_st_Environment* e, f32 x)
{
    const ENV_st_FogCurve& c = e->m_stFogCurve;
    const Keys k = Find(c.m_ulMask, x);
    if (k.p >= 0 && k.q >= 0) {
        const ENV_st_FogKey &a = c.m_astKeys[k.p], &b = c.m_astKeys[k.q];
        f32 afA[4], afB[4];
        LGT_fn_vUnpackColor(a.m_ulColour, afA);
        LGT_fn_vUnpackColor(b.m_ulColour, afB);
        // Must start at zero, since the two weighted colours are summed into it. A component of
        // 0.2 and one of 0.6 at t = 0.25 give 0.15 + 0.15 = 0.3.
        f32 aafColour[1][4] = {};
        for (u32 i = 0; i < 4; ++i) {
            afA[i] *= 1.0f - k.t;
            afB[i] *= k.t;
        }
        ENV_fn_vAddColorClamped(aafColour[0], afA);
        ENV_fn_vAddColorClamped(aafColour[0], afB);
        e->m_ulFogColor = REN_fn_ulPackColorArgb(0, aafColour);
        e->m_fFogStart = Lerp(a.m_fStart, b.m_fStart, k.t);
        e->m_fFogEnd = Lerp(a.m_fEnd, b.m_fEnd, k.t);
        e->m_fFogDensity = Lerp(a.m_fDensity, b.m_fDensity, k.t);
    } else if (k.p >= 0 || k.q >= 0) {
        // A lone key keeps its packed colour bit for bit, with no unpacking and repacking.
        const ENV_st_FogKey& a = c.m_astKeys[k.p >= 0 ? k.p : k.q];
        e->m_fFogStart = a.m_fStart;
        e->m_fFogEnd = a.m_fEnd;
        e->m_fFogDensity = a.m_fDensity;
        e->m_ulFogColor = a.m_ulColour;
    }
}

// Unlike the fog, this writes its values in every case, falling back to kNoViewKey when no slot is
// set.
void EvaluateView(ENV_st_Environment* e, f32 x)
{
    const ENV_st_ViewCurve& c = e->m_stViewCurve;
    const Keys k = Find(c.m_ulMask, x);
    f32 af[3];
    for (u32 i = 0; i < 3; ++i) {
        if (k.p >= 0 && k.q >= 0)
            af[i] = Lerp(c.m_aafKeys[k.p][i], c.m_aafKeys[k.q][i], k.t);
        else if (k.p >= 0 || k.q >= 0)
            af[i] = c.m_aafKeys[k.p >= 0 ? k.p : k.q][i];
        else
            af[i] = kNoViewKey[i];
    }
    e->m_fGodRayStrength = af[0];
    e->m_fGodRayThreshold = af[1];
    e->m_fGodRaySunDistance = af[2];
    // These parameters are global, so evaluating several environments leaves those of the last
    // one.
    std::copy_n(af, 3, ENV_afViewParams);
}

}  // namespace

void ENV_fn_vInitEnvironment(ENV_st_Environment* e)
{
    if (!e)
        return;
    // The targets are held outside the record, keyed to it, so clearing the memory below would not
    // drop them.
    ENV_fn_vForgetFogTargets(e);
    // What is not assigned below stays zero, including the flags, fog start, fog colour and the
    // current god-ray values.
    std::memset(e, 0, sizeof *e);
    f32 c[4];
    REN_fn_vUnpackColor(kBaseColour, c);
    for (u32 i = 0; i < 4; ++i)
        std::copy_n(c, 4, e->m_aafColours[i]);
    SetColour(e->m_aafColours[4], c[0] * 0.5f, c[1] * 0.5f, c[2] * 0.5f, c[3]);
    SetColour(e->m_aafColours[5], c[0] * 1.3f, c[1] * 1.3f, c[2] * 1.3f, c[3]);
    e->m_fFogEnd = 1.0f;
    e->m_fFogDensity = 0.3f;
    e->m_fParam = 0.5f;
    // Only slot 0 is set in the mask, but every slot gets usable values because blending mixes all
    // slots whatever the masks say.
    for (ENV_st_ColourCurve& stCurve : e->m_astColourCurves) {
        stCurve.m_ulMask = 1;
        for (u32 i = 0; i < ENV_C_ulCurveKeys; ++i) {
            std::copy_n(kDefaultCurveKey, 4, stCurve.m_aafKeys[i]);
            stCurve.m_afFactors[i] = 1.0f;
        }
    }
    // The scalar mask stays 0 here; evaluation then takes its no-key branch, which gives the same
    // 0.5.
    std::fill_n(e->m_stScalarCurve.m_afValues, ENV_C_ulCurveKeys, 0.5f);
    e->m_stFogCurve.m_ulMask = 1;
    for (ENV_st_FogKey& k : e->m_stFogCurve.m_astKeys) {
        k.m_fEnd = 1.0f;
        k.m_fDensity = 0.3f;
    }
    e->m_stViewCurve.m_ulMask = 1;
    for (auto& afKey : e->m_stViewCurve.m_aafKeys)
        std::copy_n(kDefaultViewKey, 3, afKey);
}

// Called in the middle of a record, after the fog values. It advances the cursor without testing
// for an overrun, which is left to the caller.
void ENV_fn_vReadEnvironmentColors(LOA_st_LoadBuffer* b, ENV_st_Environment* e)
{
    // The vector keeps its bits: the lighting module reads them as its values.
    for (u32& ul : e->m_aulLightingValues)
        ul = LOA_fn_ulReadInt(b);
    for (auto& afColour : e->m_aafColours) {
        for (u32 i = 0; i < 3; ++i)
            afColour[i] = LOA_fn_fReadFloat(b);
        afColour[3] = 0.0f;
    }
}

namespace {

// Fills the caller's scratch copy in stream order and returns the curve version. Fields that an
// older version does not carry keep what the copy already held, such as the parameter below
// version 4. The result counts only if the buffer has not overrun afterwards.
u8 ReadRecord(LOA_st_LoadBuffer* b, ENV_st_Environment* e)
{
    const u8 ucFlags = LOA_fn_ucReadByte(b);
    e->m_ulFlags = ucFlags;
    // The version byte is present only when the flag says so; reading it unconditionally would
    // shift every later field by one byte.
    const u8 v = (ucFlags & ENV_C_ulFlagCurveVersion) ? LOA_fn_ucReadByte(b) : 0;
    // A refusal leaves the buffer overrun, so the half-filled copy is discarded by
    // ENV_fn_ucReadEnvironmentFrom.
    if (ENV_fn_bRefuseNewerEnvironment(b, v))
        return v;
    e->m_ulFogColor = LOA_fn_ulReadInt(b);
    e->m_fFogDensity = LOA_fn_fReadFloat(b);
    e->m_fFogStart = LOA_fn_fReadFloat(b);
    e->m_fFogEnd = LOA_fn_fReadFloat(b);
    ENV_fn_vReadEnvironmentColors(b, e);
    // Set before the version tests: view masks arrive with version 2 and scalar masks with version
    // 3, and older records are left with slot 0 as their one key.
    e->m_stViewCurve.m_ulMask = 1;
    e->m_stScalarCurve.m_ulMask = 1;
    std::fill_n(e->m_stScalarCurve.m_afValues, ENV_C_ulCurveKeys, 0.5f);

    if (v == 0) {
        for (ENV_st_ColourCurve& stCurve : e->m_astColourCurves)
            stCurve.m_ulMask = 1;
        e->m_stFogCurve.m_ulMask = 1;
        return v;
    }

    for (ENV_st_ColourCurve& stCurve : e->m_astColourCurves)
        stCurve.m_ulMask = LOA_fn_ulReadInt(b);
    e->m_stFogCurve.m_ulMask = LOA_fn_ulReadInt(b);
    if (v >= 2)
        e->m_stViewCurve.m_ulMask = LOA_fn_ulReadInt(b);
    if (v >= 3)
        e->m_stScalarCurve.m_ulMask = LOA_fn_ulReadInt(b);
    // The keys are interleaved by slot, and every slot is in the stream whether or not a mask
    // names it. Skipping unset slots would misalign the rest.
    for (u32 i = 0; i < ENV_C_ulCurveKeys; ++i) {
        if (v >= 3)
            e->m_stScalarCurve.m_afValues[i] = LOA_fn_fReadFloat(b);
        for (ENV_st_ColourCurve& stCurve : e->m_astColourCurves)
            for (f32& f : stCurve.m_aafKeys[i])
                f = LOA_fn_fReadFloat(b);
        for (ENV_st_ColourCurve& stCurve : e->m_astColourCurves)
            stCurve.m_afFactors[i] = LOA_fn_fReadFloat(b);
        ReadFogKey(b, &e->m_stFogCurve.m_astKeys[i]);
        if (v >= 2) {
            f32* af = e->m_stViewCurve.m_aafKeys[i];
            // The stream holds sun distance, strength, threshold, while the key array holds
            // strength, threshold, sun distance; hence the indices 2, 0, 1.
            af[2] = LOA_fn_fReadFloat(b);
            af[0] = LOA_fn_fReadFloat(b);
            af[1] = LOA_fn_fReadFloat(b);
        }
    }
    if (v >= 4)
        e->m_fParam = LOA_fn_fReadFloat(b);
    return v;
}

// A record of curve version 0 keeps its colours and fog as the one key of
// every curve.
void KeysOfCurveVersion0(ENV_st_Environment* e)
{
    // The record's flags were widened from a single byte, so narrowing them back loses nothing.
    const ENV_st_FogKey stFog{static_cast<u8>(e->m_ulFlags), {}, e->m_fFogStart, e->m_fFogEnd, e->m_fFogDensity,
                              e->m_ulFogColor};
    // Colours 0 and 1 become the keys of curves 0 and 1, while curve 2 gets ones, so the next
    // evaluation sets colour 2 to 1.0 in each component. The masks were already set to slot 0 by
    // ReadRecord.
    for (u32 i = 0; i < ENV_C_ulCurveKeys; ++i) {
        std::copy_n(e->m_aafColours[0], 4, e->m_astColourCurves[0].m_aafKeys[i]);
        std::copy_n(e->m_aafColours[1], 4, e->m_astColourCurves[1].m_aafKeys[i]);
        std::fill_n(e->m_astColourCurves[2].m_aafKeys[i], 4, 1.0f);
        for (ENV_st_ColourCurve& stCurve : e->m_astColourCurves)
            stCurve.m_afFactors[i] = 1.0f;
        e->m_stFogCurve.m_astKeys[i] = stFog;
    }
}

// A stored float the environment computes with, brought to a finite value
// (as a light's are) with a log line naming the field and, for a day key,
// its slot.
void FiniteField(f32* pf, const char* szField, f32 fFallback, s32 lKey = -1)
{
    // Receives the stored value for the log, as *pf holds the replacement by the time the message
    // is written.
    f32 f = 0.0f;
    if (!LGT_fn_bMakeFinite(pf, fFallback, &f))
        return;
    // The log's own formatter writes no NaN or infinity.
    char szStored[32];
    std::snprintf(szStored, sizeof szStored, "%g", static_cast<f64>(f));
    if (lKey < 0)
        Trov::LogF(Trov::LogWarning, "ENV: the environment's %s is %s; %g is used\n", szField, szStored, *pf);
    else
        Trov::LogF(Trov::LogWarning, "ENV: the environment's day key %d has %s %s; %g is used\n", lKey, szField,
                   szStored, *pf);
}

// The fields a record read whole brings: its fog and colours, and the keys
// its curve masks name (the only ones evaluated; blends mix slot by slot).
void CheckEnvironmentFields(ENV_st_Environment* e, u8 v)
{
    static const char* const kColours[6] = {"colour 0", "colour 1", "colour 2", "colour 3", "colour 4", "colour 5"};
    static const char* const kCurveKeys[3] = {"colour curve 0", "colour curve 1", "colour curve 2"};
    static const char* const kCurveFactors[3] = {"colour factor 0", "colour factor 1", "colour factor 2"};
    static const char* const kViewKeys[3] = {"god-ray strength", "god-ray threshold", "sun distance"};
    FiniteField(&e->m_fFogDensity, "fog density", 0.3f);
    FiniteField(&e->m_fFogStart, "fog start", 0.0f);
    FiniteField(&e->m_fFogEnd, "fog end", 1.0f);
    // Alpha needs no check: the reader sets it to 0 itself.
    for (u32 c = 0; c < 6; ++c)
        for (u32 i = 0; i < 3; ++i)
            FiniteField(&e->m_aafColours[c][i], kColours[c], kDefaultCurveKey[i]);
    // Runs after the checks above so that the keys are copied from finite values and need no pass
    // of their own.
    if (v == 0) {
        KeysOfCurveVersion0(e);
        return;
    }
    for (s32 k = 0; k < s32(ENV_C_ulCurveKeys); ++k) {
        const u32 ulBit = 1u << k;
        if (e->m_stScalarCurve.m_ulMask & ulBit)
            FiniteField(&e->m_stScalarCurve.m_afValues[k], "scalar", 0.5f, k);
        for (u32 c = 0; c < 3; ++c) {
            ENV_st_ColourCurve& stCurve = e->m_astColourCurves[c];
            if (!(stCurve.m_ulMask & ulBit))
                continue;
            for (u32 i = 0; i < 4; ++i)
                FiniteField(&stCurve.m_aafKeys[k][i], kCurveKeys[c], kDefaultCurveKey[i], k);
            FiniteField(&stCurve.m_afFactors[k], kCurveFactors[c], 1.0f, k);
        }
        // The packed colour is an integer, so only the three floats of a fog key can be
        // non-finite.
        if (e->m_stFogCurve.m_ulMask & ulBit) {
            ENV_st_FogKey& stFog = e->m_stFogCurve.m_astKeys[k];
            FiniteField(&stFog.m_fStart, "fog start", 0.0f, k);
            FiniteField(&stFog.m_fEnd, "fog end", 1.0f, k);
            FiniteField(&stFog.m_fDensity, "fog density", 0.3f, k);
        }
        if (e->m_stViewCurve.m_ulMask & ulBit)
            for (u32 i = 0; i < 3; ++i)
                FiniteField(&e->m_stViewCurve.m_aafKeys[k][i], kViewKeys[i], kDefaultViewKey[i], k);
    }
    FiniteField(&e->m_fParam, "parameter", 0.5f);
}

}  // namespace

// The environment must not be null. The version is returned even when the record was refused or
// cut short, so callers have to ask the buffer whether the read succeeded.
u8 ENV_fn_ucReadEnvironmentFrom(LOA_st_LoadBuffer* b, ENV_st_Environment* pEnvironment)
{
    // A record cut short leaves the environment as it was.
    ENV_st_Environment stRead = *pEnvironment;
    const u8 v = ReadRecord(b, &stRead);
    if (!LOA_fn_bIsOverrun(b)) {
        CheckEnvironmentFields(&stRead, v);
        *pEnvironment = stRead;
    }
    return v;
}

void ENV_fn_vReadEnvironment(ENV_st_Environment* pEnvironment, u8* pucVersion)
{
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    // Without a buffer or an environment nothing is read, the cursor stays put and version 0 is
    // reported. As 0 is also a valid version, it does not signal failure.
    const u8 v = b && pEnvironment ? ENV_fn_ucReadEnvironmentFrom(b, pEnvironment) : 0;
    if (pucVersion)
        *pucVersion = v;
}

void ENV_fn_vAddColorClamped(f32* pfColour, const f32* pfAdded)
{
    for (u32 i = 0; i < 4; ++i)
        pfColour[i] = std::clamp(pfColour[i] + pfAdded[i], 0.0f, 1.0f);
}

// Each key is scaled by its own factor before the weighting, and the result is not clamped. A
// previous key of 0.4 with factor 2 and a next key of 0.8 with factor 1 at t = 0.25 give 0.8 x
// 0.25 + 0.8 x 0.75 = 0.8.
void ENV_fn_vEvaluateColorCurve(u32 ulMask, f32* pfColour, f32 fDayFraction, const f32 (*pafKeys)[4],
                                const f32* pfFactors)
{
    const Keys k = Find(ulMask, fDayFraction);
    for (u32 i = 0; i < 4; ++i) {
        if (k.p >= 0 && k.q >= 0)
            pfColour[i] = pafKeys[k.q][i] * pfFactors[k.q] * k.t + pafKeys[k.p][i] * pfFactors[k.p] * (1.0f - k.t);
        else if (k.p >= 0 || k.q >= 0)
            pfColour[i] = pafKeys[k.p >= 0 ? k.p : k.q][i] * pfFactors[k.p >= 0 ? k.p : k.q];
    }
}

// The keys are only read and the results go to the current fields, so it can be run again at
// another day fraction. Colours 3 to 5 have no curve and keep their values.
void ENV_fn_vEvaluateEnvironment(ENV_st_Environment* e, f32 fDayFraction)
{
    if (!e)
        return;
    for (u32 c = 0; c < 3; ++c) {
        const ENV_st_ColourCurve& stCurve = e->m_astColourCurves[c];
        ENV_fn_vEvaluateColorCurve(stCurve.m_ulMask, e->m_aafColours[c], fDayFraction, stCurve.m_aafKeys,
                                   stCurve.m_afFactors);
    }
    const ENV_st_ScalarCurve& s = e->m_stScalarCurve;
    const Keys k = Find(s.m_ulMask, fDayFraction);
    if (k.p >= 0 && k.q >= 0)
        e->m_fScalar = Lerp(s.m_afValues[k.p], s.m_afValues[k.q], k.t);
    else if (k.p >= 0 || k.q >= 0)
        e->m_fScalar = s.m_afValues[k.p >= 0 ? k.p : k.q];
    else
        e->m_fScalar = 0.5f;
    EvaluateFog(e, fDayFraction);
    // What scripts asked of the fog outweighs the curve.
    ENV_fn_vApplyFogTargets(e);
    EvaluateView(e, fDayFraction);
}

void REN_fn_vReadCameraLens(LOA_st_LoadBuffer* b, REN_st_Camera* pCamera)
{
    // The first and last floats are read only to move the cursor past them.
    LOA_fn_fReadFloat(b);
    const f32 fFieldOfView = LOA_fn_fReadFloat(b);
    const f32 fNear = LOA_fn_fReadFloat(b);
    const f32 fFar = LOA_fn_fReadFloat(b);
    LOA_fn_fReadFloat(b);
    // Tested after all five reads: the cursor moves on even without a camera, and a cut record
    // never leaves a camera half updated.
    if (!pCamera || LOA_fn_bIsOverrun(b))
        return;
    pCamera->m_fFieldOfView = fFieldOfView;
    pCamera->m_fNear = fNear;
    pCamera->m_fFar = fFar;
}

// True means only that the record was whole; an object without a camera still has its five floats
// consumed and answers true.
bool ENV_fn_bReadObjectCameraLens(GAO_st_GameObject* pObject)
{
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    if (!b)
        return false;
    REN_fn_vReadCameraLens(b, pObject && pObject->m_pstExtended ? pObject->m_pstExtended->m_pstCamera : nullptr);
    return !LOA_fn_bIsOverrun(b);
}

namespace {

// a + (b - a) t, written so that t = 0 gives a and t = 1 gives b exactly.
f32 Mix(f32 a, f32 b, f32 t)
{
    return a * (1.0f - t) + b * t;
}

u32 BlendPackedColour(u32 ulA, u32 ulB, f32 t)
{
    f32 afA[4], afB[4];
    LGT_fn_vUnpackColor(ulA, afA);
    LGT_fn_vUnpackColor(ulB, afB);
    f32 aafColour[1][4];
    for (u32 i = 0; i < 4; ++i)
        aafColour[0][i] = Mix(afA[i], afB[i], t);
    return REN_fn_ulPackColorArgb(0, aafColour);
}

void BlendFloats(const f32* pfA, const f32* pfB, f32* pfOut, u32 ulCount, f32 t)
{
    for (u32 i = 0; i < ulCount; ++i)
        pfOut[i] = Mix(pfA[i], pfB[i], t);
}

// The key's flags are not mixed; they stay those of the record the result was copied from.
void BlendFogKey(const ENV_st_FogKey& a, const ENV_st_FogKey& b, ENV_st_FogKey* pOut, f32 t)
{
    pOut->m_fStart = Mix(a.m_fStart, b.m_fStart, t);
    pOut->m_fEnd = Mix(a.m_fEnd, b.m_fEnd, t);
    pOut->m_fDensity = Mix(a.m_fDensity, b.m_fDensity, t);
    pOut->m_ulColour = BlendPackedColour(a.m_ulColour, b.m_ulColour, t);
}

}  // namespace

// Script fog targets live outside the records and are not blended; each record keeps its own.
void ENV_fn_vBlendEnvironments(const ENV_st_Environment* pA, const ENV_st_Environment* pB, ENV_st_Environment* pOut,
                               f32 t)
{
    // t has to be finite but is not clamped, so values outside 0..1 extrapolate: 0.2 and 0.4 at t
    // = 1.5 give -0.1 + 0.6 = 0.5.
    if (!pA || !pB || !pOut || !std::isfinite(t))
        return;
    // Built aside: the result may be one of the two records.
    ENV_st_Environment r = t < 0.5f ? *pA : *pB;
    const ENV_st_Environment &a = *pA, &b = *pB;
    for (u32 c = 0; c < 6; ++c)
        BlendFloats(a.m_aafColours[c], b.m_aafColours[c], r.m_aafColours[c], 4, t);
    r.m_fGodRayStrength = Mix(a.m_fGodRayStrength, b.m_fGodRayStrength, t);
    r.m_fGodRayThreshold = Mix(a.m_fGodRayThreshold, b.m_fGodRayThreshold, t);
    r.m_fGodRaySunDistance = Mix(a.m_fGodRaySunDistance, b.m_fGodRaySunDistance, t);
    r.m_fFogStart = Mix(a.m_fFogStart, b.m_fFogStart, t);
    r.m_fFogEnd = Mix(a.m_fFogEnd, b.m_fFogEnd, t);
    r.m_fFogDensity = Mix(a.m_fFogDensity, b.m_fFogDensity, t);
    r.m_ulFogColor = BlendPackedColour(a.m_ulFogColor, b.m_ulFogColor, t);
    r.m_fScalar = Mix(a.m_fScalar, b.m_fScalar, t);
    // The keys too, or the next evaluation at the day fraction would give
    // back the values of one record.
    for (u32 c = 0; c < 3; ++c) {
        // Slots are mixed by index without looking at the masks. The result has the mask of only
        // one record, so a slot set there may be mixed with a value the other record does not use.
        const ENV_st_ColourCurve &ca = a.m_astColourCurves[c], &cb = b.m_astColourCurves[c];
        ENV_st_ColourCurve& cr = r.m_astColourCurves[c];
        for (u32 k = 0; k < ENV_C_ulCurveKeys; ++k)
            BlendFloats(ca.m_aafKeys[k], cb.m_aafKeys[k], cr.m_aafKeys[k], 4, t);
        BlendFloats(ca.m_afFactors, cb.m_afFactors, cr.m_afFactors, ENV_C_ulCurveKeys, t);
    }
    BlendFloats(a.m_stScalarCurve.m_afValues, b.m_stScalarCurve.m_afValues, r.m_stScalarCurve.m_afValues,
                ENV_C_ulCurveKeys, t);
    for (u32 k = 0; k < ENV_C_ulCurveKeys; ++k) {
        BlendFogKey(a.m_stFogCurve.m_astKeys[k], b.m_stFogCurve.m_astKeys[k], &r.m_stFogCurve.m_astKeys[k], t);
        BlendFloats(a.m_stViewCurve.m_aafKeys[k], b.m_stViewCurve.m_aafKeys[k], r.m_stViewCurve.m_aafKeys[k], 3, t);
    }
    *pOut = r;
}

// Reports the current values as last read, evaluated or blended, without evaluating anything. The
// fog end is not part of the answer.
bool ENV_fn_bGetFog(const ENV_st_Environment* pEnvironment, ENV_st_Fog* pFog)
{
    if (!pEnvironment || !pFog)
        return false;
    pFog->m_ulModeBits = pEnvironment->m_ulFlags & ENV_C_ulFogModeMask;
    pFog->m_fStart = pEnvironment->m_fFogStart;
    pFog->m_fDensity = pEnvironment->m_fFogDensity;
    pFog->m_ulColour = pEnvironment->m_ulFogColor;
    return true;
}
