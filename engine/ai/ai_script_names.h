#pragma once
// What scripts were given by address: a texture, a bank group, a material, a
// shape, a timeline, a model or a loaded resource travels to a script as its 4-byte address, and
// the script may keep it past the thing's life. Its owner's registry says
// whether something of the kind lives there, not whether it is the thing the
// script got: once freed, the allocator hands the address to the next thing
// (of this kind or another) of the same size. So every free of such a thing
// leaves a note at its address, and from then the address names nothing to
// scripts, whatever is made there later and whichever kind asks, until the
// engine itself gives a script the new thing there (a memory reset, a code
// record's references, a function's answer) and the new thing's owner
// confirms it lives there. A hand-out of anything else (a temporary block, a
// list a function made) leaves the note: what a script keeps names the thing
// it got or nothing.
//
// A note goes when a thing at its address is given, so the notes are as many
// as the addresses whose thing was freed and where nothing was given since:
// at most the addresses such things ever took, which the allocator hands out
// again, not the number of things made.
#include "trov/core/trov_types.h"

// The kinds whose owners tell the notes of their frees, as a hand-out says
// what it gives: the owner of each kind named is asked whether a thing of
// its kind lives at the address.
constexpr u8 AI_C_ucGivenTexture = 0x01;
constexpr u8 AI_C_ucGivenMaterial = 0x02;
constexpr u8 AI_C_ucGivenBankGroup = 0x04;
constexpr u8 AI_C_ucGivenShape = 0x08;
constexpr u8 AI_C_ucGivenLoaded = 0x10;  // anything the key table records
constexpr u8 AI_C_ucGivenTimeline = 0x20;
constexpr u8 AI_C_ucGivenModel = 0x40;
// A thing the giver cannot type: every owner is asked.
constexpr u8 AI_C_ucGivenAny = 0x7F;

// Whether a thing of the owner's kind lives at p.
using AI_tdpfnLivesAt = bool (*)(const void* p);
// The owner asked about a hand-out of the kind (one bit of the kinds above);
// null asks nobody, so a hand-out of the kind leaves the note.
void AI_fn_vSetScriptKindOwner(u8 ucKind, AI_tdpfnLivesAt pfnLives);

// The engine hands p to a script, a thing of one of ucKinds: when an owner
// of those kinds confirms one of its things lives at p, p names it from now.
void AI_fn_vGivenToScripts(const void* p, u8 ucKinds = AI_C_ucGivenAny);
// The owner's answer: whether a thing of the kind lives at p (ulKind says
// which kind to an owner of several).
using AI_tdpfnIsLive = bool (*)(const void* p, u32 ulKind);
// Whether a script may name p: never once a thing there was freed and
// nothing was given there since; otherwise the owner's answer. The owner is
// asked under the lock the frees' notes take, so a free after the answer is
// noted after it.
bool AI_fn_bScriptNameHolds(const void* p, AI_tdpfnIsLive pfnIsLive, u32 ulKind = 0);
// Told by an owner when the thing at p is freed (before its memory goes).
void AI_fn_vScriptNamedThingFreed(const void* p);
// Whether a thing at p was freed and nothing was given there since.
bool AI_fn_bScriptNameIsStale(const void* p);
