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

bool AI_fn_bScriptDataRoom(const void* p, u64* pullRoom)
{
    *pullRoom = 0;
    const std::map<uintptr_t, u32>& m = Blocks();
    const uintptr_t ulAt = reinterpret_cast<uintptr_t>(p);
    auto it = m.upper_bound(ulAt);
    if (it == m.begin())
        return false;
    --it;
    const uintptr_t ulOffset = ulAt - it->first;
    if (ulOffset >= it->second)
        return false;
    *pullRoom = it->second - ulOffset;
    return true;
}

bool AI_fn_bInScriptDataTail(const void* p)
{
    const std::map<uintptr_t, u32>& m = Blocks();
    const uintptr_t ulAt = reinterpret_cast<uintptr_t>(p);
    auto it = m.upper_bound(ulAt);
    if (it == m.begin())
        return false;
    --it;
    const uintptr_t ulOffset = ulAt - it->first;
    u32 ulSlot = 0;
    return ulOffset >= it->second && Trov::BlockRoom(reinterpret_cast<const void*>(it->first), &ulSlot) &&
           ulOffset < ulSlot;
}
