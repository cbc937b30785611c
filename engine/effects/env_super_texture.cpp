// The super-texture grid: its resource (type 20659), the cells it lays out,
// the camera's stamps and the frame task that loads and unloads the cells'
// packs; and the manager the frame task runs with.
#include "engine/effects/env_super_texture.h"

#include "engine/effects/env_bundle_type.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr BIG_Key kNoKey = 0xFFFFFFFFu;
// More cells than this is no grid of this engine's worlds.
constexpr f32 kMostCellsPerSide = 4096.0f;

// Distance mode from the start: the world the game boots with comes through
// no load request, and its cells must still stream by the camera.
ENV_st_SuperTextureManager s_stManager = {0, 0, ENV_C_ulSuperTextureFullUpdate, 0};

BIG_Key* Keys(const ENV_st_SuperTextureCell* c)
{
    return ENG_fn_pArrayData<BIG_Key>(&c->m_stKeys);
}

TEX_st_Texture** Objects(const ENV_st_SuperTextureCell* c)
{
    return ENG_fn_pArrayData<TEX_st_Texture*>(&c->m_stObjects);
}

u32 CellCount(const ENV_st_SuperTexture* pst)
{
    return pst->m_pstCells ? pst->m_ulColumns * pst->m_ulRows : 0;
}

bool Lists(const ENV_st_SuperTextureCell* c, BIG_Key ulKey)
{
    const BIG_Key* p = Keys(c);
    return std::find(p, p + c->m_stKeys.m_ulCount, ulKey) != p + c->m_stKeys.m_ulCount;
}

void FreeCell(ENV_st_SuperTextureCell* c)
{
    ENG_fn_vArrayFree(&c->m_stKeys);
    ENG_fn_vArrayFree(&c->m_stObjects);
    ENG_fn_vAlignedFree16(c->m_stPack.m_ppstSlots);
    c->m_stPack.m_ppstSlots = nullptr;
}

// Cells along one side of the box: ceil(extent / size); 0 for a size or
// extent this engine cannot lay out.
u32 CellsAlong(f32 fMin, f32 fMax, f32 fSize)
{
    if (!(fSize > 0.0f))
        return 0;
    const f32 n = std::ceil((fMax - fMin) / fSize);
    return n >= 1.0f && n <= kMostCellsPerSide ? static_cast<u32>(n) : 0;
}

void Refuse(s32 lIndex, const char* szFormat, u32 ulValue)
{
    char szWhy[160];
    std::snprintf(szWhy, sizeof szWhy, szFormat, ulValue);
    LOA_fn_vReportRefusedEntry(lIndex, ENV_C_uwTypeSuperTexture, szWhy);
}

}  // namespace

// ---- the resource

void ENV_fn_vRegisterSuperTextureType()
{
    LOA_fn_lRegisterType(&ENV_fn_pstLoadSuperTexture, ENV_C_uwTypeSuperTexture);
}

void* ENV_fn_pstLoadSuperTexture(s32 lIndex, void*, u32, u32)
{
    if (BIG_fn_ulIndexToKey(lIndex) == kNoKey)
        return nullptr;
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    auto* pst = ENG_fn_pNewZeroed16<ENV_st_SuperTexture>();
    if (!b || !pst) {
        ENG_fn_vAlignedFree16(pst);
        return nullptr;
    }
    pst->m_bStreaming = 1;
    // Distance mode, as the streaming manager's distance-update flag starts.
    pst->m_bFullUpdate = 1;
    pst->m_fMinX = LOA_fn_fReadFloat(b);
    pst->m_fMinY = LOA_fn_fReadFloat(b);
    pst->m_ulMinZ = LOA_fn_ulReadInt(b);
    pst->m_fMaxX = LOA_fn_fReadFloat(b);
    pst->m_fMaxY = LOA_fn_fReadFloat(b);
    pst->m_ulMaxZ = LOA_fn_ulReadInt(b);
    pst->m_fCellWidth = LOA_fn_fReadFloat(b);
    pst->m_fCellDepth = LOA_fn_fReadFloat(b);
    LOA_fn_vSkip(b, 2 * 4);  // columns and rows: computed from the box
    bool bRead = !LOA_fn_bIsOverrun(b);
    // Each cell stores at least its pack key and texture count: a grid the
    // entry cannot hold is refused before a cell of it is made.
    const u64 ullCells = u64(CellsAlong(pst->m_fMinX, pst->m_fMaxX, pst->m_fCellWidth)) *
                         CellsAlong(pst->m_fMinY, pst->m_fMaxY, pst->m_fCellDepth);
    if (bRead && !LOA_fn_bFits(b, ullCells * 8)) {
        Refuse(lIndex, "its %u cells cannot be read whole", static_cast<u32>(std::min<u64>(ullCells, 0xFFFFFFFFu)));
        bRead = false;
    }
    if (bRead) {
        ENV_fn_vFreeSuperTextureCells(pst);
        // The cells are addressed c + r x rows: only a square grid keeps
        // every cell inside the array.
        if (!pst->m_pstCells) {
            Refuse(lIndex, "its box and cell size of %u give no grid", 0);
            bRead = false;
        } else if (pst->m_ulColumns != pst->m_ulRows) {
            Refuse(lIndex, "its grid of %u columns is not square", pst->m_ulColumns);
            bRead = false;
        }
    }
    for (u32 r = 0; bRead && r < pst->m_ulRows; ++r)
        for (u32 c = 0; bRead && c < pst->m_ulColumns; ++c) {
            ENV_fn_vReadSuperTextureCell(&pst->m_pstCells[c + r * pst->m_ulRows], b);
            bRead = !LOA_fn_bIsOverrun(b);
        }
    if (!bRead) {
        if (LOA_fn_bIsOverrun(b))
            LOA_fn_vReportDamagedEntry(lIndex, ENV_C_uwTypeSuperTexture);
        ENV_fn_vFreeSuperTexture(pst);
        return nullptr;
    }
    return pst;
}

void ENV_fn_vFreeSuperTextureCells(ENV_st_SuperTexture* pst)
{
    for (u32 i = 0; i < CellCount(pst); ++i)
        FreeCell(&pst->m_pstCells[i]);
    ENG_fn_vAlignedFree16(pst->m_pstCells);
    pst->m_pstCells = nullptr;
    pst->m_ulColumns = CellsAlong(pst->m_fMinX, pst->m_fMaxX, pst->m_fCellWidth);
    pst->m_ulRows = CellsAlong(pst->m_fMinY, pst->m_fMaxY, pst->m_fCellDepth);
    const u32 n = pst->m_ulColumns * pst->m_ulRows;
    if (n == 0 || !(pst->m_pstCells = ENG_fn_pNewZeroed16<ENV_st_SuperTextureCell>(n))) {
        pst->m_ulColumns = pst->m_ulRows = 0;
        return;
    }
    for (u32 r = 0; r < pst->m_ulRows; ++r)
        for (u32 c = 0; c < pst->m_ulColumns; ++c) {
            // Square grids only reach here through the loader; the index is
            // kept within the array for any other caller.
            const u32 i = c + r * pst->m_ulColumns;
            ENV_st_SuperTextureCell& st = pst->m_pstCells[i];
            st.m_fMinX = pst->m_fMinX + pst->m_fCellWidth * static_cast<f32>(c);
            st.m_fMinY = static_cast<f32>(r) * pst->m_fCellDepth + pst->m_fMinY;
            st.m_ulMinZ = pst->m_ulMinZ;
            st.m_fMaxX = pst->m_fMinX + pst->m_fCellWidth * static_cast<f32>(c + 1);
            st.m_fMaxY = static_cast<f32>(r + 1) * pst->m_fCellDepth + pst->m_fMinY;
            st.m_ulMaxZ = pst->m_ulMaxZ;
            ENG_fn_bArrayResize(&st.m_stKeys, sizeof(BIG_Key), ENV_C_ulSuperTextureListRoom);
            ENG_fn_bArrayResize(&st.m_stObjects, sizeof(TEX_st_Texture*), ENV_C_ulSuperTextureListRoom);
            st.m_stPack.m_ulKey = kNoKey;
            st.m_llStamp = ENV_C_llSuperTextureNeverSeen;
        }
}

void ENV_fn_vReadSuperTextureCell(ENV_st_SuperTextureCell* c, LOA_st_LoadBuffer* b)
{
    c->m_stPack.m_ulKey = LOA_fn_ulReadInt(b);
    const u32 n = LOA_fn_ulReadInt(b);
    if (LOA_fn_bIsOverrun(b) || !LOA_fn_bFits(b, u64(n) * 4)) {
        LOA_fn_vSkip(b, LOA_fn_ulRemaining(b) + 1);  // marks the entry cut short
        return;
    }
    for (u32 i = 0; i < n; ++i) {
        const BIG_Key ulKey = LOA_fn_ulReadInt(b);
        TEX_st_Texture* pstNone = nullptr;
        if (!ENG_fn_pArrayPush(&c->m_stKeys, sizeof ulKey, &ulKey) ||
            !ENG_fn_pArrayPush(&c->m_stObjects, sizeof pstNone, &pstNone)) {
            LOA_fn_vSkip(b, LOA_fn_ulRemaining(b) + 1);
            return;
        }
    }
    c->m_stPack.m_ulTextureCount = n;
    if (n && !(c->m_stPack.m_ppstSlots = ENG_fn_pNewZeroed16<TEX_st_TextureIdEntry*>(n)))
        c->m_stPack.m_ulTextureCount = 0;
}

void ENV_fn_vFreeSuperTexture(ENV_st_SuperTexture* pst)
{
    if (!pst)
        return;
    for (u32 i = 0; i < CellCount(pst); ++i)
        if (pst->m_pstCells[i].m_stPack.m_ulState == ENV_C_ulBundleLoaded)
            ENV_fn_vUnloadSuperTextureCell(pst, &pst->m_pstCells[i]);
    for (u32 i = 0; i < CellCount(pst); ++i)
        FreeCell(&pst->m_pstCells[i]);
    ENG_fn_vAlignedFree16(pst->m_pstCells);
    BIG_fn_bForgetObject(pst);
    ENG_fn_vAlignedFree16(pst);
}

// ---- textures of the cells

s32 ENV_fn_lRegisterSuperTextureObject(ENV_st_SuperTexture* pst, TEX_st_Texture* pstTexture)
{
    if (!pst || !pstTexture)
        return 0;
    const BIG_Key ulKey = BIG_fn_lGetKeyOfObject(pstTexture);
    if (ulKey == kNoKey)
        return 0;
    s32 lJoined = 0;
    for (u32 i = 0; i < CellCount(pst); ++i) {
        ENV_st_SuperTextureCell* c = &pst->m_pstCells[i];
        TEX_st_Texture** pp = Objects(c);
        if (!Lists(c, ulKey) || std::find(pp, pp + c->m_stObjects.m_ulCount, pstTexture) != pp + c->m_stObjects.m_ulCount)
            continue;
        if (ENG_fn_pArrayPush(&c->m_stObjects, sizeof pstTexture, &pstTexture))
            ++lJoined;
    }
    return lJoined;
}

bool ENV_fn_bIsKeyInLoadedCell(const ENV_st_SuperTexture* pst, BIG_Key ulKey)
{
    for (u32 i = 0; pst && i < CellCount(pst); ++i)
        if (pst->m_pstCells[i].m_stPack.m_ulState == ENV_C_ulBundleLoaded && Lists(&pst->m_pstCells[i], ulKey))
            return true;
    return false;
}

void ENV_fn_vLoadSuperTextureCell(ENV_st_SuperTextureCell* c)
{
    LOA_fn_vRequestType21091(&c->m_stPack);
}

void ENV_fn_vUnloadSuperTextureCell(ENV_st_SuperTexture* pst, ENV_st_SuperTextureCell* c)
{
    LOA_fn_vReleaseType21091(&c->m_stPack, pst);
    // A registered texture that no loaded cell lists any more is released:
    // it leaves every cell's list with its last reference here.
    for (u32 i = 0; i < c->m_stObjects.m_ulCount; ++i) {
        TEX_st_Texture* pstTexture = Objects(c)[i];
        if (!pstTexture || ENV_fn_bIsKeyInLoadedCell(pst, BIG_fn_lGetKeyOfObject(pstTexture)))
            continue;
        for (u32 k = 0; k < CellCount(pst); ++k) {
            ENV_st_SuperTextureCell* o = &pst->m_pstCells[k];
            TEX_st_Texture** pp = Objects(o);
            o->m_stObjects.m_ulCount =
                static_cast<u32>(std::remove(pp, pp + o->m_stObjects.m_ulCount, pstTexture) - pp);
        }
        TEX_fn_vReleaseTexture(pstTexture);
        --i;
    }
}

// ---- the camera and the frame task

void ENV_fn_vStampSuperTextureCells(ENV_st_SuperTexture* pst, const MTH_st_Vector3* p)
{
    if (!pst || !p)
        return;
    const f32 fReach = pst->m_fCellWidth * ENV_C_fSuperTextureReach;
    const s64 llFrame = static_cast<s64>(ENG_fn_pdGetClock()->m_ullFrameCounter);
    for (u32 i = 0; i < CellCount(pst); ++i) {
        ENV_st_SuperTextureCell& c = pst->m_pstCells[i];
        const f32 dx = std::max({c.m_fMinX - p->x, 0.0f, p->x - c.m_fMaxX});
        const f32 dy = std::max({c.m_fMinY - p->y, 0.0f, p->y - c.m_fMaxY});
        // The grid's z range is stored raw: the box is open in height.
        if (dx * dx + dy * dy < fReach * fReach)
            c.m_llStamp = llFrame;
    }
}

void ENV_fn_vUpdateSuperTexture(ENV_st_SuperTexture* pst)
{
    if (!pst)
        return;
    if (!pst->m_bStreaming) {
        for (u32 i = 0; i < CellCount(pst); ++i)
            if (pst->m_pstCells[i].m_stPack.m_ulState == ENV_C_ulBundleLoaded) {
                ENV_fn_vUnloadSuperTextureCell(pst, &pst->m_pstCells[i]);
                return;
            }
        return;
    }
    // Out of distance mode the record "handles only the first of its cells
    // that waits in the loading state": no cell loads or unloads by the
    // camera's stamps, and a waiting cell needs nothing here, since its
    // pack's load completes it.
    if (!pst->m_bFullUpdate)
        return;
    const u64 F = ENG_fn_pdGetClock()->m_ullFrameCounter;
    for (u32 i = 0; i < CellCount(pst); ++i) {
        ENV_st_SuperTextureCell& c = pst->m_pstCells[i];
        const u64 ullAge = F - static_cast<u64>(c.m_llStamp);
        if (c.m_stPack.m_ulState == ENV_C_ulBundleLoaded && ullAge > ENV_C_ullSuperTextureKeepFrames)
            ENV_fn_vUnloadSuperTextureCell(pst, &c);
        else if (c.m_stPack.m_ulState == ENV_C_ulBundleIdle && ullAge <= ENV_C_ullSuperTextureKeepFrames)
            ENV_fn_vLoadSuperTextureCell(&c);
    }
}

void ENV_fn_vSetSuperTextureCamera(ENV_st_SuperTexture* pst, const MTH_st_Matrix* pCamera)
{
    if (!pCamera)
        return;
    const MTH_st_Vector3 st{pCamera->m[3][0], pCamera->m[3][1], pCamera->m[3][2]};
    ENV_fn_vStampSuperTextureCells(pst, &st);
}

void ENV_fn_vSetSuperTextureFullUpdate(ENV_st_SuperTexture* pst, bool bFull)
{
    if (pst)
        pst->m_bFullUpdate = bFull ? 1 : 0;
}

// ---- the manager

ENV_st_SuperTextureManager* ENV_fn_pstGetSuperTextureManager()
{
    return &s_stManager;
}

void ENV_fn_vSetSuperTextureFrame(ENV_st_SuperTextureManager* pManager, u32 ulFrame)
{
    if (pManager)
        pManager->m_ulFrame = ulFrame;
}

u32 ENV_fn_ulGetSuperTextureStamp(const ENV_st_SuperTextureManager* pManager)
{
    return pManager ? pManager->m_ulStamp : 0;
}

u32 ENV_fn_ulGetSuperTextureMode(const ENV_st_SuperTextureManager* pManager)
{
    return pManager ? pManager->m_ulMode : 0;
}

void ENV_fn_vSetSuperTextureUpdateMode(ENV_st_SuperTextureManager* pManager, u32 ulMode)
{
    if (pManager)
        pManager->m_ulMode = ulMode;
}

void ENV_fn_vSetStreamedTextures(ENV_st_SuperTextureManager* pManager, bool bStreamed)
{
    if (pManager)
        pManager->m_bStreamedTextures = bStreamed ? 1 : 0;
}
