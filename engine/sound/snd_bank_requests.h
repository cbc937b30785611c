#pragma once
// Requests to load and unload banks, and the passes of the load and update
// thread that serve them.
//
// Each bank key keeps a count of the requests that hold it: only its 0 -> 1
// step queues a load (or cancels an unload still queued), only its 1 -> 0
// step queues an unload (or cancels a load still queued), so a bank that two
// holders asked for stays loaded until both have let it go. Load requests
// answer true for any key but -1; an unload request for a key that no
// request holds answers false and changes nothing.
//
// The resource loader counts queued loads as external work: its pending-work
// callback (SND_fn_bWakeLoadUpdateThread) answers one unit when loads are
// pending and no unit is outstanding, and the pass that has done them ends
// it (LOA_fn_vEndExternalWork), so a loading is finished only once the
// banks its resources asked for are loaded.
//
// Lock order: the loader's lock, then the bank lock, then the sound lock.
// The pending-work callback takes the bank lock under the loader's lock; a
// pass holds the bank lock for its loads and unloads and ends its unit only
// after it has let the bank lock go.
#include <mutex>

#include "trov/core/trov_types.h"

struct SND_st_BankList;
struct SND_st_SoundContext;

constexpr u32 SND_C_ulNoBankKey = 0xFFFFFFFF;

// Queues a load of the bank (see above); false only for the key -1 (or when
// memory runs out). Signals the load and update thread.
bool SND_fn_bRequestBankLoad(u32 ulKey);
// Queues an unload of the bank (see above); false for the key -1 and for a
// key that no load request holds. Signals the load and update thread.
bool SND_fn_bRequestBankUnload(u32 ulKey);

// The loader's pending-work callback: 1 when loads are pending and no unit
// of external work is outstanding yet (the thread is signalled), else 0.
u32 SND_fn_bWakeLoadUpdateThread();

// One pass over the queues for the sound context (null: none). Ready: under
// the bank lock the queued unloads, then the queued loads are done through
// both bank lists; not ready: the queues are emptied and the dropped loads
// forget their request counts. Either way an outstanding unit of external
// work is ended afterwards.
void SND_fn_vProcessBankRequests(SND_st_SoundContext* pstContext);

// Loads (ucLoad 1) or unloads (0) the objects that the list gives for the
// keys of the load, respectively unload queue, in queue order; ids of
// SND_C_ulFirstUnloadedObjectId and above are skipped. m_ucLocalisedLoad is
// ucLocalised meanwhile and 0 afterwards. Called under the bank lock.
void SND_fn_vLoadBankObjects(SND_st_SoundContext* pstContext, const SND_st_BankList* pstList, u8 ucLocalised,
                             u8 ucLoad);

// Sound start: empties both queues and forgets every request count. A unit
// of external work still outstanding is left for the next pass to end.
void SND_fn_vResetBankRequests();

// Gives the sound engine's file hooks the localised-load byte (set only for
// the loads a pass makes on its own thread) and the context's language.
void SND_fn_vConnectBankLoads();

// The bank lock: re-entrant, made at program start.
std::recursive_mutex& SND_fn_roGetBankLock();

// The wake signal the requests and the pending-work callback give; the load
// and update thread installs its event's (null: none).
void SND_fn_vSetBankWakeSignal(void (*pfnSignal)());

// How the objects of a bank are loaded and unloaded: the sound engine's
// atomic object load (its handle released under the sound lock) and unload
// unless replaced; null restores those. A load answers whether the object
// is loaded after it.
struct SND_st_BankObjectSeam {
    bool (*m_pfnLoad)(u32 ulObjectId);
    bool (*m_pfnUnload)(u32 ulObjectId);  // false when the id held no loaded object
};
void SND_fn_vSetBankObjectSeam(const SND_st_BankObjectSeam* pstCalls);

// What the requests hold: the count of a key, the queued keys (in order,
// copied into the array, at most ulSize; answers the queue's length), and
// whether a unit of external work is outstanding.
u32 SND_fn_ulGetBankRequestCount(u32 ulKey);
u32 SND_fn_ulGetQueuedBankLoads(u32* pulKeys, u32 ulSize);
u32 SND_fn_ulGetQueuedBankUnloads(u32* pulKeys, u32 ulSize);
bool SND_fn_bIsBankWorkUnitOutstanding();
