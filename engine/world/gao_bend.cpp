// The bendable-vegetation record, its generator and its entry table.
#include "engine/world/gao_bend.h"

#include <cstring>
#include <new>

#include "engine/world/gao_bend_settings.h"

namespace {

// Null until GAO_fn_pstInitBendState makes the record and again once it is freed; the getter hands
// out this pointer as it is.
GAO_st_BendState* s_pstState = nullptr;

constexpr f32 kPi = 3.14159265358979f;

// Takes the object out of an event list, keeping the others in order.
void Unlist(GAO_st_GameObject** ppList, s32* plCount, const GAO_st_GameObject* pObject)
{
    // The write index never passes the read index, so the list is packed in place. Every match
    // goes: [A, B, A] without A becomes [B] with a count of 1.
    s32 lKept = 0;
    for (s32 i = 0; i < *plCount; ++i)
        if (ppList[i] != pObject)
            ppList[lKept++] = ppList[i];
    *plCount = lKept;
}

}  // namespace

GAO_st_BendState* GAO_fn_pstInitBendState()
{
    // A repeated call returns the existing record untouched, so the generator is not seeded again.
    // If the allocation fails the result is null and a later call tries again.
    if (!s_pstState) {
        s_pstState = new (std::nothrow) GAO_st_BendState{};
        if (s_pstState) {
            s_pstState->m_ulRandom = GAO_C_ulBendRandomSeed;
            s_pstState->m_ucEnabled = GAO_g_bBendableVegetation;
        }
    }
    return s_pstState;
}

void GAO_fn_vFreeBendState(GAO_st_BendState* pState)
{
    if (!pState)
        return;
    // The entry array is released while the record that points to it still exists.
    GAO_fn_vResetBendState(pState);
    if (pState == s_pstState)
        s_pstState = nullptr;
    delete pState;
}

GAO_st_BendState* GAO_fn_pstGetBendState()
{
    return s_pstState;
}

void GAO_fn_vResetBendState(GAO_st_BendState* pState)
{
    if (!pState)
        return;
    // The generator's state is left out of the reset, so its sequence carries on into the next
    // world.
    pState->m_lStartedCount = 0;
    pState->m_lStoppedCount = 0;
    ENG_fn_vArrayFree(&pState->m_stEntries);
    pState->m_ucSorted = 0;
    // The options were applied again before a world starts.
    pState->m_ucEnabled = GAO_g_bBendableVegetation;
}

void GAO_fn_vForgetBendObject(GAO_st_BendState* pState, const GAO_st_GameObject* pObject)
{
    if (!pState || !pObject)
        return;
    u32 ulIndex = 0;
    if (GAO_fn_bFindBendEntry(&pState->m_stEntries, pState->m_ucSorted, pObject, &ulIndex)) {
        // Moving the later entries down keeps the table sorted.
        auto* p = ENG_fn_pArrayData<GAO_st_BendEntry>(&pState->m_stEntries);
        const u32 ulCount = pState->m_stEntries.m_ulCount;
        // The ranges overlap, hence memmove. With 5 entries and index 1, the 3 entries at 2 to 4
        // move to 1 to 3; for the last entry the size is 0.
        std::memmove(static_cast<void*>(p + ulIndex), p + ulIndex + 1, (ulCount - ulIndex - 1) * sizeof(GAO_st_BendEntry));
        pState->m_stEntries.m_ulCount = ulCount - 1;
    }
    Unlist(pState->m_apstStarted, &pState->m_lStartedCount, pObject);
    Unlist(pState->m_apstStopped, &pState->m_lStoppedCount, pObject);
}

u32 GAO_fn_ulNextBendRandom(GAO_st_BendState* pState)
{
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on. A state of 1 becomes
    // 33450.
    pState->m_ulRandom = pState->m_ulRandom * 3877u + 29573u;
    return pState->m_ulRandom;
}

f32 GAO_fn_fBendHalfTurn(GAO_st_BendState* pState)
{
    // The mask gives 0 to 131071, so the angle stays just below pi; 65536 gives pi / 2.
    return static_cast<f32>(GAO_fn_ulNextBendRandom(pState) & 0x1FFFF) * (kPi / 131072.0f);
}

f32 GAO_fn_fBendFullTurn(GAO_st_BendState* pState)
{
    return static_cast<f32>(GAO_fn_ulNextBendRandom(pState) & 0x1FFFF) * (2.0f * kPi / 131072.0f);
}

bool GAO_fn_bFindBendEntry(const ENG_st_Array* pEntries, u8 ucSorted, const GAO_st_GameObject* pObject,
                           u32* pulIndex)
{
    const auto* pst = ENG_fn_pArrayData<const GAO_st_BendEntry>(pEntries);
    const auto Key = [](const GAO_st_GameObject* p) { return reinterpret_cast<uintptr_t>(p); };
    if (ucSorted) {
        u32 ulLow = 0;
        u32 ulHigh = pEntries->m_ulCount;
        while (ulLow < ulHigh) {
            // Lower-bound search: it ends on the first entry whose address is not below the
            // object's, which may be one past the end, so the index is tested before the entry is
            // read.
            const u32 ulMid = ulLow + (ulHigh - ulLow) / 2;
            if (Key(pst[ulMid].m_pstKey) < Key(pObject))
                ulLow = ulMid + 1;
            else
                ulHigh = ulMid;
        }
        if (ulLow < pEntries->m_ulCount && pst[ulLow].m_pstKey == pObject) {
            if (pulIndex)
                *pulIndex = ulLow;
            return true;
        }
        return false;
    }
    for (u32 i = 0; i < pEntries->m_ulCount; ++i)
        if (pst[i].m_pstKey == pObject) {
            if (pulIndex)
                *pulIndex = i;
            return true;
        }
    return false;
}
