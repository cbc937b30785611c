// Arbitrary bytes as one resource entry holding stored navigation blocks one
// after another, as a game object's entry holds its block. Each is loaded,
// skipped and read over a fresh cursor: the skip must move exactly as far as
// the load, a refused form must leave the buffer overrun and an existing
// block untouched, and a loaded block must hold a usable walk mask.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/foundation/loa_load_buffer.h"
#include "engine/physics/nav_block.h"
#include "trov/core/trov_memory.h"
#include "fuzz/fuzz_outcome.h"

namespace {

void Check(bool b)
{
    if (!b)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 12))
        return 0;
    std::vector<u8> raw(data, data + size);
    LOA_st_EntryHeader header;
    const bool bEntry = LOA_fn_bParseEntryHeader(raw.data(), 0, static_cast<u32>(raw.size()), &header);
    FuzzOutcome("entry header", bEntry);
    if (!bEntry)
        return 0;
    LOA_st_LoadBuffer load, skip, read;
    load.vAttach(&header);
    skip.vAttach(&header);
    read.vAttach(&header);
    for (int i = 0; i < 64 && !LOA_fn_bIsOverrun(&load) && LOA_fn_ulRemaining(&load) > 0; ++i) {
        NAV_st_NavBlock* b = NAV_fn_pstLoadNavBlock(&load);
        FuzzOutcome("nav block", b != nullptr);
        NAV_fn_vSkipNavBlock(&skip);
        Check(skip.m_ulCursor == load.m_ulCursor && skip.m_lReferenceCursor == load.m_lReferenceCursor);

        NAV_st_NavBlock kept{};
        NAV_fn_vInitNavBlock(&kept);
        const u32 tag = kept.m_ulTag;
        NAV_fn_vReadNavBlock(&read, &kept);
        Check(read.m_ulCursor == load.m_ulCursor && read.m_lReferenceCursor == load.m_lReferenceCursor);
        if (!b) {
            Check(LOA_fn_bIsOverrun(&load) && LOA_fn_bIsOverrun(&read));
            Check(kept.m_ulTag == tag && kept.m_uwWalkMask == 1 && kept.m_uwTrackMask == 0 && kept.m_afSize[0] == 0);
            break;
        }
        Check(b->m_uwWalkMask != 0 && b->m_ucBudget == 1 && (b->m_ulTag & NAV_C_ulTagJustLoaded));
        Check(b->m_ulInitialTag == (b->m_ulTag & ~NAV_C_ulTagJustLoaded) && b->m_ulInitialTag < 0x40000000u);
        Check(kept.m_ulTag == b->m_ulTag && kept.m_uwTrackMask == b->m_uwTrackMask);
        ENG_fn_vAlignedFree16(b);
    }
    load.vReset();
    skip.vReset();
    read.vReset();
    return 0;
}
