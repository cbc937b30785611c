// The deflector table: the force sources the particle update reads this
// frame, each with its strength animated between two values.
#include <algorithm>
#include <bit>

#include "engine/effects/par_frame_tasks.h"
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"

namespace {

// A value's two keys as the record keeps them from the stream: the start
// time and start value in its words, the end time and end value as floats.
f32 StartTime(const GAO_st_DeflectorPart& p)
{
    return std::bit_cast<f32>(p.m_ulWord0);
}

f32 StartValue(const GAO_st_DeflectorPart& p)
{
    return std::bit_cast<f32>(p.m_ulWord1);
}

f32 ValueAt(GAO_st_DeflectorPart& p, MTH_st_AnimValue* pCurve, f32 fTime)
{
    switch (p.m_ucMode) {
    case 0:
    case 1: {
        const f32 fStart = StartTime(p);
        if (!(p.m_fFirst > fStart))
            p.m_fFirst = fStart + 0.1f;
        if (fTime <= fStart)
            return StartValue(p);
        if (fTime >= p.m_fFirst)
            return p.m_fSecond;
        return StartValue(p) + (p.m_fSecond - StartValue(p)) * (fTime - fStart) / (p.m_fFirst - fStart);
    }
    case 2:
        return MTH_fn_vEvalAnimValue(pCurve, fTime);
    default:
        return 0.0f;
    }
}

void Animate(GAO_st_Deflector* d, const MTH_st_Matrix* pPlacement, f32 fDt)
{
    GAO_st_DeflectorFields& f = d->m_stFields;
    f.m_pstPlacement = pPlacement;
    // The stored distances: the minimum as a float, the maximum as its word.
    f.m_fMinDistance = f.m_fValue;
    f.m_fMaxDistance = std::bit_cast<f32>(f.m_ulWord);
    if (!(f.m_fMaxDistance > f.m_fMinDistance)) {
        f.m_fMaxDistance = f.m_fMinDistance + 0.1f;
        f.m_ulWord = std::bit_cast<u32>(f.m_fMaxDistance);
    }
    if (f.m_fPhase < 0.0f)
        f.m_fPhase = f32(MTH_fn_ulRandomStep() & 0x1FFFFu) * 7.629453e-6f;
    const f32 a = ValueAt(f.m_astParts[0], &d->m_astValues[0], f.m_fTime);
    const f32 b = ValueAt(f.m_astParts[1], &d->m_astValues[1], f.m_fTime);
    f.m_fTime += fDt;
    f.m_fStrength = a + (b - a) * f.m_fPhase;
    const f32 fPeriod = GAO_fn_fDeflectorTimeOut(d);
    if (f.m_fTime > fPeriod) {
        // The record's on byte: the strength repeats with the period.
        if (f.m_ucOn)
            f.m_fTime -= fPeriod;
        else
            f.m_fStrength = 0.0f;
    }
}

}  // namespace

void ENV_fn_vUpdateDeflectorTable(WOR_st_World* pWorld, f32 fDt)
{
    PAR_g_ulDeflectorCount = 0;
    if (!pWorld)
        return;
    constexpr u32 kNeeded = GAO_C_ulDeflector | GAO_C_ulExtended;
    GAO_fn_vForEachInSlice(pWorld->m_stCategoryArray, GAO_C_eCategoryDeflector, [fDt](GAO_st_GameObject* pObject) {
        if (PAR_g_ulDeflectorCount >= PAR_C_ulMaxDeflectors || (pObject->m_ulIdentityFlags & kNeeded) != kNeeded ||
            !pObject->m_pstExtended || !pObject->m_pstExtended->m_pstDeflector)
            return;
        GAO_st_Deflector* d = pObject->m_pstExtended->m_pstDeflector;
        PAR_g_apstDeflectors[PAR_g_ulDeflectorCount++] = d;
        d->m_stFields.m_ucListed = 1;
        Animate(d, GAO_fn_pstGetMatrix(pObject), fDt);
    });
}

void ENV_fn_vForgetDeflector(GAO_st_Deflector* pDeflector)
{
    // A record the table never took (a loader's scratch one, an object not
    // yet in the world) reads nothing of the table: the loader frees those on
    // its own task, beside "Dust FX", which rebuilds the table. Only listed
    // records go on; they are freed or leave on the main thread or on tasks
    // ordered before "Dust FX" (the removal, the identity change, the world
    // and store frees).
    if (!pDeflector || !pDeflector->m_stFields.m_ucListed)
        return;
    pDeflector->m_stFields.m_ucListed = 0;
    const u32 ulCount = std::min(PAR_g_ulDeflectorCount, PAR_C_ulMaxDeflectors);
    GAO_st_Deflector** const ppTableEnd = PAR_g_apstDeflectors + ulCount;
    // Listed by an earlier rebuild but not the last one: nothing to drop.
    if (std::find(PAR_g_apstDeflectors, ppTableEnd, pDeflector) == ppTableEnd)
        return;
    GAO_st_Deflector** ppEnd = std::remove(PAR_g_apstDeflectors, ppTableEnd, pDeflector);
    PAR_g_ulDeflectorCount = static_cast<u32>(ppEnd - PAR_g_apstDeflectors);
    std::fill(ppEnd, ppTableEnd, nullptr);
}
