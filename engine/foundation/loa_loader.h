#pragma once
// The resource loader: turns a big-file key into a live object. Each
// subsystem registers, at start-up, one load callback per resource type id
// and optionally an already-loaded hook. A request names a key-table index;
// an object already recorded for it completes at once (the hook runs, a
// reference is added when asked), otherwise the request goes through the
// loader stream and completes in the loader's update (frame task "Real time
// loading after AI", time-sliced) or in a flush, where the type's callback
// builds the object from the load buffer. Entries of an unregistered type
// with four referenced keys and no payload forward the load to their first
// referenced key (aliases).
//
// Callbacks, hooks, completion and end-of-loading callbacks run on the thread
// that runs the update or the flush. Only the pending external work count
// and the two idle-callback arrays are shared with another thread, under the
// loader lock.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_stream.h"
#include "trov/core/trov_types.h"

#include <mutex>

// Load callback: (key-table index, caller data, 0, 0) -> the new object or
// null. It first calls BIG_cl_KeyManager::ulOpenEntry with its index.
using LOA_fn_pLoadCallback = void* (*)(s32 lIndex, void* pData, u32, u32);
// Already-loaded hook: (object, caller data).
using LOA_fn_vLoadedHook = void (*)(void* pObject, void* pData);
// One reference more on a loaded object for a request that asked for one:
// false refuses the holder (the request then completes with null).
using LOA_fn_bAddReference = bool (*)(const void* pObject);
using LOA_fn_vEndOfLoadingCallback = void (*)();
using LOA_fn_ulPendingWorkCallback = u32 (*)();

constexpr u32 LOA_C_ulBucketCount = 64;
constexpr u32 LOA_C_ulSlotsPerBucket = 8;
constexpr u32 LOA_C_ulMaxTypes = 256;
// Length of one time slice of the update, in seconds.
constexpr f64 LOA_C_dTimeSlice = 0.0005;
// Alias hops one request may make before it is refused (an alias chain that
// loops back on itself would otherwise never end).
constexpr u8 LOA_C_ucMaxAliasHops = 16;

struct LOA_st_CallbackSlot {
    LOA_fn_pLoadCallback m_pfnCallback;
    LOA_TypeId m_uwType;
};
struct LOA_st_HookSlot {
    LOA_fn_vLoadedHook m_pfnHook;
    LOA_TypeId m_uwType;
};

// Bucket of a type id: ((id >> 4) AND 0x3E) XOR (id AND 0x1F).
constexpr u32 LOA_fn_ulTypeBucket(LOA_TypeId uwType)
{
    return ((u32(uwType) >> 4) & 0x3Eu) ^ (u32(uwType) & 0x1Fu);
}

class LOA_cl_Loader final : private LOA_cl_StreamListener {
public:
    LOA_cl_Loader();
    ~LOA_cl_Loader();
    LOA_cl_Loader(const LOA_cl_Loader&) = delete;
    LOA_cl_Loader& operator=(const LOA_cl_Loader&) = delete;

    // The central request: true when accepted (completed at once or queued);
    // false when refused (the slot then holds null). A request whose data is
    // an owner's record states the type that record is meant for: an entry
    // reached (through any aliases) of another type completes it with null
    // and a line, so no other type's callback or hook is handed the record.
    // 0 takes an entry of any type.
    bool bLoadIndex(s32 lIndex, u8 bAddRef, void* pData, void** ppSlot, LOA_TypeId uwExpected = 0);

    LOA_st_CallbackSlot m_aastCallbacks[LOA_C_ulBucketCount][LOA_C_ulSlotsPerBucket] = {};
    LOA_st_HookSlot m_aastHooks[LOA_C_ulBucketCount][LOA_C_ulSlotsPerBucket] = {};
    LOA_TypeId m_auwTypes[LOA_C_ulMaxTypes] = {};
    struct AddReferenceSlot {
        LOA_TypeId m_uwType;
        LOA_fn_bAddReference m_pfnAdd;
    };
    AddReferenceSlot m_astAddReferences[8] = {};
    u32 m_ulTypeCount = 0;
    LOA_st_Request* m_pstCurrent = nullptr;
    LOA_cl_Stream m_oStream;
    // Set by the movie player while movies that count play: updates then run
    // in time slices.
    u8 m_bTimeSliced = 0;
    u8 m_bRememberAliasTarget = 1;
    ENG_st_Array m_stEndOfLoading;  // LOA_fn_vEndOfLoadingCallback
    ENG_st_Array m_stPendingWork;   // LOA_fn_ulPendingWorkCallback
    ENG_st_Array m_stDisposals;     // LOA_st_Disposal
    u32 m_ulPendingExternalWork = 0;
    // Units ended before their callback's count was added: a unit served on
    // the thread that asked for it ends inside the callback.
    u32 m_ulEarlyEnds = 0;
    bool m_bCountingWork = false;  // the pending-work callbacks are being asked
    // Keys whose reads failed since the loader last went idle, each once
    // however often it was asked for: the first few are named when it goes
    // idle, and the count of all of them.
    static constexpr u32 kMissingNamed = 8;
    ENG_st_Array m_stMissing = {};  // BIG_Key
    u32 m_ulMissingUnlisted = 0;    // keys that found no room in the list
    u8 m_bInHook = 0;
    LOA_st_RequestNotify* m_pstPendingNotify = nullptr;
    s32 m_lNotifyUses = 0;
    std::recursive_mutex m_oLock;  // the loader lock

    // ---- internal steps ----
    void vQueueRequest(s32 lIndex, u8 ucFlags, void* pData, void** ppSlot, LOA_st_RequestNotify* pstNotify,
                       u8 ucHops, LOA_TypeId uwExpected);
    // Whether an entry reached by a request is of another type than it
    // expects (said in a line); aliases are followed, not judged.
    bool bWrongType(s32 lIndex, LOA_TypeId uwExpected) const;
    void vCompleteRead(LOA_st_Request* pstRequest, u8* pRaw);
    void* pLoadNow(s32 lIndex, void* pData);
    void vCallLoadedHook(s32 lIndex, void* pObject, void* pData);
    void vCompleteRequest(void* pObject, u8 bAddRef, void** ppSlot, LOA_st_RequestNotify* pstNotify,
                          LOA_TypeId uwType = 0);
    bool bRefuse(void** ppSlot);
    // The pending record's next use: one use less (forgotten at 0).
    LOA_st_RequestNotify* pTakeNotify();
    void vRunIdleCallbacks();
    void vRunDisposals();
    // One line for a request whose bytes could not be read.
    void vReportFailedRead(const LOA_st_Request* pstRequest);

private:
    bool bLoadIndexHop(s32 lIndex, u8 bAddRef, void* pData, void** ppSlot, u8 ucHops, LOA_TypeId uwExpected);
    void vOnRequestRead(LOA_st_Request* pstRequest, u8* pData) override;
};

// Creation and destruction (by BIG_fn_vCreate / BIG_fn_vDestroy).
LOA_cl_Loader* LOA_fn_pCreateLoader();
void LOA_fn_vDestroyLoader();

// ---- registration (each owning subsystem, at start-up) ----
// Stores the callback in the first empty slot of the type's bucket (nothing
// when the 8 slots are taken), then lists the type id unless it is listed or
// the list is full. Answers the slot used, or -1 when none was.
s32 LOA_fn_lRegisterType(LOA_fn_pLoadCallback pfnCallback, LOA_TypeId uwType);
void LOA_fn_vRegisterLoadedHook(LOA_fn_vLoadedHook pfnHook, LOA_TypeId uwType);
// Lists a type id without a callback (its entries are typed, not aliases).
void LOA_fn_vAddTypeId(LOA_TypeId uwType);
// Makes a type id stand for several: a request expecting the family accepts
// an entry of any member type (an owner whose record several types read, and
// which cannot know the type an alias leads to). At most 16 members in all;
// false when full.
bool LOA_fn_bAddTypeToFamily(LOA_TypeId uwFamily, LOA_TypeId uwMember);
// What a request for an entry of the type without data gets instead of a
// refusal (null again: refused); a counted object, not recorded as the
// entry's. Its owner sets it while the stand-in lives.
using LOA_fn_pEmptyEntryObject = void* (*)();
void LOA_fn_vSetEmptyEntryObject(LOA_TypeId uwType, LOA_fn_pEmptyEntryObject pfnObject);
// How a request that asks for a reference takes it on an object of the type,
// for a type whose count another task also moves under its owner's lock
// (null: the count is raised in place, as for any other counted type). At
// most 8 types; false when full.
bool LOA_fn_bSetAddReference(LOA_TypeId uwType, LOA_fn_bAddReference pfnAdd);
// Adds a callback run when the request list runs empty; once per loader.
void LOA_fn_vAddEndOfLoadingCallback(LOA_fn_vEndOfLoadingCallback pfnCallback);
// An object a load callback refused after it had already made requests that
// write into it (references its keys resolve): it cannot go while they are
// queued, so the loader releases it through pfnRelease once no request is
// left (or when the loader goes).
using LOA_fn_vDisposal = void (*)(void* pObject);
struct LOA_st_Disposal {
    LOA_fn_vDisposal m_pfnRelease;
    void* m_pObject;
};
void LOA_fn_vDisposeWhenIdle(LOA_fn_vDisposal pfnRelease, void* pObject);
void LOA_fn_vAddPendingWorkCallback(LOA_fn_ulPendingWorkCallback pfnCallback);

// Slot of a type id's callback in a table, null when it has none (type id 0
// never has one).
LOA_st_CallbackSlot* LOA_fn_pFindTypeSlot(LOA_TypeId uwType, LOA_st_CallbackSlot (*paastTable)[LOA_C_ulSlotsPerBucket]);
LOA_st_HookSlot* LOA_fn_pFindTypeSlot(LOA_TypeId uwType, LOA_st_HookSlot (*paastTable)[LOA_C_ulSlotsPerBucket]);

// ---- the type list ----
u32 LOA_fn_ulGetTypeCount();
// The type id at a type-list index; 0xFFFF when the index is not listed.
LOA_TypeId LOA_fn_uwGetTypeAt(u32 ulIndex);
// Type-list index of a type id (first match), -1 when not listed.
s32 LOA_fn_lFindTypeIndex(LOA_TypeId uwType);
bool LOA_fn_bHasLoadCallback(LOA_TypeId uwType);

// ---- requests ----
// Key to index (keys 0 and -1 give -1), then a request that adds a reference.
// uwExpected: the type pData is meant for (see bLoadIndex); 0 any.
bool LOA_fn_bAcquireKey(BIG_Key ulKey, void** ppSlot, void* pData, LOA_TypeId uwExpected = 0);
bool LOA_fn_bRequestKey(BIG_Key ulKey, u8 bAddRef, void* pData, LOA_TypeId uwExpected = 0);
// Used by load callbacks for the keys their resource references.
bool LOA_fn_bResolveReference(BIG_Key ulKey, void** ppSlot, u8 bAddRef);
// A completion record that the next ulUses requests take (1 to 65535; other
// values attach none). A record still pending is given up: its untaken uses
// are dropped, so its callback runs once the requests that took it are done.
void LOA_fn_vSetRequestNotify(LOA_fn_vNotifyCallback pfnCallback, u32 ulUses, u32 ulUser0, u32 ulUser1,
                              u32 ulUser2, u32 ulUser3);

// A completion record for the requests an already-loaded hook makes itself.
// Inside a hook, requests take no record (so that they cannot use up the
// record of the request that ran the hook) and a new record would give up
// that pending record's untaken uses. Between begin and end the hook's own
// requests take the record made here; end gives up its untaken uses and puts
// the outer pending record and the in-hook flag back as they were.
struct LOA_st_NestedNotify {
    LOA_st_RequestNotify* m_pstOuter = nullptr;
    s32 m_lOuterUses = 0;
    u8 m_bInHook = 0;
};
void LOA_fn_vBeginNestedNotify(LOA_st_NestedNotify* pstSaved, LOA_fn_vNotifyCallback pfnCallback, u32 ulUses,
                               u32 ulUser0, u32 ulUser1, u32 ulUser2, u32 ulUser3);
void LOA_fn_vEndNestedNotify(const LOA_st_NestedNotify* pstSaved);

// ---- progress ----
// Updates until the stream holds no request and no external work is pending.
void LOA_fn_vWaitForAllLoads();
// The other thread's work is done: at 0 the end-of-loading callbacks run.
void LOA_fn_vEndExternalWork();
// Start of a batch of requests (a world load): the stream forgets its last
// read position. LOA_fn_vNextLoadTracker ends the batch.
void LOA_fn_vStartTracking();
void LOA_fn_vNextLoadTracker();

// The engine's loader; null when none exists.
LOA_cl_Loader* LOA_fn_pGetLoader();

// Runs stream steps while they make progress (within one 0.0005 s slice when
// the loader is time-sliced); bIssueReads lets them start new reads. When
// the stream has no request left, the idle callbacks run.
void LOA_fn_vUpdate(LOA_cl_Loader* poLoader, bool bIssueReads);

// True while a read is in flight or external work is pending.
bool LOA_fn_bIsBusy();
