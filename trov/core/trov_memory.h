#pragma once
// Allocators, the memory manager that frees any block by address, the
// memory-pages interface and the engine's 16-byte aligned allocation helper.
//
// The default allocator ("KovaTrovAllocator") hands out memory from an arena
// reserved below 4 GB of address space: engine pointers travel in 4-byte AI
// cells (trov_cell.h), so every block it returns has a zero high half.
#include <atomic>
#include <cstring>
#include <mutex>

#include "trov/core/trov_signal.h"
#include "trov/core/trov_types.h"

namespace Trov {

class Allocator {
public:
    constexpr Allocator() = default;
    virtual ~Allocator();
    virtual void* Alloc(u32 size) = 0;
    virtual void* AllocAligned(u32 size, u32 alignment) = 0;
    virtual void* Realloc(void* p, u32 size) = 0;
    virtual void* ReallocAligned(void* p, u32 size, u32 alignment) = 0;
    virtual void Free(void* p) = 0;
    virtual u32 MaxSize() = 0;
    virtual u32 MSize(void* p, u32* pOut) = 0;
    virtual u32 GetAlignment() = 0;
    virtual const char* Name() = 0;
    virtual const char* Version() = 0;
    // Slots kept so the table of operations has its full length; no caller uses them.
    virtual u32 Reserved1() { return 0; }
    virtual u32 Reserved2() { return 0; }
    virtual void Reserved3() {}

    // Slot in the memory manager, 255 while unregistered.
    u8 m_ucSlot = 255;
};

// The library's default allocator ("KovaTrovAllocator", alignment 4, blocks up
// to 0x3FFFFF0 bytes). Usable from static initialisation on, before and after
// Trov::Init; it is never destroyed, so blocks may be freed at any time.
Allocator* GetDefaultAllocator();

// Frees a block through its owning allocator; null does nothing. Tag, file and
// line are accepted for the callers' sake and ignored (callers pass 4, none, 0).
void Free(u32 tag, void* p, const char* file = nullptr, u32 line = 0);
inline void Free(void* p) { Free(4, p, nullptr, 0); }

// Registry of up to 127 allocators, the default slot and the optional page map
// (one byte per 64 KB page of the 32-bit address space naming the owner).
class MemoryManager {
public:
    static constexpr u32 SlotCount = 127;
    static constexpr u8 NoSlot = 255;
    static constexpr u32 PageMapSize = 0x10000;
    enum Event : u32 { AllocatorRegistered = 0 };

    constexpr MemoryManager() = default;
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // Listener lists emptied, slots cleared, no page map, no default slot.
    void Init();
    // Releases the page map when one was installed.
    void Shutdown();

    // True when registered (or already registered); false when all 127 slots
    // are taken (the allocator's slot stays 255). Emits AllocatorRegistered.
    bool RegisterAllocator(Allocator* pAllocator);
    void SetDefaultSlot(u8 ucSlot) { m_ucDefaultSlot.store(ucSlot, std::memory_order_release); }
    u8 GetDefaultSlot() const { return m_ucDefaultSlot.load(std::memory_order_acquire); }
    Allocator* GetSlot(u32 ulSlot) const
    {
        return ulSlot < SlotCount ? m_apSlots[ulSlot].load(std::memory_order_acquire) : nullptr;
    }

    // The owner of a block: its page-map entry when a map is installed and the
    // entry is not 255 (bit 7 ignored), else the default slot's allocator.
    // Lock-free: slots are only ever filled while the library runs.
    Allocator* GetAllocator(const void* p) const;

    // Installs a page map (every byte 255) made through the memory-pages
    // interface and answers it; the caller names owners by writing bytes.
    // Nothing in the library installs one. Null when it cannot be made.
    u8* InstallPageMap();
    const u8* GetPageMap() const { return m_pucPageMap.load(std::memory_order_acquire); }

    Signal<2, 16>& GetSignal() { return m_oSignal; }
    u32 GetListenerListCount() const { return m_ulListenerLists; }

private:
    Signal<2, 16> m_oSignal;
    u32 m_ulListenerLists = 0;
    std::mutex m_oLock;
    std::atomic<u8*> m_pucPageMap{nullptr};
    std::atomic<Allocator*> m_apSlots[SlotCount] = {};
    std::atomic<u8> m_ucDefaultSlot{NoSlot};
};

// The library-wide memory manager (always present; Trov::Init initialises it).
MemoryManager* GetMemoryManager();

// Steps of Trov::Init and Trov::Shutdown:
//   InitMemoryManager()       - empties the manager (start-up, before anything else allocates through it);
//   InstallDefaultAllocator() - default allocator reset to slot 255, registered (slot 0) and made default;
//   RemoveDefaultAllocator()  - the default slot is cleared (Trov::Free still reaches the default allocator);
//   ShutdownMemoryManager()   - the page map, if any, is released.
void InitMemoryManager();
void InstallDefaultAllocator();
void RemoveDefaultAllocator();
void ShutdownMemoryManager();

// Memory-pages interface over the system's virtual memory.
class PageAllocator {
public:
    enum Flags : u8 { FlagReserve = 1, FlagCommit = 2, FlagTopDown = 4 };
    enum ReleaseMode : u8 { ModeDecommit = 1, ModeRelease = 2 };
    enum State : u32 { StateFree = 0, StateReserved = 1, StateCommitted = 3 };
    struct RegionInfo {
        void* m_pBase;            // the queried address rounded down to its page
        void* m_pAllocationBase;  // start of the reservation holding it (null when free)
        u64 m_ulSize;             // bytes from m_pBase to the end of the region in the same state
        u32 m_ulState;
    };

    constexpr PageAllocator() = default;
    virtual ~PageAllocator();
    // Flag 1 reserve, 2 commit, 4 top-down; a request without address always
    // reserves. Read-write protection. Null on failure.
    virtual void* Allocate(void* pAddress, u32 ulSize, u8 ucFlags);
    // Mode 1 decommits the given range; any other mode releases the whole
    // reservation that starts at the address (size ignored).
    virtual bool Release(void* pAddress, u32 ulSize, u8 ucMode);
    virtual bool Query(const void* pAddress, RegionInfo* pInfo);
    virtual bool IsValidFlags(u8 ucFlags) { return (ucFlags & ~7u) == 0; }
    virtual u32 GetGranularity();
    virtual u32 GetPageMapUnit() { return 0x10000; }
};

PageAllocator* GetPageAllocator();

// The default allocator's arena, for diagnostics and tests.
struct ArenaInfo {
    uintptr_t m_ulBase;       // first address of the reservation (0 when none could be made)
    uintptr_t m_ulReserved;   // bytes reserved
    uintptr_t m_ulCommitted;  // bytes made usable so far
    uintptr_t m_ulTop;        // bytes of the reservation handed out to spans and large blocks
};
ArenaInfo GetArenaInfo();
bool IsArenaPointer(const void* p);
// The most the arena's range spans under an address-space limit (0: none)
// when the process already holds ullInUse bytes: what the limit leaves, and
// never less than the arena's smallest range (64 MB). Under a limit the
// range is mapped only as it is committed, so the arena shares what is left
// with the allocators it does not serve (the C library's, the graphics
// driver's contexts and compilers, the threads' stacks) by what each uses;
// a reservation made up front counts whole against the limit and starved
// either them or the game.
u64 ArenaReservationBound(u64 ullLimit, u64 ullInUse);

}  // namespace Trov

// The engine's 16-byte aligned allocation (from the default allocator, so the
// block is below 4 GB), freed with ENG_fn_vAlignedFree16 or Trov::Free.
void* ENG_fn_pAlignedAlloc16(u32 size);
void ENG_fn_vAlignedFree16(void* p);

// ullCount zeroed T in one such block (one by default). Null for a count of
// 0, for a size past 2 GB or when memory is out: counts read from data are
// multiplied here in 64 bits, so a huge count never becomes a small block.
template <class T>
T* ENG_fn_pNewZeroed16(u64 ullCount = 1)
{
    if (ullCount == 0 || ullCount > 0x7FFFFFFFull / sizeof(T))
        return nullptr;
    const u32 ulBytes = static_cast<u32>(ullCount * sizeof(T));
    void* p = ENG_fn_pAlignedAlloc16(ulBytes);
    if (p)
        std::memset(p, 0, ulBytes);
    return static_cast<T*>(p);
}
