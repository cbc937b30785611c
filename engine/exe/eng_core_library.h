#pragma once
// The shell's use of the core library: its settings, its users' reference
// count and the application's block pool.
namespace Trov {
class BlockPool;
}

// Asynchronous devices: the generic device's base count 16 and 64 MBufs at
// start (instead of 32); written before the library starts.
void ENG_fn_vSetCoreSettings();
// Takes a reference on the core library, starting it with the first.
void ENG_fn_vAddCoreUser();
// Drops the reference; the last one shuts the library down.
void ENG_fn_vReleaseCoreUser();
// The application's block pool: 1024-byte blocks, 16 a page (pages of 16,532
// bytes), from the default allocator.
void ENG_fn_vCreateBlockPool();
void ENG_fn_vDeleteBlockPool();
// The pool while the program runs, else null.
Trov::BlockPool* ENG_fn_poGetBlockPool();
