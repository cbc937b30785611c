#pragma once
// The classes through which the sound engine reaches the game's callbacks:
// a position cache per (object, object type) that reads the game once per
// frame however many instances use it, and the registries that find and
// forget these caches. Every object is made through the memory hooks and
// released through its own release; everything runs under the sound lock.
//
// Virtual functions are declared in their slot order.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"


class SND_cl_Registrable;

// A set of objects made through the memory hooks, keyed by their address.
class SND_cl_PointerSet {
public:
    // False when the address cannot be a key or memory runs out.
    bool Insert(void* p);
    bool Erase(void* p);
    bool Contains(void* p);
    u32 GetCount() const { return m_Map.GetCount(); }
    void Clear() { m_Map.Clear(); }
    // Each member in address order; fn must leave this set as it is.
    template <class Fn>
    void ForEach(Fn&& fn)
    {
        for (sndCMapNode* pNode = m_Map.GetFirst(); pNode != m_Map.GetHead(); pNode = sndCMap::Successor(pNode))
            fn(pNode->m_pValue);
    }

private:
    sndCMap m_Map;
};

// What lists registrables: slot 0 forgets one, slot 1 destroys.
class SND_cl_Registry {
public:
    virtual void ForgetMember(SND_cl_Registrable* pMember) = 0;
    virtual ~SND_cl_Registry() = default;
};

class SND_cl_Registrable {
public:
    SND_cl_Registrable() = default;
    SND_cl_Registrable(const SND_cl_Registrable&) = delete;
    SND_cl_Registrable& operator=(const SND_cl_Registrable&) = delete;
    // Slot 0: every listing registry forgets it.
    virtual ~SND_cl_Registrable();
    // Slot 1: destroys and frees.
    virtual void Release();

    bool AddRegistry(SND_cl_Registry* pRegistry) { return m_Registries.Insert(pRegistry); }
    void RemoveRegistry(SND_cl_Registry* pRegistry) { m_Registries.Erase(pRegistry); }
    bool IsListedIn(SND_cl_Registry* pRegistry) { return m_Registries.Contains(pRegistry); }
    u32 GetRegistryCount() const { return m_Registries.GetCount(); }
    void AddRef() { ++m_lRefCount; }
    s32 GetRefCount() const { return m_lRefCount; }
    // Drops one reference; the last one releases the object.
    void DropRef();

protected:
    s32 m_lRefCount = 0;
    SND_cl_PointerSet m_Registries;
};

// Stale bits.
enum : u32 {
    SND_C_ulCachePositionStale = 1,
    SND_C_ulCacheVelocityStale = 2,
};

class SND_cl_PositionCache : public SND_cl_Registrable {
public:
    SND_cl_PositionCache() = default;
    ~SND_cl_PositionCache() override = default;
    virtual void Invalidate();  // 2
    virtual void MarkCurrent();  // 3
    virtual bool IsStale() const;  // 4
    // 5: reads both through the callbacks; the stale bits are the caller's.
    virtual void Refresh();
    virtual void SetObject(u32 ulObject);  // 6: a new object invalidates
    virtual void SetCallbacks(const _SND_tdstObjectTypeCallbacks* pCallbacks);  // 7: invalidates

    // Read through the callback only while stale.
    const _SND_tdstVectorFloat& GetPosition();
    const _SND_tdstVectorFloat& GetVelocity();
    u32 GetObject() const { return m_ulObject; }
    u32 GetStale() const { return m_ulStale; }

private:
    u32 m_ulStale = SND_C_ulCachePositionStale | SND_C_ulCacheVelocityStale;
    const _SND_tdstObjectTypeCallbacks* m_pCallbacks = nullptr;
    u32 m_ulObject = 0;
    _SND_tdstVectorFloat m_stPosition = {};
    _SND_tdstVectorFloat m_stVelocity = {};
};

// A client's copy of a callbacks block.
class SND_cl_CallbackBlock {
public:
    explicit SND_cl_CallbackBlock(const _SND_tdstObjectTypeCallbacks& stCallbacks) : m_stCallbacks(stCallbacks) {}
    virtual ~SND_cl_CallbackBlock() = default;
    _SND_tdstObjectTypeCallbacks m_stCallbacks;
};

// One object type's callbacks per client and its caches per object.
class SND_cl_TypeCacheRegistry : public SND_cl_Registry {
public:
    SND_cl_TypeCacheRegistry() = default;
    SND_cl_TypeCacheRegistry(const SND_cl_TypeCacheRegistry&) = delete;
    SND_cl_TypeCacheRegistry& operator=(const SND_cl_TypeCacheRegistry&) = delete;
    void ForgetMember(SND_cl_Registrable* pMember) override;  // 0
    ~SND_cl_TypeCacheRegistry() override;  // 1

    // Copies the block under the key unless one is there already; the
    // key's caches get the block kept. False when memory runs out.
    bool RegisterCallbacks(s32 lClientKey, const _SND_tdstObjectTypeCallbacks& stCallbacks);
    const _SND_tdstObjectTypeCallbacks* GetCallbacks(s32 lClientKey);
    // The key's cache of the object, or null.
    SND_cl_PositionCache* FindCache(s32 lClientKey, u32 ulObject);
    // Lists the cache under the key and object both ways; false when memory
    // runs out (nothing listed).
    bool AddCache(s32 lClientKey, u32 ulObject, SND_cl_PositionCache* pCache);
    u32 GetCacheCount() const { return m_mapMembers.GetCount(); }

private:
    struct Client;
    struct Member;
    Client* FindClient(s32 lClientKey);

    sndCMap m_mapClients;  // client key -> Client*
    sndCMap m_mapMembers;  // cache address -> Member*
};

// The caches of the instances alive.
class SND_cl_CacheRegistry : public SND_cl_Registry {
public:
    SND_cl_CacheRegistry() = default;
    SND_cl_CacheRegistry(const SND_cl_CacheRegistry&) = delete;
    SND_cl_CacheRegistry& operator=(const SND_cl_CacheRegistry&) = delete;
    void ForgetMember(SND_cl_Registrable* pMember) override;  // 0
    // 1: each listed cache drops this registry from its set.
    ~SND_cl_CacheRegistry() override;

    bool Add(SND_cl_PositionCache* pCache);
    bool Contains(SND_cl_PositionCache* pCache) { return m_Caches.Contains(pCache); }
    u32 GetCount() const { return m_Caches.GetCount(); }
    // Each stale cache read once and marked current.
    void RefreshStale();
    void InvalidateAll();

private:
    SND_cl_PointerSet m_Caches;
};

// Owns every type registry.
class SND_cl_TypeRegistryList {
public:
    SND_cl_TypeRegistryList() = default;
    SND_cl_TypeRegistryList(const SND_cl_TypeRegistryList&) = delete;
    SND_cl_TypeRegistryList& operator=(const SND_cl_TypeRegistryList&) = delete;
    virtual ~SND_cl_TypeRegistryList();  // 0: destroys and frees every registry

    // A new listed registry; null when memory runs out.
    SND_cl_TypeCacheRegistry* NewRegistry();
    // Destroys and frees one listed registry.
    void DeleteRegistry(SND_cl_TypeCacheRegistry* pRegistry);
    u32 GetCount() const { return m_Registries.GetCount(); }

private:
    SND_cl_PointerSet m_Registries;
};

// This program's key in the callback registries, taken at program start.
s32 SND_fn_lGetClientKey();
// The global registries, made on first use (null when memory runs out).
SND_cl_TypeRegistryList* SND_fn_pGetTypeRegistryList();
SND_cl_CacheRegistry* SND_fn_pGetCacheRegistry();

// A new registry for a type with the block under this program's key; null
// when memory runs out.
SND_cl_TypeCacheRegistry* SND_fn_pRegisterObjectTypeCallbacks(const _SND_tdstObjectTypeCallbacks& stCallbacks);
// The cache of (object, type) with one more reference for the caller; made
// on first use. bAlive also lists it among the caches of alive instances.
// Null for an unknown type or when memory runs out.
SND_cl_PositionCache* SND_fn_pGetPositionCache(SND_tdhObjectType hType, u32 ulObject, bool bAlive);
// Drops the caller's reference; the last destroys the cache.
void SND_fn_vReleasePositionCache(SND_cl_PositionCache* pCache);
// Shut-down: the global registries (the type registries with them).
void SND_fn_vFreeListenerRegistries();
