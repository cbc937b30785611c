// The texture-id table, the texture manager with its id lists and load queue,
// the default texture and the texture resources' load callback.
#include "engine/graphicdxkit/tex_texture_manager.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/tex_bundle_slots.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// The module's own reference, taken in TEX_fn_vCreateDefaultTexture and given up in
// TEX_fn_vReleaseDefaultTexture; null outside that span.
TEX_st_Texture* g_pstDefaultTexture = nullptr;
TEX_st_TextureIdTable* g_pstIds = nullptr;
TEX_st_TextureManager* g_pstManager = nullptr;

// Tests the range and that the table exists, not whether the id is allocated. The no-id value
// fails the range test, so callers need no check of their own for it.
bool ValidId(u16 uwId)
{
    return g_pstIds && uwId < TEX_C_ulMaxTextureIds;
}

void SetBit(u64* paull, u16 uwId, bool bSet)
{
    // The upper part of the id picks the 64-bit word, the low six bits the bit: id 70 is bit 6 of
    // word 1.
    const u64 ullBit = 1ull << (uwId & 63);
    if (bSet)
        paull[uwId >> 6] |= ullBit;
    else
        paull[uwId >> 6] &= ~ullBit;
}

bool TestBit(const u64* paull, u16 uwId)
{
    return (paull[uwId >> 6] >> (uwId & 63)) & 1;
}

// Null for a list number out of range, as an entry in no list has, and while no manager exists.
TEX_st_TextureIdList* ListOf(u8 ucNumber)
{
    return g_pstManager && ucNumber < TEX_C_ulIdListCount ? &g_pstManager->m_astLists[ucNumber] : nullptr;
}

void LoadedCallback(u32 ulId, u32, u32, u32)
{
    TEX_fn_vMarkIdLoaded(static_cast<u16>(ulId));
}

}  // namespace

// ---- the singletons ----

TEX_st_TextureIdTable* TEX_fn_pstCreateTextureIdTable()
{
    if (g_pstIds)
        return g_pstIds;
    auto* pst = static_cast<TEX_st_TextureIdTable*>(ENG_fn_pAlignedAlloc16(sizeof(TEX_st_TextureIdTable)));
    if (!pst)
        return nullptr;
    std::memset(static_cast<void*>(pst), 0, sizeof *pst);
    // Zero is a usable id, so the links and list numbers need explicit end values; zeroed ones
    // would point at entry 0 and list 0.
    for (TEX_st_TextureIdEntry& st : pst->m_astEntries) {
        st.m_ulKey = BIG_C_ulNoKey;
        st.m_uwPrevious = st.m_uwNext = TEX_C_uwNoTextureId;
        st.m_ucPriority = TEX_C_ucDefaultIdPriority;
        st.m_ucList = TEX_C_ucNoList;
    }
    g_pstIds = pst;
    return pst;
}

void TEX_fn_vFreeTextureIdTable(TEX_st_TextureIdTable* pstTable)
{
    if (!pstTable)
        return;
    for (TEX_st_TextureIdEntry& st : pstTable->m_astEntries) {
        TEX_fn_vReleaseTexture(st.m_pstTexture);
        st.m_pstTexture = nullptr;
        // Holders that outlive the table must not reach into it.
        for (TEX_st_TextureHolder* p = st.m_pstFirstHolder; p; p = p->m_pstNext)
            p->m_uwId = TEX_C_uwNoTextureId;
    }
    if (g_pstIds == pstTable)
        g_pstIds = nullptr;
    ENG_fn_vAlignedFree16(pstTable);
}

TEX_st_TextureManager* TEX_fn_pstCreateTextureManager()
{
    if (g_pstManager)
        return g_pstManager;
    auto* pst = static_cast<TEX_st_TextureManager*>(ENG_fn_pAlignedAlloc16(sizeof(TEX_st_TextureManager)));
    if (!pst)
        return nullptr;
    std::memset(static_cast<void*>(pst), 0, sizeof *pst);
    pst->m_ulAgeLimit = 4;
    pst->m_aulScriptValues[1] = 16;
    // Streaming starts off through the zeroing above, so this setting takes effect in
    // TEX_fn_vBindMaterialTexture once streaming is switched on.
    pst->m_bUseIds = 1;
    // Each list knows its number, the value entries store in m_ucList to say where they are.
    for (u8 i = 0; i < TEX_C_ulIdListCount; ++i)
        pst->m_astLists[i] = {TEX_C_uwNoTextureId, TEX_C_uwNoTextureId, 0, i};
    g_pstManager = pst;
    return pst;
}

void TEX_fn_vFreeTextureManager(TEX_st_TextureManager* pstManager)
{
    if (!pstManager)
        return;
    // Emptying the lists frees ids in the shared table, so it is done just for the manager in use.
    if (g_pstManager == pstManager) {
        for (TEX_st_TextureIdList& stList : pstManager->m_astLists)
            TEX_fn_vEmptyIdList(&stList);
        g_pstManager = nullptr;
    }
    ENG_fn_vAlignedFree16(pstManager);
}

TEX_st_TextureIdTable* TEX_fn_pstGetTextureIdTable()
{
    return g_pstIds;
}

TEX_st_TextureManager* TEX_fn_pstGetTextureManager()
{
    return g_pstManager;
}

// ---- ids ----

u16 TEX_fn_uwAllocTextureId()
{
    if (!g_pstIds)
        return TEX_C_uwNoTextureId;
    for (u32 ulWord = 0; ulWord < TEX_C_ulMaxTextureIds / 64; ++ulWord) {
        const u64 ullWord = g_pstIds->m_aullAllocated[ulWord];
        // Skips 64 used ids at once, and keeps zero out of the bit scan below, whose result is
        // undefined for it.
        if (ullWord == ~0ull)
            continue;
        // Takes the lowest clear bit. If word 1 has just its lowest three bits set, that is bit 3,
        // giving id 1 * 64 + 3 = 67.
        const u16 uwId = static_cast<u16>(ulWord * 64 + __builtin_ctzll(~ullWord));
        SetBit(g_pstIds->m_aullAllocated, uwId, true);
        if (++g_pstIds->m_ulIdsInUse > g_pstIds->m_ulMostIdsInUse)
            g_pstIds->m_ulMostIdsInUse = g_pstIds->m_ulIdsInUse;
        TEX_st_TextureIdEntry& st = g_pstIds->m_astEntries[uwId];
        // The entry is reset in full because freeing an id leaves its old key and stamp behind.
        st = {nullptr, nullptr, BIG_C_ulNoKey, TEX_C_uwNoTextureId, TEX_C_uwNoTextureId, 0, 0,
              TEX_C_ucDefaultIdPriority, TEX_C_ucNoList};
        return uwId;
    }
    // The table is fixed: a holder that finds no id shows its base texture.
    Trov::LogF(Trov::LogError, "TEX: all %u texture ids are in use\n", TEX_C_ulMaxTextureIds);
    return TEX_C_uwNoTextureId;
}

void TEX_fn_vFreeTextureId(u16 uwId)
{
    // The allocated bit turns a second free into nothing. The caller must take the id out of its
    // list first, since that is not done here.
    if (!ValidId(uwId) || !TestBit(g_pstIds->m_aullAllocated, uwId))
        return;
    TEX_st_TextureIdEntry& st = g_pstIds->m_astEntries[uwId];
    TEX_fn_vReleaseTexture(st.m_pstTexture);
    st.m_pstTexture = nullptr;
    SetBit(g_pstIds->m_aullAllocated, uwId, false);
    // Cleared so that whoever gets the id next does not see it as loaded.
    SetBit(g_pstIds->m_aullLoaded, uwId, false);
    --g_pstIds->m_ulIdsInUse;
}

u16 TEX_fn_uwFindTextureId(BIG_Key ulKey)
{
    if (!g_pstIds || !g_pstManager)
        return TEX_C_uwNoTextureId;
    // Walks the lists one after another, so an id in no list is not found even if its entry holds
    // the key.
    for (const TEX_st_TextureIdList& stList : g_pstManager->m_astLists)
        for (u16 uw = stList.m_uwHead; uw < TEX_C_ulMaxTextureIds; uw = g_pstIds->m_astEntries[uw].m_uwNext)
            if (g_pstIds->m_astEntries[uw].m_ulKey == ulKey)
                return uw;
    return TEX_C_uwNoTextureId;
}

// Each successful call counts one use, which is given back through TEX_fn_bUnbindTextureId.
u16 TEX_fn_uwGetTextureId(BIG_Key ulKey)
{
    u16 uwId = TEX_fn_uwFindTextureId(ulKey);
    if (uwId != TEX_C_uwNoTextureId) {
        ++g_pstIds->m_astEntries[uwId].m_uwUseCount;
        return uwId;
    }
    if (!g_pstManager || (uwId = TEX_fn_uwAllocTextureId()) == TEX_C_uwNoTextureId)
        return TEX_C_uwNoTextureId;
    TEX_st_TextureIdEntry& st = g_pstIds->m_astEntries[uwId];
    st.m_ulKey = ulKey;
    st.m_ulStamp = g_pstManager->m_ulStamp;
    // New ids enter list 0, outside the lists that m_ulIdsWithTexture counts.
    TEX_fn_pstPushIdFront(&g_pstManager->m_astLists[0], uwId);
    st.m_uwUseCount = 1;
    return uwId;
}

TEX_st_TextureIdEntry* TEX_fn_pstGetTextureIdEntry(u16 uwId)
{
    return ValidId(uwId) ? &g_pstIds->m_astEntries[uwId] : nullptr;
}

bool TEX_fn_bIsIdAllocated(u16 uwId)
{
    return ValidId(uwId) && TestBit(g_pstIds->m_aullAllocated, uwId);
}

bool TEX_fn_bIsIdLoaded(u16 uwId)
{
    return ValidId(uwId) && TestBit(g_pstIds->m_aullLoaded, uwId);
}

void TEX_fn_vLinkHolder(TEX_st_TextureIdEntry* pstEntry, TEX_st_TextureHolder* pstHolder, u16 uwDelta)
{
    if (!pstEntry || !pstHolder || !g_pstIds)
        return;
    // A holder already in the chain is left alone: linking it again would loop the chain and count
    // it twice.
    for (const TEX_st_TextureHolder* p = pstEntry->m_pstFirstHolder; p; p = p->m_pstNext)
        if (p == pstHolder)
            return;
    pstHolder->m_pstNext = pstEntry->m_pstFirstHolder;
    pstEntry->m_pstFirstHolder = pstHolder;
    // The id is the entry's position in the table, so the entry must come from the table in use.
    pstHolder->m_uwId = static_cast<u16>(pstEntry - g_pstIds->m_astEntries);
    pstEntry->m_uwUseCount = static_cast<u16>(pstEntry->m_uwUseCount + uwDelta);
}

void TEX_fn_vBindHolderToKey(TEX_st_TextureHolder* pstHolder, BIG_Key ulKey)
{
    if (!pstHolder || ulKey == BIG_C_ulNoKey || BIG_fn_lKeyToIndex(ulKey) < 0)
        return;
    const u16 uwId = TEX_fn_uwGetTextureId(ulKey);
    if (uwId == TEX_C_uwNoTextureId)
        return;
    // The use just counted is the holder's own: linking adds none.
    TEX_fn_vLinkHolder(&g_pstIds->m_astEntries[uwId], pstHolder, 0);
}

bool TEX_fn_bUnbindTextureId(TEX_st_TextureHolder* pstHolder, TEX_st_TextureIdEntry* pstEntry)
{
    if (!pstHolder || !pstEntry || !g_pstIds)
        return false;
    // pp addresses the link to change, whether the head or a holder's m_pstNext, so removing the
    // first holder needs no special case.
    TEX_st_TextureHolder** pp = &pstEntry->m_pstFirstHolder;
    while (*pp && *pp != pstHolder)
        pp = &(*pp)->m_pstNext;
    if (!*pp)
        return false;
    *pp = pstHolder->m_pstNext;
    pstHolder->m_pstNext = nullptr;
    pstHolder->m_uwId = TEX_C_uwNoTextureId;
    // At the last use the id leaves its list first: TEX_fn_vRemoveFromList looks at the entry's
    // texture to correct the count, and TEX_fn_vFreeTextureId clears that texture.
    if (pstEntry->m_uwUseCount > 0 && --pstEntry->m_uwUseCount == 0) {
        const u16 uwId = static_cast<u16>(pstEntry - g_pstIds->m_astEntries);
        TEX_fn_vRemoveFromList(uwId);
        TEX_fn_vFreeTextureId(uwId);
    }
    return true;
}

// ---- the manager's lists ----

void TEX_fn_vUnlinkId(u16 uwId, TEX_st_TextureIdList* pstList)
{
    if (!ValidId(uwId) || !pstList)
        return;
    TEX_st_TextureIdEntry& st = g_pstIds->m_astEntries[uwId];
    // An entry of another list is left alone, since changing this list's ends and count for it
    // would break both lists.
    if (st.m_ucList != pstList->m_ucNumber)
        return;
    // A missing neighbour means an end of the list. For a sole id both ends become
    // TEX_C_uwNoTextureId.
    if (st.m_uwPrevious < TEX_C_ulMaxTextureIds)
        g_pstIds->m_astEntries[st.m_uwPrevious].m_uwNext = st.m_uwNext;
    else
        pstList->m_uwHead = st.m_uwNext;
    if (st.m_uwNext < TEX_C_ulMaxTextureIds)
        g_pstIds->m_astEntries[st.m_uwNext].m_uwPrevious = st.m_uwPrevious;
    else
        pstList->m_uwTail = st.m_uwPrevious;
    st.m_uwPrevious = st.m_uwNext = TEX_C_uwNoTextureId;
    st.m_ucList = TEX_C_ucNoList;
    --pstList->m_ulCount;
}

TEX_st_TextureIdList* TEX_fn_pstPushIdFront(TEX_st_TextureIdList* pstList, u16 uwId)
{
    if (!ValidId(uwId) || !pstList)
        return pstList;
    TEX_st_TextureIdEntry& st = g_pstIds->m_astEntries[uwId];
    // This catches the same list only. An id in another list must be unlinked first, or its old
    // neighbours would keep pointing at it.
    if (st.m_ucList == pstList->m_ucNumber)
        return pstList;
    st.m_ucList = pstList->m_ucNumber;
    st.m_uwPrevious = TEX_C_uwNoTextureId;
    st.m_uwNext = pstList->m_uwHead;
    if (pstList->m_uwHead < TEX_C_ulMaxTextureIds)
        g_pstIds->m_astEntries[pstList->m_uwHead].m_uwPrevious = uwId;
    else
        pstList->m_uwTail = uwId;
    pstList->m_uwHead = uwId;
    ++pstList->m_ulCount;
    return pstList;
}

// Used for ids that aged out, which thus go behind those pushed at the front.
TEX_st_TextureIdList* TEX_fn_pstPushIdBack(TEX_st_TextureIdList* pstList, u16 uwId)
{
    if (!ValidId(uwId) || !pstList)
        return pstList;
    TEX_st_TextureIdEntry& st = g_pstIds->m_astEntries[uwId];
    if (st.m_ucList == pstList->m_ucNumber)
        return pstList;
    st.m_ucList = pstList->m_ucNumber;
    st.m_uwNext = TEX_C_uwNoTextureId;
    st.m_uwPrevious = pstList->m_uwTail;
    if (pstList->m_uwTail < TEX_C_ulMaxTextureIds)
        g_pstIds->m_astEntries[pstList->m_uwTail].m_uwNext = uwId;
    else
        pstList->m_uwHead = uwId;
    pstList->m_uwTail = uwId;
    ++pstList->m_ulCount;
    return pstList;
}

void TEX_fn_vRemoveFromList(u16 uwId)
{
    if (!ValidId(uwId))
        return;
    TEX_st_TextureIdEntry& st = g_pstIds->m_astEntries[uwId];
    // Copied before unlinking, which resets m_ucList, because the count below depends on the
    // former list.
    const u8 ucList = st.m_ucList;
    TEX_st_TextureIdList* pstList = ListOf(ucList);
    if (!pstList)
        return;
    TEX_fn_vUnlinkId(uwId, pstList);
    if (ucList >= 1 && st.m_pstTexture && g_pstManager->m_ulIdsWithTexture > 0)
        --g_pstManager->m_ulIdsWithTexture;
}

void TEX_fn_vEmptyIdList(TEX_st_TextureIdList* pstList)
{
    if (!pstList)
        return;
    // Unlinking moves the head on, which is what ends the loop. Without an id table the loop is
    // skipped and the ends are just reset below.
    while (g_pstIds && pstList->m_uwHead < TEX_C_ulMaxTextureIds) {
        const u16 uwId = pstList->m_uwHead;
        TEX_st_TextureIdEntry& st = g_pstIds->m_astEntries[uwId];
        TEX_fn_vUnlinkId(uwId, pstList);
        // Its holders fall back to their base textures.
        for (TEX_st_TextureHolder* p = st.m_pstFirstHolder; p;) {
            TEX_st_TextureHolder* pNext = p->m_pstNext;
            p->m_uwId = TEX_C_uwNoTextureId;
            p->m_pstNext = nullptr;
            p = pNext;
        }
        st.m_pstFirstHolder = nullptr;
        st.m_uwUseCount = 0;
        TEX_fn_vFreeTextureId(uwId);
    }
    const u8 ucNumber = pstList->m_ucNumber;
    *pstList = {TEX_C_uwNoTextureId, TEX_C_uwNoTextureId, 0, ucNumber};
}

void TEX_fn_vAgeTextureIds()
{
    if (!g_pstIds || !g_pstManager)
        return;
    TEX_st_TextureIdList& stBatch = g_pstManager->m_astLists[TEX_C_ucBatchList];
    // With a stamp of 10 and an age limit of 4 the limit is 6: an id stamped 5 moves to list 0,
    // one stamped 6 stays.
    const u32 ulLimit = g_pstManager->m_ulStamp - g_pstManager->m_ulAgeLimit;
    for (u16 uw = stBatch.m_uwTail; uw < TEX_C_ulMaxTextureIds;) {
        TEX_st_TextureIdEntry& st = g_pstIds->m_astEntries[uw];
        // Read before the id moves, since pushing it into list 0 overwrites its links.
        const u16 uwPrevious = st.m_uwPrevious;
        // The signed difference copes with the stamp wrapping: with a limit of 0xFFFFFFFE, an id
        // stamped 1 gives 3 and stays.
        if (static_cast<s32>(st.m_ulStamp - ulLimit) < 0) {
            TEX_fn_vUnlinkId(uw, &stBatch);
            TEX_fn_pstPushIdBack(&g_pstManager->m_astLists[0], uw);
            if (g_pstManager->m_ulIdsWithTexture > 0)
                --g_pstManager->m_ulIdsWithTexture;
        }
        uw = uwPrevious;
    }
}

// ---- loading of ids ----

bool TEX_fn_bQueueIdLoad(u16 uwId)
{
    if (!ValidId(uwId))
        return false;
    // A full queue drops the id for good; the caller learns of it from the false result.
    if (g_pstIds->m_ulLoadQueueCount >= TEX_C_ulMaxLoadRequests) {
        Trov::LogF(Trov::LogError, "TEX: the texture load queue is full, id %u dropped\n", uwId);
        return false;
    }
    g_pstIds->m_auwLoadQueue[g_pstIds->m_ulLoadQueueCount++] = uwId;
    return true;
}

void TEX_fn_vRequestIdLoad(TEX_st_TextureIdEntry* pstEntry, u16 uwId)
{
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    if (!pstEntry || !ValidId(uwId) || !poLoader)
        return;
    // The id counts as not loaded from here until LoadedCallback sets the bit again.
    SetBit(g_pstIds->m_aullLoaded, uwId, false);
    const s32 lIndex = BIG_fn_lKeyToIndex(pstEntry->m_ulKey);
    if (lIndex < 0)
        return;
    // The id takes the loader's reference of the texture that arrives.
    TEX_st_Texture* pstPrevious = pstEntry->m_pstTexture;
    pstEntry->m_pstTexture = nullptr;
    // The notification is set before the request it belongs to, and withdrawn if the request
    // fails, so that a later request does not carry this id.
    LOA_fn_vSetRequestNotify(&LoadedCallback, 1, uwId, 0, 0, 0);
    if (!poLoader->bLoadIndex(lIndex, 1, nullptr, reinterpret_cast<void**>(&pstEntry->m_pstTexture)))
        LOA_fn_vSetRequestNotify(nullptr, 0, 0, 0, 0, 0);
    // The former texture is held through the request, so it is not freed too early if the loader
    // returns the same one.
    TEX_fn_vReleaseTexture(pstPrevious);
}

void TEX_fn_vMarkIdLoaded(u16 uwId)
{
    if (ValidId(uwId))
        SetBit(g_pstIds->m_aullLoaded, uwId, true);
}

void TEX_fn_vServiceLoadQueue()
{
    if (!g_pstIds)
        return;
    const u32 ulCount = g_pstIds->m_ulLoadQueueCount;
    g_pstIds->m_ulLoadQueueCount = 0;
    for (u32 i = 0; i < ulCount; ++i) {
        const u16 uwId = g_pstIds->m_auwLoadQueue[i];
        TEX_fn_vRequestIdLoad(TEX_fn_pstGetTextureIdEntry(uwId), uwId);
    }
}

void TEX_fn_vRetireIdTextures(TEX_st_TextureIdEntry* pstEntry)
{
    if (!pstEntry)
        return;
    TEX_st_RetiredTextures* pstRetired = g_pstManager ? g_pstManager->m_pstRetired : nullptr;
    const u32 ulStamp = g_pstManager ? g_pstManager->m_ulStamp : 0;
    for (TEX_st_TextureHolder* p = pstEntry->m_pstFirstHolder; p; p = p->m_pstNext) {
        TEX_st_Texture* pstTexture = p->m_pstStreamed;
        if (!pstTexture)
            continue;
        p->m_ulRetiredSize = pstTexture->m_ulMemorySize;
        p->m_pstStreamed = nullptr;
        // The holder's reference moves to the retired entry, so the texture's count does not
        // change. The stamp tells when it was retired.
        if (pstRetired && pstRetired->m_pstEntries && pstRetired->m_ulCount < pstRetired->m_ulCapacity)
            pstRetired->m_pstEntries[pstRetired->m_ulCount++] = {pstTexture, ulStamp};
        else
            // Nobody to hand it to: the holder's reference goes now.
            TEX_fn_vReleaseTexture(pstTexture);
    }
}

void TEX_fn_vReduceIdTextures(TEX_st_TextureIdEntry* pstEntry)
{
    if (!pstEntry || !pstEntry->m_pstTexture)
        return;
    TEX_st_Texture* pstCopy = TEX_fn_pstCreateReducedCopy(pstEntry->m_pstTexture);
    // Without a copy the holders keep what they show rather than show nothing.
    if (!pstCopy)
        return;
    // Held while the chain takes it, so a chain without holders frees it. A
    // holder the copy's full count refuses keeps what it shows.
    pstCopy->m_uwRefCount = 1;
    u32 ulRefused = 0;
    for (TEX_st_TextureHolder* p = pstEntry->m_pstFirstHolder; p; p = p->m_pstNext) {
        if (!TEX_fn_bAddTextureReference(pstCopy)) {
            ++ulRefused;
            continue;
        }
        // The holder gives up both its textures for the copy. Its reference to the copy was taken
        // first, so a refused holder loses nothing.
        TEX_fn_vReleaseTexture(p->m_pstStreamed);
        TEX_fn_vReleaseTexture(p->m_pstBase);
        p->m_pstStreamed = pstCopy;
        p->m_pstBase = nullptr;
    }
    if (ulRefused) {
        const bool bListed = g_pstIds && pstEntry >= g_pstIds->m_astEntries &&
                             pstEntry < g_pstIds->m_astEntries + TEX_C_ulMaxTextureIds;
        Trov::LogF(Trov::LogWarning,
                   "TEX: id %u: %u holder(s) keep the texture they showed: the reduced copy's count is full\n",
                   bListed ? u32(pstEntry - g_pstIds->m_astEntries) : u32(TEX_C_uwNoTextureId), ulRefused);
    }
    // With two holders the count went from 1 to 3 and now drops to 2; with none it drops from 1 to
    // 0.
    TEX_fn_vReleaseTexture(pstCopy);
    // The entry's own reference goes with its pointer, and with it the count of
    // ids holding a texture.
    TEX_fn_vSetIdTexture(pstEntry, nullptr);
}

void TEX_fn_vSetIdTexture(TEX_st_TextureIdEntry* pstEntry, TEX_st_Texture* pstTexture)
{
    if (!pstEntry)
        return;
    // A texture whose count is full is not taken: the entry keeps its own.
    if (pstTexture && !TEX_fn_bAddTextureReference(pstTexture))
        return;
    TEX_st_Texture* pstPrevious = pstEntry->m_pstTexture;
    pstEntry->m_pstTexture = pstTexture;
    // Ids of lists 1 to 4 are counted while they hold a texture.
    if (g_pstManager && pstEntry->m_ucList >= 1 && pstEntry->m_ucList < TEX_C_ulIdListCount) {
        // Swapping one texture for another leaves the count alone; a change between null and a
        // texture moves it.
        if (pstTexture && !pstPrevious)
            ++g_pstManager->m_ulIdsWithTexture;
        else if (!pstTexture && pstPrevious && g_pstManager->m_ulIdsWithTexture > 0)
            --g_pstManager->m_ulIdsWithTexture;
    }
    // Released last, once the new reference is held, so setting the same texture again does not
    // free it.
    TEX_fn_vReleaseTexture(pstPrevious);
}

void TEX_fn_vMoveIdToList(u16 uwId, u8 ucList)
{
    TEX_st_TextureIdList* pstList = ListOf(ucList);
    // An id already in the wanted list keeps its place and its stamp.
    if (!ValidId(uwId) || !pstList || g_pstIds->m_astEntries[uwId].m_ucList == ucList)
        return;
    TEX_st_TextureIdEntry& st = g_pstIds->m_astEntries[uwId];
    // Removal takes an id with a texture out of the count if its old list is counted, and the last
    // step adds it for the new one: from list 2 to 3 the count ends unchanged, from list 0 to 2 it
    // grows by 1.
    TEX_fn_vRemoveFromList(uwId);
    TEX_fn_pstPushIdFront(pstList, uwId);
    st.m_ulStamp = g_pstManager->m_ulStamp;
    if (ucList >= 1 && st.m_pstTexture)
        ++g_pstManager->m_ulIdsWithTexture;
}

// ---- the default texture and texture resources ----

namespace {

// Looks the texture up at the time of the call and adds no reference.
void* DefaultTextureObject()
{
    return TEX_fn_pstGetDefaultTexture();
}

}  // namespace

void* TEX_fn_pstLoadTexture(s32 lIndex, void*, u32, u32)
{
    // A key whose data is not available shows the default texture.
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return TEX_fn_pstGetDefaultTexture();
    const char* szWhy = nullptr;
    TEX_st_Texture* pstTexture = TEX_fn_pstReadTexture(lIndex, &szWhy);
    // Missing data gives the default texture above, while data that is there but cannot be read is
    // reported and gives null.
    if (!pstTexture)
        LOA_fn_vReportRefusedEntry(lIndex, BIG_fn_poGetKeyManager()->uwGetIndexType(lIndex),
                                   szWhy ? szWhy : "it cannot be read");
    return pstTexture;
}

void TEX_fn_vCreateDefaultTexture()
{
    if (g_pstDefaultTexture)
        return;
    g_pstDefaultTexture = TEX_fn_pstCreateFilledTexture(2, 2, TEX_C_ucFormatR5G6B5, 0);
    if (!g_pstDefaultTexture)
        return;
    g_pstDefaultTexture->m_uwRefCount = 1;
    // Magenta and blue checks: plainly not a texture anybody meant.
    auto* pTexture = static_cast<IDirect3DTexture9*>(g_pstDefaultTexture->m_pTexture);
    D3DLOCKED_RECT stRect;
    // If the lock fails the default texture stays in use, with its texels left as created.
    if (pTexture && SUCCEEDED(pTexture->LockRect(0, &stRect, nullptr, 0))) {
        // In 5-6-5 bits, 0xF81F has red 31, green 0 and blue 31, while 0x001F has blue 31 alone.
        constexpr u16 kTexels[2][2] = {{0xF81F, 0x001F}, {0x001F, 0xF81F}};
        for (u32 y = 0; y < 2; ++y) {
            u8* pRow = static_cast<u8*>(stRect.pBits) + y * stRect.Pitch;
            for (u32 x = 0; x < 2; ++x) {
                pRow[2 * x] = static_cast<u8>(kTexels[y][x]);
                pRow[2 * x + 1] = static_cast<u8>(kTexels[y][x] >> 8);
            }
        }
        pTexture->UnlockRect(0);
    }
    // Texture entries without data show it too: the loader asks for it
    // before it would refuse them.
    LOA_fn_vSetEmptyEntryObject(TEX_C_uwTypeTexture, &DefaultTextureObject);
    LOA_fn_vSetEmptyEntryObject(TEX_C_uwTypeCubeTexture, &DefaultTextureObject);
}

// The pointer is lent: whoever keeps it must add a reference, as the texture list does.
TEX_st_Texture* TEX_fn_pstGetDefaultTexture()
{
    return g_pstDefaultTexture;
}

void TEX_fn_vReleaseDefaultTexture()
{
    // The loader's hooks go first, so that it does not ask for the texture while it is being
    // released.
    LOA_fn_vSetEmptyEntryObject(TEX_C_uwTypeTexture, nullptr);
    LOA_fn_vSetEmptyEntryObject(TEX_C_uwTypeCubeTexture, nullptr);
    TEX_st_Texture* pst = g_pstDefaultTexture;
    g_pstDefaultTexture = nullptr;
    TEX_fn_vReleaseTexture(pst);
}
