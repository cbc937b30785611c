/*
 * Rounds the processor count down to 1, 2, 4 or 8 and maps thread ids to small slot numbers.
 * ENG_fn_vInitProcessorCount must run first: until then the count is 1 and slot lookups answer -1.
 * Fixed slots are written by their own threads, while shared ones are claimed during the lookup
 * itself.
 */
#include "engine/foundation/eng_processor.h"

#include "trov/core/trov_thread.h"

#include <atomic>
#include <thread>

namespace {

u32 s_ulProcessorCount = 1;
std::atomic<u32> s_ulReportedOverride{0};

// Each worker writes only its own slot and other threads take free slots by a
// compare-and-swap, so the table needs no lock; the table pointer itself is
// set by the engine base before any of those threads exists.
std::atomic<u32>* s_pulThreadIds = nullptr;

}  // namespace

u32 ENG_fn_ulRoundProcessorCount(u32 ulReported)
{
    if (ulReported >= 8)
        return 8;
    if (ulReported >= 4)
        return 4;
    if (ulReported >= 2)
        return 2;
    return 1;
}

void ENG_fn_vSetReportedProcessorCount(u32 ulCount)
{
    s_ulReportedOverride.store(ulCount, std::memory_order_relaxed);
}

void ENG_fn_vInitProcessorCount()
{
    u32 ulReported = s_ulReportedOverride.load(std::memory_order_relaxed);
    // hardware_concurrency may answer 0 when the count is unknown; rounding then gives 1.
    if (ulReported == 0)
        ulReported = std::thread::hardware_concurrency();
    s_ulProcessorCount = ENG_fn_ulRoundProcessorCount(ulReported);
    // A repeated call recomputes the count but keeps the table, so claimed slots survive.
    if (!s_pulThreadIds) {
        s_pulThreadIds = new std::atomic<u32>[ENG_C_ulThreadSlots];
        for (u32 i = 0; i < ENG_C_ulThreadSlots; ++i)
            s_pulThreadIds[i].store(0, std::memory_order_relaxed);
    }
}

u32 ENG_fn_ulGetProcessorCount()
{
    return s_ulProcessorCount;
}

u32 ENG_fn_ulGetCurrentThreadId()
{
    return Trov::GetCurrentThreadId();
}

s32 ENG_fn_lGetThreadSlot()
{
    std::atomic<u32>* pIds = s_pulThreadIds;
    if (!pIds)
        return -1;
    const u32 ulId = ENG_fn_ulGetCurrentThreadId();
    for (u32 i = 0; i < ENG_C_ulThreadSlots; ++i)
        if (pIds[i].load(std::memory_order_relaxed) == ulId)
            return static_cast<s32>(i);
    for (u32 i = ENG_C_ulThreadSlots; i-- > ENG_C_ulFirstSharedSlot;) {
        // Reset on every turn, because a failed exchange overwrites it with the holder's id. With
        // 15 and 14 taken, the caller gets 13.
        u32 ulFree = 0;
        if (pIds[i].compare_exchange_strong(ulFree, ulId, std::memory_order_relaxed))
            return static_cast<s32>(i);
    }
    return -1;
}

void ENG_fn_vSetThreadSlot(u32 ulSlot)
{
    if (s_pulThreadIds && ulSlot < ENG_C_ulThreadSlots)
        s_pulThreadIds[ulSlot].store(ENG_fn_ulGetCurrentThreadId(), std::memory_order_relaxed);
}

void ENG_fn_vReleaseThreadSlot(u32 ulSlot)
{
    if (s_pulThreadIds && ulSlot < ENG_C_ulThreadSlots) {
        u32 ulOwn = ENG_fn_ulGetCurrentThreadId();
        s_pulThreadIds[ulSlot].compare_exchange_strong(ulOwn, 0, std::memory_order_relaxed);
    }
}

// No other thread may still use the table, as the pointer is plain. Later lookups answer -1 until
// the next init allocates again.
void ENG_fn_vFreeThreadTable()
{
    delete[] s_pulThreadIds;
    s_pulThreadIds = nullptr;
}
