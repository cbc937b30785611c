/*
 * Keeps a shared, reference-counted cache of position and velocity for each sounding object,
 * filled through the callbacks of its object type. A type's registry finds the cache by client key
 * and object value, and a second registry refreshes the caches that were asked to be kept up to
 * date. Registries and caches know each other, and whichever goes first removes itself from the
 * other. Neither kind of registry owns a cache: its life depends on the references handed out by
 * SND_fn_pGetPositionCache.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_listeners.h"

#include "snd_spatial_memory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"

#include "trov/core/trov_cell.h"

namespace {

// Taken before main: every callback block of this program goes under it.
const s32 g_lClientKey = SND_fn_lNextClientKey();

// Both are created on first use and are null before that and after SND_fn_vFreeListenerRegistries.
SND_cl_TypeRegistryList* g_pTypeRegistries = nullptr;
SND_cl_CacheRegistry* g_pCacheRegistry = nullptr;

}  // namespace

// ---- pointer set ----

bool SND_cl_PointerSet::Insert(void* p)
{
    // The map's keys are pointers held in a 32-bit cell, so a pointer that does not fit is
    // refused. GetHead() is the map's end marker and here means that nothing was inserted.
    if (!p || !Trov::FitsCell(p))
        return false;
    return m_Map.Insert(Trov::PointerToCell(p), p) != m_Map.GetHead();
}

bool SND_cl_PointerSet::Erase(void* p)
{
    return p && Trov::FitsCell(p) && m_Map.Erase(Trov::PointerToCell(p));
}

bool SND_cl_PointerSet::Contains(void* p)
{
    return p && Trov::FitsCell(p) && m_Map.Find(Trov::PointerToCell(p)) != m_Map.GetHead();
}

// ---- registrable ----

SND_cl_Registrable::~SND_cl_Registrable()
{
    // Each registry forgets this one; none touches this set meanwhile.
    m_Registries.ForEach([this](void* p) { static_cast<SND_cl_Registry*>(p)->ForgetMember(this); });
    m_Registries.Clear();
}

void SND_cl_Registrable::Release()
{
    // Deletes at once, whatever the reference count; holders of a reference go through DropRef.
    SND_fn_vDeleteRecord(this);
}

void SND_cl_Registrable::DropRef()
{
    if (--m_lRefCount <= 0)
        Release();
}

// ---- position cache ----

void SND_cl_PositionCache::Invalidate()
{
    // Position and velocity have a bit each, so reading one leaves the other due.
    m_ulStale = SND_C_ulCachePositionStale | SND_C_ulCacheVelocityStale;
}

void SND_cl_PositionCache::MarkCurrent()
{
    m_ulStale = 0;
}

bool SND_cl_PositionCache::IsStale() const
{
    return m_ulStale != 0;
}

void SND_cl_PositionCache::Refresh()
{
    // Reads both values but leaves the stale bits alone; RefreshStale marks the cache current
    // afterwards. Without callbacks the last values stay.
    if (!m_pCallbacks)
        return;
    m_pCallbacks->m_pfnPosition(m_ulObject, &m_stPosition);
    m_pCallbacks->m_pfnVelocity(m_ulObject, &m_stVelocity);
}

void SND_cl_PositionCache::SetObject(u32 ulObject)
{
    // The same object keeps its values. A different one makes them stale, or the old object's
    // position would be returned for it.
    if (ulObject == m_ulObject)
        return;
    Invalidate();
    m_ulObject = ulObject;
}

void SND_cl_PositionCache::SetCallbacks(const _SND_tdstObjectTypeCallbacks* pCallbacks)
{
    // Marks the values stale even when the pointer is unchanged. With null, the getters go on
    // returning the last values read.
    Invalidate();
    m_pCallbacks = pCallbacks;
}

const _SND_tdstVectorFloat& SND_cl_PositionCache::GetPosition()
{
    // Reads on demand. Without callbacks the bit stays set, so the first read after callbacks
    // arrive fetches a fresh position.
    if ((m_ulStale & SND_C_ulCachePositionStale) && m_pCallbacks) {
        m_pCallbacks->m_pfnPosition(m_ulObject, &m_stPosition);
        m_ulStale &= ~SND_C_ulCachePositionStale;
    }
    return m_stPosition;
}

const _SND_tdstVectorFloat& SND_cl_PositionCache::GetVelocity()
{
    if ((m_ulStale & SND_C_ulCacheVelocityStale) && m_pCallbacks) {
        m_pCallbacks->m_pfnVelocity(m_ulObject, &m_stVelocity);
        m_ulStale &= ~SND_C_ulCacheVelocityStale;
    }
    return m_stVelocity;
}

// ---- type cache registry ----

struct SND_cl_TypeCacheRegistry::Client {
    // Owned by the registry and deleted with the client. The caches point into it, so it must not
    // be replaced while they hold that pointer.
    SND_cl_CallbackBlock* m_pBlock = nullptr;
    sndCMap m_mapCaches;  // object value -> SND_cl_PositionCache*
};

// The way back from a cache to its place in the maps. ForgetMember is reached from the base
// destructor, when the cache's own object value can no longer be read.
struct SND_cl_TypeCacheRegistry::Member {
    s32 m_lClientKey;
    u32 m_ulObject;
};

SND_cl_TypeCacheRegistry::Client* SND_cl_TypeCacheRegistry::FindClient(s32 lClientKey)
{
    sndCMapNode* pNode = m_mapClients.Find(static_cast<u32>(lClientKey));
    return pNode == m_mapClients.GetHead() ? nullptr : static_cast<Client*>(pNode->m_pValue);
}

void SND_cl_TypeCacheRegistry::ForgetMember(SND_cl_Registrable* pMember)
{
    if (!pMember || !Trov::FitsCell(pMember))
        return;
    // The key must equal the one AddCache made from the cache pointer, so the cache and its
    // SND_cl_Registrable base have to share one address.
    const u32 ulCell = Trov::PointerToCell(pMember);
    sndCMapNode* pNode = m_mapMembers.Find(ulCell);
    if (pNode == m_mapMembers.GetHead())
        return;
    auto* pEntry = static_cast<Member*>(pNode->m_pValue);
    // Done before the record is deleted, since the record supplies both the client key and the
    // object value.
    if (Client* pClient = FindClient(pEntry->m_lClientKey))
        pClient->m_mapCaches.Erase(pEntry->m_ulObject);
    SND_fn_vDeleteRecord(pEntry);
    m_mapMembers.Erase(ulCell);
}

SND_cl_TypeCacheRegistry::~SND_cl_TypeCacheRegistry()
{
    // The caches outlive their type's registry: they forget it and the
    // callbacks block that goes with it.
    for (sndCMapNode* pNode = m_mapMembers.GetFirst(); pNode != m_mapMembers.GetHead();
         pNode = sndCMap::Successor(pNode)) {
        auto* pCache = Trov::CellToPointer<SND_cl_PositionCache>(pNode->m_ulKey);
        pCache->RemoveRegistry(this);
        // Must come before the callback blocks are deleted below, or a cache still in use would
        // call through a freed block.
        pCache->SetCallbacks(nullptr);
        SND_fn_vDeleteRecord(static_cast<Member*>(pNode->m_pValue));
    }
    m_mapMembers.Clear();
    for (sndCMapNode* pNode = m_mapClients.GetFirst(); pNode != m_mapClients.GetHead();
         pNode = sndCMap::Successor(pNode)) {
        auto* pClient = static_cast<Client*>(pNode->m_pValue);
        SND_fn_vDeleteRecord(pClient->m_pBlock);
        SND_fn_vDeleteRecord(pClient);
    }
    m_mapClients.Clear();
}

bool SND_cl_TypeCacheRegistry::RegisterCallbacks(s32 lClientKey, const _SND_tdstObjectTypeCallbacks& stCallbacks)
{
    // The first registration under a key creates the client and its block. A later one keeps the
    // stored callbacks and hands them to the caches again, which makes their values stale.
    Client* pClient = FindClient(lClientKey);
    if (!pClient) {
        pClient = SND_fn_pNewRecord<Client>();
        if (!pClient)
            return false;
        if (m_mapClients.Insert(static_cast<u32>(lClientKey), pClient) == m_mapClients.GetHead()) {
            SND_fn_vDeleteRecord(pClient);
            return false;
        }
    }
    if (!pClient->m_pBlock) {
        pClient->m_pBlock = SND_fn_pNewRecord<SND_cl_CallbackBlock>(stCallbacks);
        // The client stays in the map without a block, so GetCallbacks answers null for it and a
        // later registration can try again.
        if (!pClient->m_pBlock)
            return false;
    }
    for (sndCMapNode* pNode = pClient->m_mapCaches.GetFirst(); pNode != pClient->m_mapCaches.GetHead();
         pNode = sndCMap::Successor(pNode))
        static_cast<SND_cl_PositionCache*>(pNode->m_pValue)->SetCallbacks(&pClient->m_pBlock->m_stCallbacks);
    return true;
}

const _SND_tdstObjectTypeCallbacks* SND_cl_TypeCacheRegistry::GetCallbacks(s32 lClientKey)
{
    Client* pClient = FindClient(lClientKey);
    // Points into the client's block and stays valid until the registry is destroyed.
    return pClient && pClient->m_pBlock ? &pClient->m_pBlock->m_stCallbacks : nullptr;
}

SND_cl_PositionCache* SND_cl_TypeCacheRegistry::FindCache(s32 lClientKey, u32 ulObject)
{
    Client* pClient = FindClient(lClientKey);
    if (!pClient)
        return nullptr;
    sndCMapNode* pNode = pClient->m_mapCaches.Find(ulObject);
    return pNode == pClient->m_mapCaches.GetHead() ? nullptr : static_cast<SND_cl_PositionCache*>(pNode->m_pValue);
}

bool SND_cl_TypeCacheRegistry::AddCache(s32 lClientKey, u32 ulObject, SND_cl_PositionCache* pCache)
{
    // The client must exist already, made by RegisterCallbacks. The registry takes no reference on
    // the cache; it relies on ForgetMember to learn of its end.
    Client* pClient = FindClient(lClientKey);
    if (!pClient || !pCache || !Trov::FitsCell(pCache))
        return false;
    auto* pEntry = SND_fn_pNewRecord<Member>(Member{lClientKey, ulObject});
    if (!pEntry)
        return false;
    const u32 ulCell = Trov::PointerToCell(pCache);
    if (m_mapMembers.Insert(ulCell, pEntry) == m_mapMembers.GetHead()) {
        SND_fn_vDeleteRecord(pEntry);
        return false;
    }
    // The cache is told of the registry only once both maps hold it. If either step fails, the map
    // entries and the record are taken back, so no half-made link remains.
    if (pClient->m_mapCaches.Insert(ulObject, pCache) == pClient->m_mapCaches.GetHead() ||
        !pCache->AddRegistry(this)) {
        pClient->m_mapCaches.Erase(ulObject);
        m_mapMembers.Erase(ulCell);
        SND_fn_vDeleteRecord(pEntry);
        return false;
    }
    return true;
}

// ---- cache registry ----

void SND_cl_CacheRegistry::ForgetMember(SND_cl_Registrable* pMember)
{
    m_Caches.Erase(pMember);
}

SND_cl_CacheRegistry::~SND_cl_CacheRegistry()
{
    m_Caches.ForEach([this](void* p) { static_cast<SND_cl_PositionCache*>(p)->RemoveRegistry(this); });
    m_Caches.Clear();
}

bool SND_cl_CacheRegistry::Add(SND_cl_PositionCache* pCache)
{
    // The link has to exist on both sides. If the cache cannot note this registry, it is taken out
    // again, as its destructor would not report here.
    if (!m_Caches.Insert(pCache))
        return false;
    if (pCache->AddRegistry(this))
        return true;
    m_Caches.Erase(pCache);
    return false;
}

void SND_cl_CacheRegistry::RefreshStale()
{
    m_Caches.ForEach([](void* p) {
        auto* pCache = static_cast<SND_cl_PositionCache*>(p);
        // One stale value is enough to read both again: a cache whose position was just fetched
        // but whose velocity is still due gets both callbacks called.
        if (pCache->IsStale()) {
            pCache->Refresh();
            pCache->MarkCurrent();
        }
    });
}

void SND_cl_CacheRegistry::InvalidateAll()
{
    m_Caches.ForEach([](void* p) { static_cast<SND_cl_PositionCache*>(p)->Invalidate(); });
}

// ---- type registry list ----

SND_cl_TypeRegistryList::~SND_cl_TypeRegistryList()
{
    // The list owns its registries, and each one unlinks its caches as it is deleted.
    m_Registries.ForEach([](void* p) { SND_fn_vDeleteRecord(static_cast<SND_cl_TypeCacheRegistry*>(p)); });
    m_Registries.Clear();
}

SND_cl_TypeCacheRegistry* SND_cl_TypeRegistryList::NewRegistry()
{
    auto* pRegistry = SND_fn_pNewRecord<SND_cl_TypeCacheRegistry>();
    // A registry that the set cannot hold would never be freed by the list, so it is deleted here.
    if (pRegistry && !m_Registries.Insert(pRegistry)) {
        SND_fn_vDeleteRecord(pRegistry);
        return nullptr;
    }
    return pRegistry;
}

void SND_cl_TypeRegistryList::DeleteRegistry(SND_cl_TypeCacheRegistry* pRegistry)
{
    // Only a registry found in the set is deleted, so null or an unknown pointer does nothing.
    if (m_Registries.Erase(pRegistry))
        SND_fn_vDeleteRecord(pRegistry);
}

// ---- globals ----

s32 SND_fn_lGetClientKey()
{
    return g_lClientKey;
}

SND_cl_TypeRegistryList* SND_fn_pGetTypeRegistryList()
{
    // If the allocation fails, null is returned and the next call tries again.
    if (!g_pTypeRegistries)
        g_pTypeRegistries = SND_fn_pNewRecord<SND_cl_TypeRegistryList>();
    return g_pTypeRegistries;
}

SND_cl_CacheRegistry* SND_fn_pGetCacheRegistry()
{
    if (!g_pCacheRegistry)
        g_pCacheRegistry = SND_fn_pNewRecord<SND_cl_CacheRegistry>();
    return g_pCacheRegistry;
}

SND_cl_TypeCacheRegistry* SND_fn_pRegisterObjectTypeCallbacks(const _SND_tdstObjectTypeCallbacks& stCallbacks)
{
    SND_cl_TypeRegistryList* pList = SND_fn_pGetTypeRegistryList();
    SND_cl_TypeCacheRegistry* pRegistry = pList ? pList->NewRegistry() : nullptr;
    // A registry without callbacks is of no use to a type, so it is withdrawn through the list
    // that owns it. A returned registry remains the list's.
    if (pRegistry && !pRegistry->RegisterCallbacks(g_lClientKey, stCallbacks)) {
        pList->DeleteRegistry(pRegistry);
        return nullptr;
    }
    return pRegistry;
}

SND_cl_PositionCache* SND_fn_pGetPositionCache(SND_tdhObjectType hType, u32 ulObject, bool bAlive)
{
    // The caller receives one reference and must give it back with SND_fn_vReleasePositionCache.
    // Null comes back for an unknown type, a type without a registry, or a failed allocation.
    if (!SND_fn_bObjectTypeExists(hType))
        return nullptr;
    SND_cl_TypeCacheRegistry* pRegistry = SND_fn_pGetObjectType(hType)->m_pRegistry;
    if (!pRegistry)
        return nullptr;
    SND_cl_PositionCache* pCache = pRegistry->FindCache(g_lClientKey, ulObject);
    // All users of the same object share one cache, so its callbacks are asked once for them all
    // while the values are current.
    if (pCache) {
        pCache->AddRef();
    } else {
        pCache = SND_fn_pNewRecord<SND_cl_PositionCache>();
        if (!pCache)
            return nullptr;
        pCache->AddRef();
        pCache->SetObject(ulObject);
        pCache->SetCallbacks(pRegistry->GetCallbacks(g_lClientKey));
        if (!pRegistry->AddCache(g_lClientKey, ulObject, pCache)) {
            // Nobody else has seen this cache yet, so it is deleted directly instead of being
            // counted down.
            pCache->Release();
            return nullptr;
        }
    }
    // A failure to join is ignored: the getters fetch stale values themselves, so the cache works
    // without the regular refresh. A later request with bAlive false does not take it out again.
    if (bAlive)
        if (SND_cl_CacheRegistry* pAlive = SND_fn_pGetCacheRegistry())
            pAlive->Add(pCache);
    return pCache;
}

void SND_fn_vReleasePositionCache(SND_cl_PositionCache* pCache)
{
    // The last reference deletes the cache, and its destructor removes it from the registries it
    // belongs to.
    if (pCache)
        pCache->DropRef();
}

void SND_fn_vFreeListenerRegistries()
{
    // Caches still referenced live on. They forget both registries and lose their callbacks, so
    // they keep returning the last values read.
    SND_fn_vDeleteRecord(g_pCacheRegistry);
    g_pCacheRegistry = nullptr;
    SND_fn_vDeleteRecord(g_pTypeRegistries);
    g_pTypeRegistries = nullptr;
}
