#pragma once
// Makes the atomic objects of the object table from their object files
// ("%08x.bao": a 36-byte header whose word at 32 is the kind, then the
// payload) or from a file image the caller registered, and takes them apart.
// Every object is one allocation; its payload length is kept in front of it
// (SND_fn_ulGetAtomicObjectSize). Runs under the sound lock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

#include "trov/core/trov_types.h"

#include <cstring>
#include <unordered_set>

constexpr u32 SND_C_ulObjectHeaderSize = 36;
constexpr u32 SND_C_ulObjectKindOffset = 32;
// A tag whose two lowest bits are 01 marks an object the factory does not own.
constexpr u32 SND_C_ulTagNotOwned = 1;

// A 32-bit word of an object's bytes at a byte offset (objects keep their
// file's words at their file offsets, aligned or not).
inline u32 SND_fn_ulObjectWord(const void* pObject, u32 ulByteOffset)
{
    u32 ulValue;
    std::memcpy(&ulValue, static_cast<const u8*>(pObject) + ulByteOffset, sizeof ulValue);
    return ulValue;
}
inline void SND_fn_vSetObjectWord(void* pObject, u32 ulByteOffset, u32 ulValue)
{
    std::memcpy(static_cast<u8*>(pObject) + ulByteOffset, &ulValue, sizeof ulValue);
}

class VuskObjectFactory {
public:
    // Null when the object cannot be made; *pulTag receives the kind word
    // that its unload needs. Uses the registered image when it was
    // registered for this id (and drops the registration), else the file.
    void* LoadObject(u32 ulId, u32* pulTag);
    // The caller keeps the image alive until the next load of the id is done.
    void RegisterNextLoadData(u32 ulId, const void* pData, u32 ulSize);
    void DropNextLoadData() { RegisterNextLoadData(0, nullptr, 0); }
    // Releases the object's references, then frees it (an object the factory
    // does not own is left alone).
    void UnloadObject(u32 ulId, void* pObject, u32 ulTag);
    // Updates the old object in place from the fresh copy when they differ
    // only in tunable bytes; false when it cannot.
    bool SoftReloadObject(u32 ulId, void* pOld, void* pFresh);
    // Whether the id's object (already loaded) has everything it refers to
    // loaded; a missing object is reported.
    bool CheckDependencies(u32 ulId, u32 ulMode);
    // The same without messages, the id's own object included.
    bool LoadDependencies(u32 ulId);
    // An empty object of a kind: events only (a zero-filled block).
    void* CreateObject(u32* pulTag);
    // 0x80000001 upward, for objects registered at run time.
    u32 NextUniqueId() { return m_ulNextUniqueId++; }
    u32 GenerateUniqueId(void*) { return NextUniqueId(); }

    // Whether the id's last load was refused (a load that succeeds clears it).
    bool WasRefused(u32 ulId) const;
    // True the first time a play of the id is refused since its last load.
    bool FirstPlayReport(u32 ulId);

    // An object from a whole file image; HRESULT.
    s32 LoadObjectFromMemory(u32 ulId, const u8* pImage, u32 ulLength, void** ppObject, u32* pulTag);

private:
    s32 LoadObjectFromFile(u32 ulId, void** ppObject, u32* pulTag);
    // Each refusal is reported with the id it names.
    s32 LoadAtomicObjectEvent(u32 ulId, const u8* pPayload, u32 ulLength, void** ppObject, u32* pulTag);
    s32 LoadAtomicObjectResource(u32 ulId, const u8* pPayload, u32 ulLength, void** ppObject, u32* pulTag);
    s32 LoadAtomicObjectMemorySoundData(const u8* pPayload, u32 ulLength, void** ppObject, u32* pulTag);
    s32 LoadAtomicObjectProjectSettings(u32 ulId, const u8* pPayload, u32 ulLength, void** ppObject, u32* pulTag);

    // Ids refused at load and ids whose refused play was said, each at most
    // kMostRememberedIds.
    static constexpr std::size_t kMostRememberedIds = 4096;
    std::unordered_set<u32> m_Refused;
    std::unordered_set<u32> m_PlayReported;
    bool m_bPlayReportsFull = false;
    u32 m_ulNextUniqueId = 0x80000001;
    u32 m_ulNextLoadId = 0;
    const u8* m_pNextLoadData = nullptr;
    u32 m_ulNextLoadSize = 0;
};

// The payload length an object of the factory was made from (its size in
// memory for sound data and events).
u32 SND_fn_ulGetAtomicObjectSize(const void* pObject);

// The sound-data entries of a sample or multitrack memory block: in memory,
// streamed and its preloaded part; true when it streams.
bool SND_fn_bGetResourceSoundData(const void* pRes, u32* pulData, u32* pulStreamed, u32* pulPreload);

// True when every byte below the length is equal in both blocks or lies in
// one of the half-open ranges [start, end) (pairs of ulRangeCount).
bool SND_fn_bMemDiffersOnlyIn(const void* pOld, const void* pNew, u32 ulLength, const u32 (*pRanges)[2],
                              u32 ulRangeCount);

// ---- atomic objects by id (each takes the sound lock) ----
// A handle to the id's entry, whether or not its load succeeded; the null
// handle for a streamed sound-data id. An image given is used by the load
// when the id is not loaded yet.
SNDObjectHandle SND_fn_hLoadAtomicObject(u32 ulId, const void* pImage = nullptr, u32 ulSize = 0);
// Withdraws one load request; 1 for a streamed sound-data id.
s32 SND_fn_vUnloadAtomicObject(u32 ulId);
// A play of the event of the editor id found it not loaded: reported once
// per event until it loads (error 8), saying whether its load was refused.
void SND_fn_vReportUnplayableEvent(u32 ulEditorId);
// Loaded with everything it refers to.
bool SND_fn_bIsAtomicObjectPlayable(const SNDObjectHandle& hHandle);
// After a language change: every loaded localised resource is loaded again.
void SND_fn_vReloadLocalisedResources();
// The in-memory sound data of a loaded sample or multitrack resource that is
// not streamed; else the null handle.
SNDObjectHandle SND_fn_hGetResourceSndData(const SNDObjectHandle& hResource);

// The file of an id: "%08x.bao" resolved through the data directories, or in
// the package mode the stream file its package declares; false when none.
bool SND_fn_bGetObjectFileName(u32 ulId, char* szBuffer, u32 ulSize);
bool SND_fn_bObjectFileExists(u32 ulId);
// The dependency check of a loaded object, with the report of what is missing.
bool SND_fn_bCheckAtomicDependencies(u32 ulId);
