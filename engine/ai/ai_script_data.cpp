#include "engine/ai/ai_script_data.h"

#include "trov/core/trov_block_room.h"
#include "trov/core/trov_memory.h"

#include <cstdint>
#include <map>

namespace {

// Start of each live block -> its size as asked for (not its slot's: the
// bytes past the asked size are no script's). Blocks never overlap, so the
// one that may hold an address is the last starting at or before it.
std::map<uintptr_t, u32>& Blocks()
{
    static std::map<uintptr_t, u32> s;
    return s;
}

}  // namespace

void* AI_fn_pvNewScriptData(u32 ulBytes)
{
    void* p = ENG_fn_pAlignedAlloc16(ulBytes ? ulBytes : 1);
    if (p)
        Blocks()[reinterpret_cast<uintptr_t>(p)] = ulBytes;
    return p;
}

void AI_fn_vFreeScriptData(void* p)
{
    if (!p)
        return;
    // Forgotten before the memory goes back, so no lookup can pass it once
    // the allocator may hand it on.
    Blocks().erase(reinterpret_cast<uintptr_t>(p));
    Trov::NoteBlocksChanged();
    ENG_fn_vAlignedFree16(p);
}

namespace {

// The registered block at or before p (its start and the bytes its maker
// asked for) and p's offset in it; false when none lies at or before p.
bool BlockAtOrBefore(const void* p, uintptr_t* pulStart, u32* pulAsked, uintptr_t* pulOffset)
{
    const std::map<uintptr_t, u32>& m = Blocks();
    const uintptr_t ulAt = reinterpret_cast<uintptr_t>(p);
    auto it = m.upper_bound(ulAt);
    if (it == m.begin())
        return false;
    --it;
    *pulStart = it->first;
    *pulAsked = it->second;
    *pulOffset = ulAt - it->first;
    return true;
}

}  // namespace

bool AI_fn_bScriptDataRoom(const void* p, u64* pullRoom)
{
    *pullRoom = 0;
    uintptr_t ulStart = 0, ulOffset = 0;
    u32 ulAsked = 0;
    if (!BlockAtOrBefore(p, &ulStart, &ulAsked, &ulOffset) || ulOffset >= ulAsked)
        return false;
    *pullRoom = ulAsked - ulOffset;
    return true;
}

bool AI_fn_bInScriptDataTail(const void* p)
{
    uintptr_t ulStart = 0, ulOffset = 0;
    u32 ulAsked = 0, ulSlot = 0;
    return BlockAtOrBefore(p, &ulStart, &ulAsked, &ulOffset) && ulOffset >= ulAsked &&
           Trov::BlockRoom(reinterpret_cast<const void*>(ulStart), &ulSlot) && ulOffset < ulSlot;
}
