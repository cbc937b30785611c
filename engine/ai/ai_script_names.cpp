#include "engine/ai/ai_script_names.h"

#include <atomic>
#include <bit>
#include <mutex>
#include <unordered_set>

namespace {

constexpr u32 kKinds = 7;
static_assert(AI_C_ucGivenAny == (1u << kKinds) - 1);

struct Notes {
    std::mutex oLock;
    // The addresses whose thing was freed and where nothing was given since.
    std::unordered_set<const void*> oFreed;
    // How many there are. While there is none a hand-out takes no lock: a
    // note at the address of the live thing given was made before the free
    // that let the thing be made there, which happens before the hand-out.
    std::atomic<u32> ulFreed{0};
    std::atomic<AI_tdpfnLivesAt> apfnOwners[kKinds]{};
};

Notes& AllNotes()
{
    // Never destroyed: things are freed during the exit too.
    static Notes& s_o = *new Notes;
    return s_o;
}

}  // namespace

void AI_fn_vSetScriptKindOwner(u8 ucKind, AI_tdpfnLivesAt pfnLives)
{
    if (std::popcount(ucKind) != 1 || (ucKind & ~AI_C_ucGivenAny))
        return;
    AllNotes().apfnOwners[std::countr_zero(ucKind)].store(pfnLives);
}

void AI_fn_vGivenToScripts(const void* p, u8 ucKinds)
{
    Notes& o = AllNotes();
    if (!p || !(ucKinds & AI_C_ucGivenAny) || o.ulFreed.load(std::memory_order_relaxed) == 0)
        return;
    const std::lock_guard<std::mutex> oGuard(o.oLock);
    const auto it = o.oFreed.find(p);
    if (it == o.oFreed.end())
        return;
    // Only a thing of a kind whose free is told may take the address back:
    // anything else given there goes untold, and a later thing of a told
    // kind would then answer to a number kept from the one freed.
    for (u32 k = 0; k < kKinds; ++k) {
        const AI_tdpfnLivesAt pfnLives = (ucKinds >> k) & 1u ? o.apfnOwners[k].load() : nullptr;
        if (pfnLives && pfnLives(p)) {
            o.oFreed.erase(it);
            o.ulFreed.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
    }
}

bool AI_fn_bScriptNameHolds(const void* p, AI_tdpfnIsLive pfnIsLive, u32 ulKind)
{
    if (!p)
        return false;
    Notes& o = AllNotes();
    // Asked under the notes' lock: a free that takes the thing out of its
    // owner's registry after this answer is noted after this answer.
    const std::lock_guard<std::mutex> oGuard(o.oLock);
    return !o.oFreed.contains(p) && pfnIsLive(p, ulKind);
}

void AI_fn_vScriptNamedThingFreed(const void* p)
{
    Notes& o = AllNotes();
    if (!p)
        return;
    const std::lock_guard<std::mutex> oGuard(o.oLock);
    if (o.oFreed.insert(p).second)
        o.ulFreed.fetch_add(1, std::memory_order_relaxed);
}

bool AI_fn_bScriptNameIsStale(const void* p)
{
    Notes& o = AllNotes();
    if (!p)
        return false;
    const std::lock_guard<std::mutex> oGuard(o.oLock);
    return o.oFreed.contains(p);
}
