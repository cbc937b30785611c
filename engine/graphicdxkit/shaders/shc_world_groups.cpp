// Device shaders per world group: the bytecode of graph shaders stays in the
// cache, and their device objects exist only while a world of their group is
// in; the world code creates them a few per pass and releases them when the
// world goes.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/shc_cache_internal.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"

namespace {

// Graph keys made for the other shadow setting have no device shader now.
bool OtherShadowSetting(const SHC_st_CacheKey* pstKey)
{
    if (!(pstKey->m_aulWords[1] & (1u << 12)))
        return false;
    const u8 ucSwitch = REN_g_pstRendererState ? REN_g_pstRendererState->m_ucGraphShadowSwitch : 0;
    return ((pstKey->m_aulWords[2] >> 25) & 1u) != (ucSwitch ? 1u : 0u);
}

u8 Category(const SHC_st_CacheKey* pstKey)
{
    return SHC_fn_ucGetKeyByte(pstKey, SHC_C_ulKeyByteCategory);
}

u8 Group(const SHC_st_CacheKey* pstKey)
{
    return SHC_fn_ucGetKeyByte(pstKey, SHC_C_ulKeyByteWorldGroup);
}

}  // namespace

s32 SHC_fn_lCreateGroupShaders(SHC_cl_ShaderCache* poCache, u32 ulStartSlot, u8 ucWorldGroup, u32 ulCount)
{
    if (!poCache)
        return -1;
    u32 ulCreated = 0;
    for (u32 ulSlot = ulStartSlot; ulSlot < SHC_C_ulSlotCount; ++ulSlot) {
        SHC_st_Slot& stSlot = poCache->m_astSlots[ulSlot];
        SHC_st_ShaderEntry* pstEntry = stSlot.m_pstEntry;
        if (!pstEntry || OtherShadowSetting(&stSlot.m_stKey))
            continue;
        const bool bGraph = Category(&stSlot.m_stKey) == SHC_C_ucCategoryGraph;
        if (bGraph && Group(&stSlot.m_stKey) != ucWorldGroup)
            continue;
        if (pstEntry->m_ucState == SHC_C_ucStateStored && pstEntry->m_pstShader) {
            // The group's hold on a shader it found made (by a request, or by
            // a group already in); a full count is not wrapped (its refusal
            // is said once), and the group then goes without, so its release
            // takes nothing. Each hold taken is one of the shader's, beside
            // the entry's own, so their count never fills.
            if (bGraph && GDRV_fn_bHoldShader(pstEntry->m_pstShader))
                ++stSlot.m_uwGroupHolds;
        } else if (pstEntry->m_ucState == SHC_C_ucStateHeld) {
            SHC_fn_vNoteCacheChange();
            pstEntry->m_pstShader = SHC_fn_pstCreateDeviceShader(pstEntry);
            if (pstEntry->m_pstShader) {
                pstEntry->m_ucState = SHC_C_ucStateStored;
                // The entry keeps its own hold on what it made; the group's
                // release gives back only the group's, so a holder that
                // outlives the group never sees the entry's taken.
                if (bGraph && GDRV_fn_bHoldShader(pstEntry->m_pstShader))
                    ++stSlot.m_uwGroupHolds;
            }
            if (++ulCreated >= ulCount)
                return static_cast<s32>(ulSlot + 1);
        }
    }
    return -1;
}

s32 SHC_fn_lCreatePendingShaders(u32 ulStartSlot, u8 ucWorldGroup, u32 ulCount)
{
    return SHC_fn_lCreateGroupShaders(SHC_fn_poGetCache(), ulStartSlot, ucWorldGroup, ulCount);
}

void SHC_fn_vReleaseCacheGroupShaders(SHC_cl_ShaderCache* poCache, u8 ucWorldGroup)
{
    if (!poCache)
        return;
    for (SHC_st_Slot& stSlot : poCache->m_astSlots) {
        SHC_st_ShaderEntry* pstEntry = stSlot.m_pstEntry;
        if (!pstEntry || Category(&stSlot.m_stKey) != SHC_C_ucCategoryGraph)
            continue;
        if (ucWorldGroup != SHC_C_ucAllGroups && Group(&stSlot.m_stKey) != ucWorldGroup)
            continue;
        const u8 ucKind = SHC_fn_ucGetKeyByte(&stSlot.m_stKey, SHC_C_ulKeyByteKind);
        GDRV_st_Shader* pstShader = pstEntry->m_pstShader;
        if (pstEntry->m_ucState != SHC_C_ucStateStored || !pstShader ||
            (ucKind != SHC_C_ucKindVertex && ucKind != SHC_C_ucKindPixel))
            continue;
        SHC_fn_vNoteCacheChange();
        // What the group took through this key; an arrival the full count
        // refused took nothing, and a shader a request made while the group
        // was in carries no hold of the group's.
        if (stSlot.m_uwGroupHolds) {
            --stSlot.m_uwGroupHolds;
            if (pstShader->m_uwRefCount > 1)
                GDRV_fn_vReleaseShader(pstShader);
        }
        // Only the entry holds it: the device object goes with the group, and
        // the entry keeps its bytecode for the next time the group comes in.
        // Anyone else's hold (a material, another group in) keeps it made and
        // named by the entry.
        if (pstShader->m_uwRefCount == 1) {
            SHC_fn_vReleaseEntryShader(pstEntry);
            pstEntry->m_ucState = SHC_C_ucStateHeld;
        }
    }
}

void SHC_fn_vReleaseGroupShaders(GDRV_cl_Driver*, u8 ucWorldGroup)
{
    SHC_fn_vReleaseCacheGroupShaders(SHC_fn_poGetCache(), ucWorldGroup);
}
