/*
 * Owns the storage of the decals: rows, one per decal, and quads, which hold their geometry. Both
 * live in growable arrays and link to each other by index, with -1 as the end, so growth doesn't
 * break the links. A row is allocated first, joins the chain that starts in its owner's visual,
 * and then receives quads; removing it returns both to free lists threaded through the same
 * m_lNext fields. The per-owner removal calls reach the manager through one global pointer, so
 * they do nothing before creation or after it is freed.
 */
#include "engine/effects/env_decal_manager.h"

#include <new>

#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "trov/core/trov_memory.h"

namespace {

// Set as the last step of creation and cleared when that same manager is freed.
ENV_st_DecalManager* g_pstManager = nullptr;

constexpr u32 kFirstRows = 10;
constexpr u32 kFirstQuads = 20;
constexpr u32 kFirstPending = 20;

template <class T>
T* Data(const ENG_st_Array& a)
{
    return ENG_fn_pArrayData<T>(&a);
}

ENV_st_DecalRow* Rows(ENV_st_DecalManager* m)
{
    return Data<ENV_st_DecalRow>(m->m_stRows);
}
ENV_st_DecalQuad* Quads(ENV_st_DecalManager* m)
{
    return Data<ENV_st_DecalQuad>(m->m_stQuads);
}

ENV_st_DecalRow FreeRow()
{
    ENV_st_DecalRow r{};
    // A null owner is what marks a row as free; the other values just keep stale links and types
    // from being followed.
    r.m_fLife = -1.0f;
    r.m_lPrevious = r.m_lNext = r.m_lFirstQuad = -1;
    r.m_lType = -1;
    return r;
}

GDRV_st_Buffer* CreateBuffer()
{
    GDRV_cl_Driver* d = GDRV_g_poDriver;
    // Without a device the result is null. The manager is still created, and the build writes no
    // vertices while its buffer is null.
    if (!d || !d->m_pDevice)
        return nullptr;
    IDirect3DVertexBuffer9* vb =
        d->hCreateVertexBuffer(GDRV_C_ulVertexDynamic | GDRV_C_ulVertexWriteOnly, ENV_C_ulDecalBufferBytes);
    return vb ? GDRV_fn_pstNewVertexBufferObject(vb, ENV_C_ulDecalBufferBytes, GDRV_C_ucBufferDynamic) : nullptr;
}

void CreateBuffers(ENV_st_DecalManager* m)
{
    for (u32 i = 0; i < 2; ++i)
        m->m_stView.m_apstVertexBuffers[i] = m->m_apstBuffers[i] = CreateBuffer();
}

void ReleaseBuffers(ENV_st_DecalManager* m)
{
    for (u32 i = 0; i < 2; ++i) {
        GDRV_fn_vReleaseBuffer(m->m_apstBuffers[i]);
        m->m_stView.m_apstVertexBuffers[i] = m->m_apstBuffers[i] = nullptr;
    }
}

// The owner's chain head lives in its visual.
s32& ChainHead(GAO_st_Visual* v)
{
    return v->m_lDecalOwner;
}

// Every row of an owner's chain that the test picks, from its head.
template <class Pick>
void RemoveFromChain(s32 lHead, Pick pick, bool bFirstOnly)
{
    ENV_st_DecalManager* m = g_pstManager;
    if (!m || lHead < 0)
        return;
    for (s32 r = lHead; r >= 0 && u32(r) < m->m_stRows.m_ulCount;) {
        const ENV_st_DecalRow& row = Rows(m)[r];
        // A row without an owner means the index no longer leads through a live chain, so the walk
        // ends there.
        if (!row.m_pstOwner)
            return;
        // The next index has to be read before the removal, which reuses m_lNext as a free-list
        // link. Read afterwards, it would lead the walk into free rows.
        const s32 lNext = row.m_lNext;
        if (pick(row)) {
            ENV_fn_vRemoveDecalRow(m, r);
            if (bFirstOnly)
                return;
        }
        r = lNext;
    }
}

}  // namespace

// ---------------------------------------------------------------- the manager

ENV_st_DecalManager* ENV_fn_pstCreateDecalManager()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(ENV_st_DecalManager));
    if (!p)
        return nullptr;
    // The object is built in raw aligned memory, so it can't be deleted in the usual way: freeing
    // calls the destructor and then the aligned free. The braces zero its fields, which lets the
    // free function run on a half-built manager.
    auto* m = new (p) ENV_st_DecalManager{};
    bool bOk = ENG_fn_bArrayResize(&m->m_stRows, sizeof(ENV_st_DecalRow), kFirstRows) &&
               ENG_fn_bArrayResize(&m->m_stQuads, sizeof(ENV_st_DecalQuad), kFirstQuads) &&
               ENG_fn_bArrayResize(&m->m_stPending, sizeof(ENV_st_DecalPending), kFirstPending);
    if (!bOk) {
        ENV_fn_vFreeDecalManager(m);
        return nullptr;
    }
    m->m_stRows.m_ulCount = kFirstRows;
    for (u32 i = 0; i < kFirstRows; ++i) {
        Rows(m)[i] = FreeRow();
        // The free rows form a chain 0, 1, up to 9, then -1. They are linked forwards only, while
        // the free quads below carry back links too.
        Rows(m)[i].m_lNext = i + 1 < kFirstRows ? s32(i + 1) : -1;
    }
    m->m_stQuads.m_ulCount = kFirstQuads;
    for (u32 i = 0; i < kFirstQuads; ++i) {
        Quads(m)[i] = ENV_st_DecalQuad{};
        Quads(m)[i].m_lPrevious = s32(i) - 1;
        Quads(m)[i].m_lNext = i + 1 < kFirstQuads ? s32(i + 1) : -1;
    }
    m->m_lRowFree = m->m_lQuadFree = 0;
    m->m_ulIdCounter = 1;
    CreateBuffers(m);
    ENV_fn_vCompileDecalShaders(m);
    g_pstManager = m;
    return m;
}

void ENV_fn_vFreeDecalManager(ENV_st_DecalManager* m)
{
    if (!m)
        return;
    ENV_fn_vClearDecalTypes(m);
    for (ENG_st_Array* a : {&m->m_stGroups, &m->m_stOrder, &m->m_stTypes, &m->m_stRows, &m->m_stQuads,
                            &m->m_stPending, &m->m_stBatches})
        ENG_fn_vArrayFree(a);
    ReleaseBuffers(m);
    ENV_fn_vReleaseDecalShaders(m);
    if (g_pstManager == m)
        g_pstManager = nullptr;
    m->~ENV_st_DecalManager();
    ENG_fn_vAlignedFree16(m);
}

ENV_st_DecalManager* ENV_fn_pstGetDecalManager()
{
    return g_pstManager;
}

bool ENV_fn_bDecalModuleRunning()
{
    return g_pstManager != nullptr;
}

void ENV_fn_vReleaseDecalBuffers(void* pManager)
{
    // Rows and quads are kept, so the decals reappear once the buffers are restored and a build
    // fills them.
    if (pManager)
        ReleaseBuffers(static_cast<ENV_st_DecalManager*>(pManager));
}

void ENV_fn_vRestoreDecalBuffers(void* pManager)
{
    if (pManager)
        CreateBuffers(static_cast<ENV_st_DecalManager*>(pManager));
}

void ENV_fn_vFreezeDecals(ENV_st_DecalManager* m, u8 bFrozen)
{
    if (m)
        m->m_bFrozen = bFrozen;
}

// ---------------------------------------------------------------- rows and quads

ENV_st_DecalRow* ENV_fn_pstGetDecalRow(const ENV_st_DecalManager* m, s32 lRow)
{
    // Takes -1 and other indices out of range and answers null, which the link code relies on at
    // chain ends. The pointer should not be held across a row allocation, since that can grow the
    // array.
    return m && lRow >= 0 && u32(lRow) < m->m_stRows.m_ulCount ? &Data<ENV_st_DecalRow>(m->m_stRows)[lRow] : nullptr;
}

// Puts the new row at the head of the owner's chain, so a chain runs from newest to oldest.
// Returns -1 for an unknown type, a null owner or failed growth, before any chain or counter is
// changed.
s32 ENV_fn_lAllocDecalRow(ENV_st_DecalManager* m, GAO_st_Visual* pstOwner, s32 lType, u8 bNewId, u8 ucKind)
{
    ENV_st_DecalType* t = ENV_fn_pstGetDecalType(m, lType);
    if (!t || !pstOwner)
        return -1;
    s32 r = m->m_lRowFree;
    if (r >= 0) {
        m->m_lRowFree = Rows(m)[r].m_lNext;
    } else {
        const ENV_st_DecalRow stFree = FreeRow();
        if (!ENG_fn_pArrayPush(&m->m_stRows, sizeof(ENV_st_DecalRow), &stFree))
            return -1;
        r = s32(m->m_stRows.m_ulCount - 1);
    }
    ENV_st_DecalRow& row = Rows(m)[r];
    const s32 lOldHead = ChainHead(pstOwner);
    row.m_lPrevious = -1;
    row.m_lNext = lOldHead;
    if (ENV_st_DecalRow* pOld = ENV_fn_pstGetDecalRow(m, lOldHead))
        pOld->m_lPrevious = r;
    ChainHead(pstOwner) = r;
    // With bNewId at 0 the row shares the current id, so several rows can be removed together by
    // one key. The counter wraps from its maximum to 1 and skips 0.
    if (bNewId)
        m->m_ulIdCounter = m->m_ulIdCounter == 0xFFFFFFFFu ? 1u : m->m_ulIdCounter + 1;
    row.m_ulId = m->m_ulIdCounter;
    row.m_lType = lType;
    row.m_pstOwner = pstOwner;
    row.m_fLife = t->m_fLifetime;
    row.m_lFirstQuad = -1;
    row.m_pstShape = nullptr;
    row.m_ucFlags = 0;
    row.m_ucKind = ucKind;
    if (ENV_st_DecalType* h = ENV_fn_pstGetDecalType(m, t->m_lHead))
        ++h->m_ulRowCount;
    ++m->m_ulLiveRows;
    // The mark is one past the highest row in use: taking row 12 raises it to at least 13. The
    // build looks at no row beyond it.
    if (u32(r) >= m->m_ulHighWater)
        m->m_ulHighWater = u32(r) + 1;
    return r;
}

// Adds a quad at the front of a live row's list. Only the shape and the links are set, so a reused
// quad still holds its old vertices and the caller must fill them in.
ENV_st_DecalQuad* ENV_fn_pstAllocDecalQuad(ENV_st_DecalManager* m, s32 lRow, s32 lShape)
{
    ENV_st_DecalRow* row = ENV_fn_pstGetDecalRow(m, lRow);
    if (!row || !row->m_pstOwner)
        return nullptr;
    s32 q = m->m_lQuadFree;
    if (q >= 0) {
        m->m_lQuadFree = Quads(m)[q].m_lNext;
        if (m->m_lQuadFree >= 0)
            Quads(m)[m->m_lQuadFree].m_lPrevious = -1;
    } else {
        const ENV_st_DecalQuad stNew{};
        if (!ENG_fn_pArrayPush(&m->m_stQuads, sizeof(ENV_st_DecalQuad), &stNew))
            return nullptr;
        q = s32(m->m_stQuads.m_ulCount - 1);
        row = ENV_fn_pstGetDecalRow(m, lRow);
    }
    ENV_st_DecalQuad& quad = Quads(m)[q];
    quad.m_lShape = lShape;
    quad.m_lPrevious = -1;
    quad.m_lNext = row->m_lFirstQuad;
    if (row->m_lFirstQuad >= 0)
        Quads(m)[row->m_lFirstQuad].m_lPrevious = q;
    row->m_lFirstQuad = q;
    return &quad;
}

void ENV_fn_vRemoveDecalRow(ENV_st_DecalManager* m, s32 lRow)
{
    // An index out of range or a row already free is ignored, which the purge and the remove-all
    // loop depend on.
    ENV_st_DecalRow* row = ENV_fn_pstGetDecalRow(m, lRow);
    if (!row || !row->m_pstOwner)
        return;
    // Out of the owner's chain.
    if (ENV_st_DecalRow* p = ENV_fn_pstGetDecalRow(m, row->m_lPrevious))
        p->m_lNext = row->m_lNext;
    else
        ChainHead(row->m_pstOwner) = row->m_lNext;
    if (ENV_st_DecalRow* n = ENV_fn_pstGetDecalRow(m, row->m_lNext))
        n->m_lPrevious = row->m_lPrevious;
    // The owner is cleared only after its chain head has been updated through it. From here on the
    // row counts as free.
    row->m_pstOwner = nullptr;
    row->m_fLife = -1.0f;
    if (ENV_st_DecalType* t = ENV_fn_pstGetDecalType(m, row->m_lType))
        if (ENV_st_DecalType* h = ENV_fn_pstGetDecalType(m, t->m_lHead))
            --h->m_ulRowCount;
    --m->m_ulLiveRows;
    // Into the free list in index order: reuse always takes the lowest index.
    s32 lBefore = lRow - 1;
    // Looks downwards for the nearest free row. With 2 and 7 free, removing 5 passes 4 and 3,
    // stops at 2 and links 2 to 5 to 7. If no lower row is free, this one becomes the head.
    while (lBefore >= 0 && Rows(m)[lBefore].m_pstOwner)
        --lBefore;
    row->m_lPrevious = -1;
    if (lBefore >= 0) {
        row->m_lNext = Rows(m)[lBefore].m_lNext;
        Rows(m)[lBefore].m_lNext = lRow;
    } else {
        row->m_lNext = m->m_lRowFree;
        m->m_lRowFree = lRow;
    }
    // Its quads go in front of the quad free list.
    if (row->m_lFirstQuad >= 0) {
        // The row's whole quad list moves at once: its last quad is joined to the old free head,
        // and its first becomes the new head.
        s32 lLast = row->m_lFirstQuad;
        while (Quads(m)[lLast].m_lNext >= 0)
            lLast = Quads(m)[lLast].m_lNext;
        Quads(m)[lLast].m_lNext = m->m_lQuadFree;
        if (m->m_lQuadFree >= 0)
            Quads(m)[m->m_lQuadFree].m_lPrevious = lLast;
        m->m_lQuadFree = row->m_lFirstQuad;
        row->m_lFirstQuad = -1;
    }
}

// Frees one row at most: the first by index that is not a splat and whose owner is out of view,
// otherwise the live row with the least life left.
void ENV_fn_vPurgeDecals(ENV_st_DecalManager* m)
{
    if (!m)
        return;
    s32 lSmallest = -1;
    for (u32 i = 0; i < m->m_stRows.m_ulCount; ++i) {
        const ENV_st_DecalRow& row = Rows(m)[i];
        if (!row.m_pstOwner)
            continue;
        if (!(row.m_ucFlags & ENV_C_ucDecalSplat) && row.m_pstOwner->m_ucVisibilityCountdown < ENV_C_ucDecalVisible) {
            ENV_fn_vRemoveDecalRow(m, s32(i));
            return;
        }
        if (lSmallest < 0 || row.m_fLife < Rows(m)[lSmallest].m_fLife)
            lSmallest = s32(i);
    }
    // With no live row the index is still -1, and the removal ignores it.
    ENV_fn_vRemoveDecalRow(m, lSmallest);
}

// ---------------------------------------------------------------- removal

void ENV_fn_vRemoveOwnerDecals(s32 lHead)
{
    RemoveFromChain(lHead, [](const ENV_st_DecalRow&) { return true; }, false);
}

s32 ENV_fn_lRemoveOwnerDecalsByKind(s32 lHead, u8 ucKind)
{
    s32 n = 0;
    // The count goes up only when the kind matches, and its value is then non-zero, so the test
    // also comes out true.
    RemoveFromChain(lHead, [&](const ENV_st_DecalRow& r) { return r.m_ucKind == ucKind && ++n; }, false);
    return n;
}

void ENV_fn_vRemoveOwnerDecalByKey(s32 lHead, u32 ulId)
{
    RemoveFromChain(lHead, [&](const ENV_st_DecalRow& r) { return r.m_ulId == ulId; }, true);
}

void ENV_fn_vRemoveOwnerDecalByKeyKind(s32 lHead, u32 ulId, u8 ucKind)
{
    ENV_st_DecalManager* m = g_pstManager;
    if (!m || lHead < 0)
        return;
    // The step to the next row never runs after a removal, because the first row with the id ends
    // the search whether or not its kind matches.
    for (s32 r = lHead; r >= 0 && u32(r) < m->m_stRows.m_ulCount && Rows(m)[r].m_pstOwner; r = Rows(m)[r].m_lNext)
        if (Rows(m)[r].m_ulId == ulId) {
            if (Rows(m)[r].m_ucKind == ucKind)
                ENV_fn_vRemoveDecalRow(m, r);
            return;
        }
}

void ENV_fn_vRemoveDecalsByKey(ENV_st_DecalManager* m, u32 ulId)
{
    // Searches across all owners and doesn't stop at the first match, since rows can share an id.
    for (u32 i = 0; m && i < m->m_stRows.m_ulCount; ++i)
        if (Rows(m)[i].m_pstOwner && Rows(m)[i].m_ulId == ulId)
            ENV_fn_vRemoveDecalRow(m, s32(i));
}

void ENV_fn_vRemoveAllDecalRows(ENV_st_DecalManager* m)
{
    if (!m)
        return;
    for (u32 i = 0; i < m->m_stRows.m_ulCount; ++i)
        ENV_fn_vRemoveDecalRow(m, s32(i));
    // Pending entries refer to rows by index, so they are dropped along with the rows.
    m->m_stPending.m_ulCount = 0;
}
