#pragma once
// How far a block of the default allocator reaches from an address inside
// it, for functions handed an address and a count by data they cannot trust.
#include <atomic>

#include "trov/core/trov_types.h"

namespace Trov {

// A number that changes before any measured block can go or shrink: every
// free and every resize of the default allocator's blocks, and every owner
// of other memory it hands out by measure (the AI string pool, a module's
// text area) that says so through NoteBlocksChanged. A measurement made
// while the number was n holds while it is still n, on any thread.
extern std::atomic<u64> g_ullBlocksGeneration;
inline u64 BlocksGeneration()
{
    return g_ullBlocksGeneration.load(std::memory_order_acquire);
}
inline void NoteBlocksChanged()
{
    g_ullBlocksGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Bytes from p to the end of the arena block that holds it (the bytes its
// owner asked for, under AddressSanitizer), 0 when p lies in no block or in
// one given back (or a small slot not yet handed out).
// False for an address outside the arena, which nothing here can measure.
bool BlockRoom(const void* p, u32* pulRoom);

// Copies from memory outside the arena that no allocator of ours measures
// (an AI module's own low block) without ever faulting: up to ulBytes from p
// into pOut, stopping at the first page that cannot be read (unmapped, or
// mapped without read access). Answers the bytes copied.
u32 CopyReadable(const void* p, void* pOut, u32 ulBytes);

// Whether every page of the ulBytes from p can be read, asked the same way
// (one byte of each page, no signal). False for zero bytes or a range that
// wraps.
bool AllReadable(const void* p, u64 ullBytes);
// Whether every page of the range can be read and written, asked the same
// way: one byte of each page is read and put back unchanged, so the range
// must not be written by another thread meanwhile.
bool AllWritable(void* p, u64 ullBytes);

}  // namespace Trov
