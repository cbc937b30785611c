// Generator references: a generator bound to the system that plays it. A
// game object's reference owns the root of a tree of systems; every child
// slot of a system has a reference of its own. The run-ahead is done once
// after every generator change and after activation.
#include <cstring>
#include <new>

#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_generator.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

PAR_cl_ParticleSystemInstance* NewSystem(PAR_st_GeneratorRef* pstRef, PAR_cl_ParticleSystemInstance* poRoot)
{
    auto* s = static_cast<PAR_cl_ParticleSystemInstance*>(ENG_fn_pAlignedAlloc16(sizeof(PAR_cl_ParticleSystemInstance)));
    if (!s)
        return nullptr;
    new (s) PAR_cl_ParticleSystemInstance{};
    PAR_fn_pstInitSystemInstance(s, pstRef);
    s->m_po_Root = poRoot;
    ++PAR_g_stSystemStats.m_ulSystems;
    return s;
}

void FreeSystem(PAR_cl_ParticleSystemInstance* s)
{
    if (!s)
        return;
    PAR_fn_lFreeSystemContents(s);
    --PAR_g_stSystemStats.m_ulSystems;
    ENG_fn_vAlignedFree16(s);
}

// The switch to another generator: the reference holds it, the system plays
// it, and the run-ahead is due. Both holders are taken in one step; a count
// without room for the two changes nothing, so the reference and its system
// keep what they played rather than lose it for a generator they cannot have.
void Switch(PAR_st_GeneratorRef* pstRef, PAR_st_Generator* g)
{
    if (g == pstRef->m_pst_Generator)
        return;
    PAR_cl_ParticleSystemInstance* s = pstRef->m_po_System;
    const bool bSystemTakes = s && s->m_pst_Generator != g;
    if (g && !PAR_fn_bHoldGenerator(g, bSystemTakes ? 2 : 1))
        return;
    PAR_fn_vReleaseGenerator(pstRef->m_pst_Generator);
    pstRef->m_pst_Generator = g;
    if (s && bSystemTakes && g)
        PAR_fn_lGiveSystemGenerator(g, s);
    else if (s)
        PAR_fn_lSetSystemGenerator(g, s);
    pstRef->m_bRunAheadPending = 1;
}

// The reference's own system is given what the reference holds; when the
// system's count refuses it, the reference gives its holder back, so that it
// never claims a generator its system does not play.
void PlayOwnGenerator(PAR_st_GeneratorRef* pstRef)
{
    PAR_cl_ParticleSystemInstance* s = pstRef->m_po_System;
    PAR_fn_lSetSystemGenerator(pstRef->m_pst_Generator, s);
    if (s->m_pst_Generator != pstRef->m_pst_Generator) {
        PAR_fn_vReleaseGenerator(pstRef->m_pst_Generator);
        pstRef->m_pst_Generator = nullptr;
    }
}

// The load's completion record carries the reference in two 32-bit halves.
void OnGeneratorLoad(u32 ulLow, u32 ulHigh, u32, u32)
{
    PAR_fn_vOnGeneratorLoaded(reinterpret_cast<PAR_st_GeneratorRef*>((u64(ulHigh) << 32) | ulLow));
}

}  // namespace

void PAR_fn_vInitGeneratorRef(PAR_st_GeneratorRef* pstRef, PAR_cl_ParticleSystemInstance* poRoot)
{
    std::memset(pstRef, 0, sizeof *pstRef);
    pstRef->m_bRunAheadPending = 1;
    pstRef->m_po_System = NewSystem(pstRef, poRoot);
}

PAR_st_GeneratorRef* PAR_fn_pstCreateGeneratorRef(PAR_cl_ParticleSystemInstance* poRoot)
{
    auto* pstRef = static_cast<PAR_st_GeneratorRef*>(ENG_fn_pAlignedAlloc16(sizeof(PAR_st_GeneratorRef)));
    if (!pstRef)
        return nullptr;
    PAR_fn_vInitGeneratorRef(pstRef, poRoot);
    ++PAR_g_stSystemStats.m_ulReferences;
    return pstRef;
}

void PAR_fn_vClearGeneratorRef(PAR_st_GeneratorRef* pstRef)
{
    if (pstRef->m_po_System)
        PAR_fn_lSetSystemGenerator(nullptr, pstRef->m_po_System);
    PAR_fn_vReleaseGenerator(pstRef->m_pst_Generator);
    pstRef->m_pst_Generator = nullptr;
    pstRef->m_bRunAheadPending = 1;
    FreeSystem(pstRef->m_po_System);
    pstRef->m_po_System = nullptr;
}

void PAR_fn_vDestroyGeneratorRef(PAR_st_GeneratorRef* pstRef)
{
    if (!pstRef)
        return;
    PAR_fn_vClearGeneratorRef(pstRef);
    --PAR_g_stSystemStats.m_ulReferences;
    ENG_fn_vAlignedFree16(pstRef);
}

void PAR_fn_vCopyGeneratorRef(PAR_st_GeneratorRef* pstDest, const PAR_st_GeneratorRef* pstSource)
{
    if (!pstDest || !pstSource || pstDest == pstSource)
        return;
    Switch(pstDest, pstSource->m_pst_Generator);
    pstDest->m_fRunAhead = pstSource->m_fRunAhead;
    pstDest->m_ulTreeValue = pstSource->m_ulTreeValue;
}

void PAR_fn_vSetRefGenerator(PAR_st_GeneratorRef* pstRef, PAR_st_Generator* g)
{
    Switch(pstRef, g);
}

void PAR_fn_vActivateGeneratorRef(PAR_st_GeneratorRef* pstRef)
{
    if (!pstRef->m_po_System)
        pstRef->m_po_System = NewSystem(pstRef, nullptr);
    if (!pstRef->m_po_System)
        return;
    PlayOwnGenerator(pstRef);
    PAR_fn_vSyncChildRefs(pstRef->m_po_System);
    pstRef->m_bRunAheadPending = 1;
}

void PAR_fn_vOnGeneratorLoaded(PAR_st_GeneratorRef* pstRef)
{
    if (pstRef && pstRef->m_pst_Generator && pstRef->m_po_System)
        PlayOwnGenerator(pstRef);
}

bool PAR_fn_bReadGeneratorRefFrom(LOA_st_LoadBuffer* b, PAR_st_GeneratorRef* pstRef)
{
    if (!b || !pstRef)
        return false;
    const u32 ulVersion = LOA_fn_ulReadInt(b);
    const BIG_Key ulKey = LOA_fn_ulReadReference(b);
    const f32 fRunAhead = ulVersion >= 2 ? LOA_fn_fReadFloat(b) : 0.0f;
    const u32 ulTreeValue = ulVersion >= 3 ? LOA_fn_ulReadInt(b) : 0u;
    // A record cut short changes nothing.
    if (LOA_fn_bIsOverrun(b))
        return false;
    pstRef->m_fRunAhead = fRunAhead;
    pstRef->m_ulTreeValue = ulTreeValue;
    // The slot is played as a generator: a key naming any other resource is
    // not asked for.
    if (ulKey != BIG_C_ulNoKey && ulKey != 0 && BIG_fn_uwGetKeyType(ulKey) != PAR_C_uwTypeGenerator) {
        Trov::LogF(Trov::LogWarning, "PAR: generator reference 0x%08x names a resource of type %u, not a generator\n",
                   ulKey, u32(BIG_fn_uwGetKeyType(ulKey)));
        return true;
    }
    if (ulKey != BIG_C_ulNoKey && ulKey != 0) {
        const u64 ullRef = reinterpret_cast<u64>(pstRef);
        LOA_fn_vSetRequestNotify(&OnGeneratorLoad, 1, u32(ullRef), u32(ullRef >> 32), 0, 0);
        LOA_fn_bResolveReference(ulKey, reinterpret_cast<void**>(&pstRef->m_pst_Generator), 1);
    }
    return true;
}

bool PAR_fn_bReadGeneratorRef(PAR_st_GeneratorRef* pstRef)
{
    return PAR_fn_bReadGeneratorRefFrom(BIG_fn_pGetLoadBuffer(), pstRef);
}

bool PAR_fn_bReadObjectGeneratorRef(GAO_st_GameObject* pObject)
{
    GAO_st_ExtendedBlock* pExt =
        pObject && (pObject->m_ulIdentityFlags & GAO_C_ulExtended) ? pObject->m_pstExtended : nullptr;
    return pExt && pExt->m_pstGenerator && PAR_fn_bReadGeneratorRef(pExt->m_pstGenerator);
}

void PAR_fn_vUpdateGeneratorRef(const MTH_st_Matrix* pstPlacement, PAR_st_GeneratorRef* pstRef)
{
    if (!pstRef || !pstRef->m_pst_Generator || !pstRef->m_po_System || !pstPlacement)
        return;
    const ENG_st_Clock* pstClock = ENG_fn_pdGetClock();
    const f32 t = f32(pstClock->m_dTotalGameTime);
    const f32 dt = pstClock->m_fGameFrameTime;
    // The world's reset of the object asks for the run-ahead too.
    if (pstRef->m_bRunAheadPending || (pstRef->m_ulFlags & PAR_C_ulGeneratorUpdate)) {
        pstRef->m_bRunAheadPending = 0;
        pstRef->m_ulFlags &= ~PAR_C_ulGeneratorUpdate;
        PAR_fn_vRunForTime(pstPlacement, pstRef->m_po_System, t, pstRef->m_fRunAhead);
    }
    u32 ulCounter = 0;
    PAR_fn_vUpdateSystemTree(pstRef->m_po_System, 0, pstPlacement, t, dt, 0, nullptr, &ulCounter, nullptr);
}

// ---- the child references of a system

void PAR_fn_vEnsureChildRef(PAR_cl_ParticleSystemInstance* s, u32 ulSlot)
{
    if (ulSlot >= PAR_C_ulChildSlots)
        return;
    if (!s->m_pst_Generator && s->m_pst_OwnerRef && s->m_pst_OwnerRef->m_pst_Generator) {
        if (s->m_pst_OwnerRef->m_po_System == s)
            PlayOwnGenerator(s->m_pst_OwnerRef);
        else
            PAR_fn_lSetSystemGenerator(s->m_pst_OwnerRef->m_pst_Generator, s);
    }
    PAR_st_Generator* c = s->m_pst_Generator ? s->m_pst_Generator->m_ast_Children[ulSlot].m_pst_Child : nullptr;
    PAR_st_GeneratorRef*& pstRef = s->m_apst_Children[ulSlot];
    if (!c) {
        PAR_fn_vDestroyGeneratorRef(pstRef);
        pstRef = nullptr;
        return;
    }
    if (!pstRef)
        pstRef = PAR_fn_pstCreateGeneratorRef(s->m_po_Root ? s->m_po_Root : s);
    if (pstRef)
        Switch(pstRef, c);
}

void PAR_fn_vSyncChildRefs(PAR_cl_ParticleSystemInstance* s)
{
    // A generator that names itself (or an ancestor) as a child would grow
    // the tree for ever: it stops at the walks' depth.
    static u32 s_ulDepth = 0;
    if (s_ulDepth + 1 >= PAR_C_ulMaxTreeDepth)
        return;
    ++s_ulDepth;
    for (u32 i = 0; i < PAR_C_ulChildSlots; ++i)
        PAR_fn_vEnsureChildRef(s, i);
    for (PAR_st_GeneratorRef* pstRef : s->m_apst_Children)
        if (pstRef)
            PAR_fn_vActivateGeneratorRef(pstRef);
    --s_ulDepth;
}

s32 PAR_fn_lFreeSystemContents(PAR_cl_ParticleSystemInstance* s)
{
    for (PAR_st_GeneratorRef*& pstRef : s->m_apst_Children) {
        PAR_fn_vDestroyGeneratorRef(pstRef);
        pstRef = nullptr;
    }
    s->m_pst_OwnerRef = nullptr;
    PAR_fn_vKillParticles(s);
    PAR_fn_vFreeParticles(s);
    PAR_fn_vReleaseGenerator(s->m_pst_Generator);
    s->m_pst_Generator = nullptr;
    return 0;
}
