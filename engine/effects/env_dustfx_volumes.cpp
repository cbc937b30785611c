// Dust-FX volumes: the stored record, the cell grid, the lookups of the cell
// under a point and the per-frame choice of cells and lights.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/effects/env_dustfx.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_compressed_transform.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_transform_list.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/effects/lgt_light.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_float_cast.h"

// The instance's vertex data is the record's run of shorts from its offsets
// on: 32 bytes, and the four kind bytes after them for kind 1.
static_assert(offsetof(GDRV_st_CompressedTransform, m_aucKindBytes) + 4 -
                  offsetof(GDRV_st_CompressedTransform, m_aswOffset) ==
              ENV_C_ulDustFXKind1InstanceBytes);

namespace {

constexpr f32 kEmptyMin = 3.4028235e38f;
constexpr f32 kInvertedZMin = 999.0f;
constexpr f32 kDefaultDistance = 100.0f;
constexpr u16 kMaxLightMaskBits = 16;
// Grids up to this many cells have every cell made when they are built.
constexpr u32 kEagerCells = 4096;

u32 CellCount(const ENV_st_DustFXVolume* v)
{
    return v->m_aulCounts[0] * v->m_aulCounts[1] * v->m_aulCounts[2];
}

ENV_st_DustFXCell* CellAt(const ENV_st_DustFXVolume* v, u32 x, u32 y, u32 z)
{
    return ENG_fn_pArrayData<ENV_st_DustFXCell*>(&v->m_stCells)[x + (y + z * v->m_aulCounts[1]) * v->m_aulCounts[0]];
}

void EmptyBox(GEO_st_Box* b)
{
    *b = GEO_st_Box{{kEmptyMin, kEmptyMin, kEmptyMin}, {-kEmptyMin, -kEmptyMin, -kEmptyMin}};
}

void Widen(GEO_st_Box* b, const GEO_st_Box& o)
{
    b->m_stMin = {std::min(b->m_stMin.x, o.m_stMin.x), std::min(b->m_stMin.y, o.m_stMin.y),
                  std::min(b->m_stMin.z, o.m_stMin.z)};
    b->m_stMax = {std::max(b->m_stMax.x, o.m_stMax.x), std::max(b->m_stMax.y, o.m_stMax.y),
                  std::max(b->m_stMax.z, o.m_stMax.z)};
}

ENV_st_DustFXCell* NewCell(const ENV_st_DustFXVolume* v, u32 x, u32 y, u32 z)
{
    auto* c = ENG_fn_pNewZeroed16<ENV_st_DustFXCell>();
    if (!c)
        return nullptr;
    const f32 s = f32(v->m_ulCellSize);
    const u32 aul[3] = {x, y, z};
    const f32 afOrigin[3] = {v->m_stOrigin.x, v->m_stOrigin.y, v->m_stOrigin.z};
    f32 afPoint[3];
    for (u32 a = 0; a < 3; ++a)
        afPoint[a] = afOrigin[a] + (v->m_fOffset + f32(aul[a]) * s);
    c->m_stPoint = {afPoint[0], afPoint[1], afPoint[2]};
    c->m_ulIndex = x + (y + z * v->m_aulCounts[1]) * v->m_aulCounts[0];
    c->m_aulCoords[0] = x;
    c->m_aulCoords[1] = y;
    c->m_aulCoords[2] = z;
    c->m_bEmpty = 1;
    const f32 h = s * 0.5f;
    c->m_stBox = GEO_st_Box{{afPoint[0] - h, afPoint[1] - h, kInvertedZMin}, {afPoint[0] + h, afPoint[1] + h, -kInvertedZMin}};
    return c;
}

void FreeCell(ENV_st_DustFXCell* c)
{
    for (ENG_st_Array& a : c->m_astInstances) {
        for (u32 i = 0; i < a.m_ulCount; ++i)
            GDRV_fn_vReleaseCompressedTransform(ENG_fn_pArrayData<GDRV_st_CompressedTransform*>(&a)[i]);
        ENG_fn_vArrayFree(&a);
    }
    ENG_fn_vAlignedFree16(c);
}

void FreeElement(ENV_st_DustFXElement* e)
{
    if (!e || --e->m_uwRefCount > 0)
        return;
    if (e->m_pstModel)
        GAO_fn_lRelease(e->m_pstModel, 0);
    if (e->m_pstMaterial)
        MAT_fn_lReleaseMaterial(e->m_pstMaterial);
    ENV_fn_vReleaseDustFXPart(e->m_pstPart);
    ENG_fn_vAlignedFree16(e);
}

// The mesh's z extent of an element, for the cells its instances widen.
bool ElementZRange(const ENV_st_DustFXElement* e, f32* pfMin, f32* pfMax)
{
    const GDRV_st_Mesh* m = e && e->m_pstPart ? e->m_pstPart->m_pstMesh : nullptr;
    if (!m)
        return false;
    *pfMin = m->m_afBoxMin[2];
    *pfMax = m->m_afBoxMax[2];
    return true;
}

// The grid coordinates of a point: per axis the offset from the origin
// truncated toward zero and divided by the cell size; false for an index
// off the grid (or without a grid), or with bClamp the nearest one on that
// axis.
bool FindCoords(const ENV_st_DustFXVolume* v, const MTH_st_Vector3* p, bool bClamp, u32 (&aul)[3])
{
    if (!v || !p || !v->m_ulCellSize || v->m_stCells.m_ulCount == 0 || v->m_stCells.m_ulCount < CellCount(v))
        return false;
    const f32 afPoint[3] = {p->x, p->y, p->z};
    const f32 afOrigin[3] = {v->m_stOrigin.x, v->m_stOrigin.y, v->m_stOrigin.z};
    for (u32 a = 0; a < 3; ++a) {
        const f64 d = std::trunc(f64(afPoint[a]) - f64(afOrigin[a]));
        const s64 lLast = s64(v->m_aulCounts[a]) - 1;
        s64 i = d > 0.0 && !std::isfinite(d) ? lLast + 1 : (d < 0.0 || std::isnan(d) ? -1 : Trov::FloatToInt<s64>(d) / s64(v->m_ulCellSize));
        if (bClamp)
            i = std::clamp<s64>(i, 0, lLast);
        if (i < 0 || i > lLast)
            return false;
        aul[a] = u32(i);
    }
    return true;
}

// The cell of a point; null outside the grid, or where a large grid made
// no cell (nothing of the volume is there).
ENV_st_DustFXCell* FindCell(const ENV_st_DustFXVolume* v, const MTH_st_Vector3* p, bool bClamp)
{
    u32 aul[3];
    return FindCoords(v, p, bClamp, aul) ? CellAt(v, aul[0], aul[1], aul[2]) : nullptr;
}

// The cell at those coordinates, made empty when the grid has none there
// yet; null when memory is out.
ENV_st_DustFXCell* CellOrNew(ENV_st_DustFXVolume* v, u32 x, u32 y, u32 z)
{
    ENV_st_DustFXCell*& c = ENG_fn_pArrayData<ENV_st_DustFXCell*>(&v->m_stCells)[x + (y + z * v->m_aulCounts[1]) * v->m_aulCounts[0]];
    if (!c)
        c = NewCell(v, x, y, z);
    return c;
}

bool ReadElement(LOA_st_LoadBuffer* b, ENV_st_DustFXVolume* v, u32 ulIndex)
{
    auto* e = ENG_fn_pNewZeroed16<ENV_st_DustFXElement>();
    if (!e)
        return false;
    e->m_uwRefCount = 1;
    e->m_ulIndex = ulIndex;
    e->m_ucKind = LOA_fn_ucReadByte(b);
    e->m_ulCapacity = LOA_fn_ulReadInt(b);
    e->m_ulModelKey = LOA_fn_ulReadReference(b);
    e->m_ulMaterialKey = 0xFFFFFFFFu;
    if (e->m_ucKind == 1) {
        e->m_ulMaterialKey = LOA_fn_ulReadReference(b);
        for (u16& uw : e->m_auwValues)
            uw = LOA_fn_uwReadShort(b);
    }
    if (!ENG_fn_bArrayPushPointer(&v->m_stElements, e)) {
        ENG_fn_vAlignedFree16(e);
        return false;
    }
    return !LOA_fn_bIsOverrun(b);
}

// The requests write into the elements when they complete: they are made
// only for a record read whole, which is then kept. A key of another type
// would be released as the wrong object.
void RequestElement(ENV_st_DustFXElement* e)
{
    if (BIG_fn_uwGetKeyType(e->m_ulModelKey) == GAO_C_uwTypeGameObject)
        LOA_fn_bResolveReference(e->m_ulModelKey, reinterpret_cast<void**>(&e->m_pstModel), 1);
    if (e->m_ucKind == 1 && BIG_fn_uwGetKeyType(e->m_ulMaterialKey) == MAT_C_uwTypeMaterial)
        LOA_fn_bResolveReference(e->m_ulMaterialKey, reinterpret_cast<void**>(&e->m_pstMaterial), 1);
}

// What the render object keeps of its volume.
void CopyToRenderObject(const ENV_st_DustFXVolume* v, ENV_st_DustFXRenderObject* o)
{
    o->m_stOrigin = v->m_stOrigin;
    o->m_ulCellSize = v->m_ulCellSize;
    std::memcpy(o->m_aulCounts, v->m_aulCounts, sizeof o->m_aulCounts);
    o->m_fOffset = v->m_fOffset;
    o->m_bEnabled = v->m_bEnabled;
    o->m_uwLightMask = v->m_uwLightMask;
    o->m_abDrawOptions[0] = v->m_bDrawOptionB;
    o->m_abDrawOptions[1] = v->m_bDrawOptionC;
    o->m_abDrawOptions[2] = v->m_bDrawOptionD;
    o->m_abDrawOptions[3] = v->m_bDrawOptionA;
    o->m_afShaderOrigin[0] = v->m_stOrigin.x;
    o->m_afShaderOrigin[1] = v->m_stOrigin.y;
    o->m_afShaderOrigin[2] = v->m_stOrigin.z;
    o->m_afShaderOrigin[3] = f32(v->m_ulCellSize);
}

}  // namespace

// ---------------------------------------------------------------- life

ENV_st_DustFXVolume* ENV_fn_pstCreateDustFXVolume()
{
    auto* v = ENG_fn_pNewZeroed16<ENV_st_DustFXVolume>();
    if (!v)
        return nullptr;
    v->m_uwRefCount = 1;
    for (f32& f : v->m_afDistances)
        f = kDefaultDistance;
    EmptyBox(&v->m_stBounds);
    v->m_pstRenderObject = ENV_fn_pstCreateDustFXRenderObject();
    if (!v->m_pstRenderObject) {
        ENG_fn_vAlignedFree16(v);
        return nullptr;
    }
    return v;
}

bool ENV_fn_bHoldDustFXVolume(ENV_st_DustFXVolume* v)
{
    static ENG_st_HolderKind s_stKind("ENV: dust volume");
    return v && ENG_fn_bTakeHolder(&v->m_uwRefCount, &s_stKind);
}

void ENV_fn_vFreeDustFXVolume(ENV_st_DustFXVolume* v)
{
    if (!v)
        return;
    if (v->m_uwRefCount > 1) {
        --v->m_uwRefCount;
        return;
    }
    ENV_fn_vReleaseDustFXRenderObject(v->m_pstRenderObject);
    for (u32 i = 0; i < v->m_stCells.m_ulCount; ++i)
        if (ENV_st_DustFXCell* c = ENG_fn_pArrayData<ENV_st_DustFXCell*>(&v->m_stCells)[i])
            FreeCell(c);
    ENG_fn_vArrayFree(&v->m_stCells);
    for (u32 i = 0; i < v->m_stElements.m_ulCount; ++i)
        FreeElement(ENG_fn_pArrayData<ENV_st_DustFXElement*>(&v->m_stElements)[i]);
    ENG_fn_vArrayFree(&v->m_stElements);
    LOA_fn_vReleaseInstanceList(v->m_pstInstances);
    BIG_fn_bForgetObject(v);
    ENG_fn_vAlignedFree16(v);
}

// ---------------------------------------------------------------- the stored record

bool ENV_fn_bReadDustFXVolume(LOA_st_LoadBuffer* b, ENV_st_DustFXVolume* v)
{
    if (!b || !v)
        return false;
    const u32 ulVersion = LOA_fn_ulReadInt(b);
    v->m_stOrigin.x = LOA_fn_fReadFloat(b);
    v->m_stOrigin.y = LOA_fn_fReadFloat(b);
    v->m_stOrigin.z = LOA_fn_fReadFloat(b);
    for (u32& ul : v->m_aulCounts)
        ul = LOA_fn_ulReadInt(b);
    v->m_fOffset = LOA_fn_fReadFloat(b);
    v->m_ulCellSize = LOA_fn_ulReadInt(b);
    v->m_ulColour = LOA_fn_ulReadInt(b);
    v->m_ulLevel = LOA_fn_ulReadInt(b);
    v->m_ulRadius = LOA_fn_ulReadInt(b);
    v->m_bDrawOptionA = LOA_fn_ucReadByte(b) == 1;
    v->m_bEnabled = LOA_fn_ucReadByte(b) == 1;
    v->m_bDrawOptionB = LOA_fn_ucReadByte(b) == 1;
    v->m_bDrawOptionC = LOA_fn_ucReadByte(b) == 1;
    v->m_bDrawOptionD = LOA_fn_ucReadByte(b) == 1;
    for (f32& f : v->m_afDistances)
        f = LOA_fn_fReadFloat(b);
    v->m_uwLightMask = LOA_fn_uwReadShort(b);
    if (ulVersion >= ENV_C_ulDustFXModeVersion)
        v->m_ulMode = LOA_fn_ulReadInt(b);
    const u32 ulElements = LOA_fn_ulReadInt(b);
    LOA_fn_ulReadInt(b);
    // Each element record takes at least five bytes and one reference: a
    // count beyond the entry is damage, not a reason to allocate.
    const u64 ullCells = u64(v->m_aulCounts[0]) * v->m_aulCounts[1] * v->m_aulCounts[2];
    if (LOA_fn_bIsOverrun(b) || ulElements > LOA_fn_ulRemaining(b) / 5 || ullCells > ENV_C_ulDustFXMaxCells) {
        b->m_bOverrun = 1;
        return false;
    }
    for (u32 i = 0; i < ulElements; ++i)
        if (!ReadElement(b, v, i))
            return false;
    const BIG_Key ulInstances = LOA_fn_ulReadReference(b);
    if (LOA_fn_bIsOverrun(b))
        return false;
    for (u32 i = 0; i < v->m_stElements.m_ulCount; ++i)
        RequestElement(ENG_fn_pArrayData<ENV_st_DustFXElement*>(&v->m_stElements)[i]);
    if (BIG_fn_uwGetKeyType(ulInstances) == LOA_C_uwTypeTransformList)
        LOA_fn_bResolveReference(ulInstances, reinterpret_cast<void**>(&v->m_pstInstances), 1);
    if (v->m_pstRenderObject)
        CopyToRenderObject(v, v->m_pstRenderObject);
    return true;
}

void* ENV_fn_pstLoadDustFXVolume(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    ENV_st_DustFXVolume* v = ENV_fn_pstCreateDustFXVolume();
    if (!v)
        return nullptr;
    if (!ENV_fn_bReadDustFXVolume(BIG_fn_pGetLoadBuffer(), v)) {
        LOA_fn_vReportDamagedEntry(lIndex, ENV_C_uwTypeDustFXVolume);
        ENV_fn_vFreeDustFXVolume(v);
        return nullptr;
    }
    // Held by those who ask the loader for it, each with the reference the
    // loader adds (a list, the world): the count a made volume starts with
    // would be one nobody releases.
    v->m_uwRefCount = 0;
    return v;
}

// ---------------------------------------------------------------- the grid

void ENV_fn_vBuildDustFXCells(ENV_st_DustFXVolume* v)
{
    if (!v || v->m_bBuilt)
        return;
    const u32 ulCells = CellCount(v);
    if (ulCells == 0 || !v->m_ulCellSize)
        return;
    if (!ENG_fn_bArrayResize(&v->m_stCells, sizeof(void*), ulCells))
        return;
    std::memset(ENG_fn_pArrayData<ENV_st_DustFXCell*>(&v->m_stCells), 0, ulCells * sizeof(void*));
    v->m_stCells.m_ulCount = ulCells;
    // A cell holds a list per element: a few bytes of an entry can announce
    // a grid of tens of thousands. Past kEagerCells only the cells the
    // instances fill are made here, and the one the viewer stands in when
    // it gets there.
    if (ulCells <= kEagerCells)
        for (u32 z = 0; z < v->m_aulCounts[2]; ++z)
            for (u32 y = 0; y < v->m_aulCounts[1]; ++y)
                for (u32 x = 0; x < v->m_aulCounts[0]; ++x)
                    if (!CellOrNew(v, x, y, z))
                        return;
    const u32 ulElements = v->m_stElements.m_ulCount;
    for (u32 i = 0; i < ulElements; ++i) {
        ENV_st_DustFXElement* e = ENG_fn_pArrayData<ENV_st_DustFXElement*>(&v->m_stElements)[i];
        if (!e || e->m_pstPart)
            continue;
        e->m_pstPart = ENV_fn_pstBuildDustFXPart(e);
        if (e->m_pstPart && v->m_pstRenderObject)
            ENV_fn_vAddDustFXPart(e->m_pstPart, v->m_pstRenderObject);
    }
    const LOA_st_TransformList* pList = v->m_pstInstances;
    const u32 ulInstances = pList ? pList->m_stTransforms.m_ulCount : 0;
    for (u32 i = 0; i < ulInstances; ++i) {
        GDRV_st_CompressedTransform* t = ENG_fn_pArrayData<GDRV_st_CompressedTransform*>(&pList->m_stTransforms)[i];
        const u32 ulElement = t ? t->m_aulValues[0] : 0;
        const u32 ulCell = t ? t->m_aulValues[1] : 0;
        // An element without a list in the cell, or without a record in the
        // volume, has nothing to draw the instance with.
        if (!t || ulCell >= ulCells || ulElement >= ulElements || ulElement >= ENV_C_ulDustFXCellElements)
            continue;
        const u32 nx = v->m_aulCounts[0], ny = v->m_aulCounts[1];
        ENV_st_DustFXCell* c = CellOrNew(v, ulCell % nx, ulCell / nx % ny, ulCell / nx / ny);
        if (!c || !ENG_fn_bArrayPushPointer(&c->m_astInstances[ulElement], t))
            continue;
        // A placement whose count is full stays out of the cell.
        if (!GDRV_fn_bHoldCompressedTransform(t)) {
            --c->m_astInstances[ulElement].m_ulCount;
            continue;
        }
        t->m_pfBasePoint = &c->m_stPoint.x;
        c->m_bEmpty = 0;
        f32 fMin, fMax;
        if (ElementZRange(ENG_fn_pArrayData<ENV_st_DustFXElement*>(&v->m_stElements)[ulElement], &fMin, &fMax)) {
            const f32 h = c->m_stPoint.z + f32(t->m_aswOffset[2]) / 1000.0f;
            c->m_stBox.m_stMin.z = std::min(c->m_stBox.m_stMin.z, h + fMin);
            c->m_stBox.m_stMax.z = std::max(c->m_stBox.m_stMax.z, h + fMax);
        }
    }
    if (v->m_ulMode == 0)
        v->m_ulMode = 1;
    v->m_bBuilt = 1;
}

ENV_st_DustFXCell* ENV_fn_pstFindDustFXCell(const ENV_st_DustFXVolume* v, const MTH_st_Vector3* p)
{
    return FindCell(v, p, false);
}

ENV_st_DustFXCell* ENV_fn_pstFindNearestDustFXCell(const ENV_st_DustFXVolume* v, const MTH_st_Vector3* p)
{
    return FindCell(v, p, true);
}

// ---------------------------------------------------------------- per frame

void ENV_fn_vPreUpdateDustFXVolume(ENV_st_DustFXVolume* v, const WOR_st_World* pWorld, const MTH_st_Vector3* pViewer,
                                   const REN_st_Frustum* pFrustum)
{
    if (!v || !v->m_bEnabled || !pViewer)
        return;
    u32 aul[3];
    const bool bInside = FindCoords(v, pViewer, false, aul) || FindCoords(v, pViewer, true, aul);
    ENV_st_DustFXCell* pCurrent = bInside ? CellOrNew(v, aul[0], aul[1], aul[2]) : nullptr;
    v->m_pstCurrentCell = pCurrent;
    if (!pCurrent)
        return;
    ENV_st_DustFXRenderObject* o = v->m_pstRenderObject;
    if (!o)
        return;
    o->m_stCells.m_ulCount = 0;
    EmptyBox(&v->m_stBounds);
    auto Choose = [&](ENV_st_DustFXCell* c) {
        if (ENG_fn_bArrayPushPointer(&o->m_stCells, c))
            Widen(&v->m_stBounds, c->m_stBox);
    };
    if (pFrustum) {
        if (v->m_ulRadius == 0) {
            Choose(pCurrent);
        } else {
            s64 alLow[3], alHigh[3];
            for (u32 a = 0; a < 3; ++a) {
                alLow[a] = std::max<s64>(0, s64(pCurrent->m_aulCoords[a]) - s64(v->m_ulRadius));
                alHigh[a] = std::min<s64>(s64(v->m_aulCounts[a]), s64(pCurrent->m_aulCoords[a]) + s64(v->m_ulRadius));
            }
            for (s64 z = alLow[2]; z < alHigh[2]; ++z)
                for (s64 y = alLow[1]; y < alHigh[1]; ++y)
                    for (s64 x = alLow[0]; x < alHigh[0]; ++x) {
                        ENV_st_DustFXCell* c = CellAt(v, u32(x), u32(y), u32(z));
                        if (!c || c->m_bEmpty)
                            continue;
                        const s32 lTest = REN_fn_lTestBoundsAgainstPlanes(&c->m_stBox, pFrustum->m_astPlane);
                        if (lTest == 0)
                            continue;
                        c->m_bFullyInView = lTest == 1;
                        Choose(c);
                    }
        }
    }
    o->m_pstCurrentCell = pCurrent;
    // The draw places the scratch visual in this frame's cells.
    o->m_stBounds = v->m_stBounds;
    ENV_fn_vCollectDustFXLights(v, pWorld);
}

bool ENV_fn_bDustFXChannelMatches(u8 ucChannel, u16 uwMask)
{
    u32 ulBits = 0;
    const u32 ulBit = (u32(ucChannel) - 1u) & 31u;
    if (ulBit < kMaxLightMaskBits)
        ulBits |= 1u << ulBit;
    if (ucChannel & 0x80)
        ulBits |= 0x8000u;
    return (ulBits & uwMask) != 0;
}

void ENV_fn_vCollectDustFXLights(ENV_st_DustFXVolume* v, const WOR_st_World* pWorld)
{
    ENV_st_DustFXRenderObject* o = v ? v->m_pstRenderObject : nullptr;
    if (!o)
        return;
    o->m_stLights.m_ulCount = 0;
    if (!v->m_uwLightMask || !pWorld)
        return;
    GAO_fn_vForEachInSlice(pWorld->m_stCategoryArray, GAO_C_eCategoryLight, [v, o](GAO_st_GameObject* pObject) {
        LGT_st_Light* l = pObject->m_pstExtended ? pObject->m_pstExtended->m_pstLight : nullptr;
        if (!l || !(l->m_uwFlags & LGT_C_uwEnabled) || !ENV_fn_bDustFXChannelMatches(l->m_ucGroup, v->m_uwLightMask))
            return;
        if (l->m_ucKind == LGT_C_ucKindSearched)
            return;
        if (l->m_ucKind != LGT_C_ucKindDirectional) {
            GEO_st_Box stBox;
            if (!LGT_fn_bComputeLightProjection(l, &stBox) || !GEO_fn_bBoxesOverlap(&stBox, &v->m_stBounds))
                return;
        }
        ENG_fn_bArrayPushPointer(&o->m_stLights, l);
    });
}

s32 ENV_fn_lRemoveDustFXLight(ENV_st_DustFXRenderObject* o, const LGT_st_Light* pLight)
{
    if (!o)
        return 0;
    LGT_st_Light** pp = ENG_fn_pArrayData<LGT_st_Light*>(&o->m_stLights);
    for (u32 i = 0; i < o->m_stLights.m_ulCount; ++i)
        if (pp[i] == pLight) {
            pp[i] = pp[--o->m_stLights.m_ulCount];
            break;
        }
    return s32(o->m_stLights.m_ulCount);
}
