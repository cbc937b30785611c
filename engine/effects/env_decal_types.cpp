// Decal types of the decal manager: registered with their material and the
// textures their layers show, held until the types are cleared.
#include "engine/effects/env_decal_manager.h"

#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"

namespace {

// The pointer is good until the array is resized; fetch it again after any call that may grow it.
template <class T>
T* Data(const ENG_st_Array& a)
{
    return ENG_fn_pArrayData<T>(&a);
}

// The texture a layer shows: its first slot's override, else its base bound
// on demand.
TEX_st_Texture* LayerTexture(MAT_st_Material* pstMaterial, u32 ulLayer)
{
    MAT_st_Layer& l = pstMaterial->m_pstLayers[ulLayer];
    if (!l.m_pstSlots || l.m_ucSlotCount == 0)
        return nullptr;
    TEX_st_TextureHolder& h = l.m_pstSlots[0].m_stHolder;
    if (h.m_pstOverride)
        return h.m_pstOverride;
    // The base may still be null after the bind; the caller then refuses the registration. No
    // count is taken here.
    if (!h.m_pstBase)
        TEX_fn_vBindMaterialTexture(TEX_fn_pstGetTextureManager(), &h);
    return h.m_pstBase;
}

// Room for one more element, doubling as the engine's arrays grow.
bool RoomForOne(ENG_st_Array* a, u32 ulSize)
{
    // Capacity goes 0, 1, 2, 4, 8. The element count is left to the caller.
    return a->m_ulCapacity > a->m_ulCount ||
           ENG_fn_bArrayResize(a, ulSize, a->m_ulCapacity ? 2 * a->m_ulCapacity : 1);
}

// Both textures of a new group, or neither (a full count refuses).
bool HoldBoth(TEX_st_Texture* pstFirst, TEX_st_Texture* pstSecond)
{
    if (!TEX_fn_bHoldTexture(pstFirst))
        return false;
    if (pstSecond && !TEX_fn_bHoldTexture(pstSecond)) {
        // Gives back the count just taken, so a refused second texture leaves the first as it was.
        TEX_fn_vReleaseTexture(pstFirst);
        return false;
    }
    return true;
}

}  // namespace

// Negative and past-the-end indices both give null. The pointer goes into the types array, so do
// not keep it across a registration, which may move the array.
ENV_st_DecalType* ENV_fn_pstGetDecalType(const ENV_st_DecalManager* m, s32 lType)
{
    return m && lType >= 0 && u32(lType) < m->m_stTypes.m_ulCount ? &Data<ENV_st_DecalType>(m->m_stTypes)[lType]
                                                                   : nullptr;
}

// Looks for a group with the same texture pair, then for a type in it with equal parameters, and
// adds whatever is missing. Registering the same thing twice gives the same index.
s32 ENV_fn_lRegisterDecalType(ENV_st_DecalManager* m, MAT_st_Material* pstMaterial, f32 fSize, f32 fJitter,
                              f32 fLifetime, f32 fFadeTime, u8 bAdditive)
{
    // A failed registration is -1, never a type index: decals of a material
    // without its textures would otherwise take type 0's.
    if (!m || !pstMaterial || pstMaterial->m_ucLayerCount == 0 || !pstMaterial->m_pstLayers)
        return -1;
    TEX_st_Texture* pstFirst = LayerTexture(pstMaterial, 0);
    if (!pstFirst)
        return -1;
    TEX_st_Texture* pstSecond = nullptr;
    if (pstMaterial->m_ucLayerCount >= 2 && !(pstSecond = LayerTexture(pstMaterial, 1)))
        return -1;

    auto* groups = Data<ENV_st_DecalGroup>(m->m_stGroups);
    auto* types = Data<ENV_st_DecalType>(m->m_stTypes);
    auto* order = Data<s32>(m->m_stOrder);
    s32 lGroup = -1;
    for (u32 g = 0; g < m->m_stGroups.m_ulCount && lGroup < 0; ++g) {
        // The pair is read through the head, since the group's other types hold null textures.
        const ENV_st_DecalType& h = types[groups[g].m_lHead];
        if (h.m_pstFirst == pstFirst && h.m_pstSecond == pstSecond)
            lGroup = s32(g);
    }
    if (lGroup >= 0) {
        const ENV_st_DecalGroup& g = groups[lGroup];
        for (u32 i = 0; i < g.m_uwCount; ++i) {
            const ENV_st_DecalType& t = types[order[g.m_uwFirst + i]];
            // Exact comparison: parameters that differ in the last bit make a separate type.
            if (t.m_fSize == fSize && t.m_fJitter == fJitter && t.m_fLifetime == fLifetime &&
                t.m_fFadeTime == fFadeTime && t.m_bAdditive == bAdditive)
                return order[g.m_uwFirst + i];
        }
    }

    // Types are appended and never moved to another index, so the index rows store stays good
    // until the types are cleared.
    const s32 lNew = s32(m->m_stTypes.m_ulCount);
    ENV_st_DecalType t{};
    t.m_lHead = lGroup >= 0 ? groups[lGroup].m_lHead : lNew;
    t.m_fSize = fSize;
    t.m_fJitter = fJitter;
    t.m_fLifetime = fLifetime;
    t.m_fFadeTime = fFadeTime;
    t.m_fFadeRate = 1.0f / fFadeTime;
    t.m_bAdditive = bAdditive;
    t.m_ucColourShift = 3;
    // Just the head keeps the textures, so a group holds one count on each, however many types it
    // has.
    if (lGroup < 0) {
        t.m_pstFirst = pstFirst;
        t.m_pstSecond = pstSecond;
    }
    // Room for everything first, so that a refusal changes nothing.
    if (!RoomForOne(&m->m_stTypes, sizeof(ENV_st_DecalType)) || !RoomForOne(&m->m_stOrder, sizeof(s32)) ||
        (lGroup < 0 && !RoomForOne(&m->m_stGroups, sizeof(ENV_st_DecalGroup))) ||
        (lGroup < 0 && !HoldBoth(pstFirst, pstSecond)))
        return -1;
    // The growth above may have moved the arrays, so the earlier pointers are no longer usable.
    groups = Data<ENV_st_DecalGroup>(m->m_stGroups);
    order = Data<s32>(m->m_stOrder);
    Data<ENV_st_DecalType>(m->m_stTypes)[m->m_stTypes.m_ulCount++] = t;
    if (lGroup >= 0) {
        ENV_st_DecalGroup& g = groups[lGroup];
        // The new index goes right after the group's last, to keep its types together. With A at 0
        // holding two types and B at 2 holding one, a new type of A lands at 2, B's entry moves to
        // 3 and B's first becomes 3.
        const u32 ulAt = u32(g.m_uwFirst) + g.m_uwCount;
        for (u32 i = m->m_stOrder.m_ulCount; i > ulAt; --i)
            order[i] = order[i - 1];
        order[ulAt] = lNew;
        ++m->m_stOrder.m_ulCount;
        ++g.m_uwCount;
        // Groups that start later follow the shifted entries. Without this they would name their
        // neighbours' types.
        for (u32 k = 0; k < m->m_stGroups.m_ulCount; ++k)
            if (groups[k].m_uwFirst > g.m_uwFirst)
                ++groups[k].m_uwFirst;
    } else {
        // A new group starts at the end of the order array, so nothing has to shift.
        groups[m->m_stGroups.m_ulCount++] = ENV_st_DecalGroup{lNew, u16(m->m_stOrder.m_ulCount), 1};
        order[m->m_stOrder.m_ulCount++] = lNew;
    }
    return lNew;
}

// Textures are released before the arrays that hold their pointers. Surviving rows find no type
// through ENV_fn_pstGetDecalType until new registrations reuse their indices.
void ENV_fn_vClearDecalTypes(ENV_st_DecalManager* m)
{
    if (!m)
        return;
    auto* types = Data<ENV_st_DecalType>(m->m_stTypes);
    for (u32 i = 0; i < m->m_stTypes.m_ulCount; ++i) {
        TEX_fn_vReleaseTexture(types[i].m_pstFirst);
        TEX_fn_vReleaseTexture(types[i].m_pstSecond);
    }
    ENG_fn_vArrayFree(&m->m_stTypes);
    ENG_fn_vArrayFree(&m->m_stGroups);
    ENG_fn_vArrayFree(&m->m_stOrder);
    // Batches stand for groups, which are now gone, so the renderer's view must list none.
    m->m_stView.m_ulBatchCount = 0;
}
