// The fog targets scripts set. They are kept beside the environment record,
// whose layout stays what readers and copies expect, in a table keyed by the
// record; each evaluation moves the record's fog from the value it had when
// the target was set to the target, linearly over ENV_C_fFogTargetSeconds of
// game time, and then holds it there against the fog curve. Scripts set
// targets on the AI task while the renderer evaluates: the table has a lock.
#include "engine/effects/env_environment.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

#include "engine/effects/lgt_light.h"
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/render/ren_colour.h"

namespace {

enum Field : u32 { kDensity, kStart, kColour, kFields };

struct Blend {
    bool m_bSet = false;
    f64 m_dSince = 0.0;
    f32 m_afFrom[4] = {};
    f32 m_afTo[4] = {};
};

struct Targets {
    Blend m_astFields[kFields];
};

std::mutex g_oLock;
std::unordered_map<const ENV_st_Environment*, Targets> g_oTargets;

f64 Now()
{
    return ENG_fn_pdGetClock()->m_dTotalGameTime;
}

// The record's current value of a field, as four floats (colours unpacked).
void Current(const ENV_st_Environment* e, Field eField, f32* pf)
{
    if (eField == kDensity)
        pf[0] = e->m_fFogDensity;
    else if (eField == kStart)
        pf[0] = e->m_fFogStart;
    else
        LGT_fn_vUnpackColor(e->m_ulFogColor, pf);
}

void SetTarget(ENV_st_Environment* e, Field eField, const f32* pfTo, f64 dNow)
{
    if (!e)
        return;
    const std::lock_guard<std::mutex> oLock(g_oLock);
    try {
        Blend& b = g_oTargets[e].m_astFields[eField];
        Current(e, eField, b.m_afFrom);
        for (u32 i = 0; i < 4; ++i)
            b.m_afTo[i] = pfTo[i];
        b.m_dSince = dNow;
        b.m_bSet = true;
    } catch (...) {
        // Without room for the target the fog stays as it is.
    }
}

// A script's NaN or infinity is no distance: the fog keeps what it has.
bool Usable(f32 f)
{
    return std::isfinite(f);
}

}  // namespace

void ENV_fn_vSetFogTargetDensityAt(ENV_st_Environment* pEnvironment, f32 fDensity, f64 dNow)
{
    if (!Usable(fDensity))
        return;
    const f32 af[4] = {fDensity, 0.0f, 0.0f, 0.0f};
    SetTarget(pEnvironment, kDensity, af, dNow);
}

void ENV_fn_vSetFogTargetStartAt(ENV_st_Environment* pEnvironment, f32 fStart, f64 dNow)
{
    if (!Usable(fStart))
        return;
    const f32 af[4] = {fStart, 0.0f, 0.0f, 0.0f};
    SetTarget(pEnvironment, kStart, af, dNow);
}

void ENV_fn_vSetFogTargetColourAt(ENV_st_Environment* pEnvironment, u32 ulColour, f64 dNow)
{
    f32 af[4];
    LGT_fn_vUnpackColor(ulColour, af);
    SetTarget(pEnvironment, kColour, af, dNow);
}

void ENV_fn_vSetFogTargetDensity(ENV_st_Environment* pEnvironment, f32 fDensity)
{
    ENV_fn_vSetFogTargetDensityAt(pEnvironment, fDensity, Now());
}

void ENV_fn_vSetFogTargetStart(ENV_st_Environment* pEnvironment, f32 fStart)
{
    ENV_fn_vSetFogTargetStartAt(pEnvironment, fStart, Now());
}

void ENV_fn_vSetFogTargetColour(ENV_st_Environment* pEnvironment, u32 ulColour)
{
    ENV_fn_vSetFogTargetColourAt(pEnvironment, ulColour, Now());
}

void ENV_fn_vApplyFogTargetsAt(ENV_st_Environment* e, f64 dNow)
{
    if (!e)
        return;
    const std::lock_guard<std::mutex> oLock(g_oLock);
    const auto it = g_oTargets.find(e);
    if (it == g_oTargets.end())
        return;
    for (u32 f = 0; f < kFields; ++f) {
        const Blend& b = it->second.m_astFields[f];
        if (!b.m_bSet)
            continue;
        // A clock that went back (a new game) counts as the start.
        const f64 dT = (dNow - b.m_dSince) / ENV_C_fFogTargetSeconds;
        const f32 t = dT >= 1.0 ? 1.0f : dT > 0.0 ? static_cast<f32>(dT) : 0.0f;
        f32 af[4];
        for (u32 i = 0; i < 4; ++i)
            af[i] = t >= 1.0f ? b.m_afTo[i] : b.m_afFrom[i] + (b.m_afTo[i] - b.m_afFrom[i]) * t;
        if (f == kDensity) {
            e->m_fFogDensity = af[0];
        } else if (f == kStart) {
            e->m_fFogStart = af[0];
        } else {
            const f32 aafColour[1][4] = {{af[0], af[1], af[2], af[3]}};
            e->m_ulFogColor = REN_fn_ulPackColorArgb(0, aafColour);
        }
    }
}

void ENV_fn_vApplyFogTargets(ENV_st_Environment* pEnvironment)
{
    ENV_fn_vApplyFogTargetsAt(pEnvironment, Now());
}

void ENV_fn_vForgetFogTargets(const ENV_st_Environment* pEnvironment)
{
    const std::lock_guard<std::mutex> oLock(g_oLock);
    g_oTargets.erase(pEnvironment);
}
