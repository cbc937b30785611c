#pragma once
// The registries of key types (8) and container types (3), and the readers
// of tracks, containers and keys that create their objects through them.
//
// Entry formats (little-endian, no alignment; "reference" is the next key of
// the entry's reference table):
//   track:     u8 (unused); target: u8 kind (0 the owner, 1 then u16 name,
//              2 then a reference to a game object); u32 container count;
//              the containers; NUL-terminated name; u32 flags; u8 (unused)
//   container: u8 type; u32 (unused); f32 start; f32 end; u32 key count;
//              the keys; NUL-terminated name; u32 flags; u32 (unused); then
//              the fields of its type
//   key:       u8 type; u8 (unused); u16 trigger mask; f32 start; f32 end;
//              NUL-terminated name; u8 (unused); then the fields of its type
// A container or key is made by its type byte, read ahead, and then reads
// itself. After reading, a track's container list and a container's key
// list keep room for their count rounded up to 4. A type nobody registered
// cannot be stepped over: the reader stops and leaves the buffer overrun, as
// it does for a short entry.
#include "engine/foundation/big_key_manager.h"
#include "engine/world/seq_types.h"

// Registration, at start-up: false for a type beyond the registry. The sizes
// are kept beside the descriptor; each state size is rounded up to 8 bytes so
// that every state in a sequence's block stays aligned for the pointers it
// may hold.
bool SEQ_fn_bRegisterKeyType(u8 ucType, SEQ_st_TypeDescriptor* pDescriptor);
bool SEQ_fn_bRegisterContainerType(u8 ucType, SEQ_st_TypeDescriptor* pDescriptor);
// Forgets every registered type (timelines close).
void SEQ_fn_vClearTypeRegistries();

// Sizes by type (0 for a type not registered).
u32 SEQ_fn_ulKeyObjectSize(u8 ucType);
u32 SEQ_fn_ulKeyStateSize(u8 ucType);
u32 SEQ_fn_ulContainerObjectSize(u8 ucType);
u32 SEQ_fn_ulContainerStateSize(u8 ucType);

// A new object of a registered type; null for any other type.
SEQ_st_Key* SEQ_fn_pstCreateKey(u8 ucType);
SEQ_st_Container* SEQ_fn_pstCreateContainer(u8 ucType);

// The track's record plus its containers' and their keys' object sizes, and
// its containers' and keys' state sizes.
u32 SEQ_fn_ulTrackObjectSize(const SEQ_st_Track* pTrack);
u32 SEQ_fn_ulTrackStateSize(const SEQ_st_Track* pTrack);

// Readers of the common parts, for the types' read operations.
void SEQ_fn_vReadKeyCommon(SEQ_st_Key* pKey, LOA_st_LoadBuffer* pBuffer);
void SEQ_fn_vReadContainerBase(SEQ_st_Container* pContainer, LOA_st_LoadBuffer* pBuffer);
// Destroys a container's keys and frees their array (types' destroy).
void SEQ_fn_vFreeContainerKeys(SEQ_st_Container* pContainer);

// Reads a track into a zeroed record. An object target is only noted (its
// key); SEQ_fn_vRequestTrackTarget asks the loader for it once the timeline
// keeps the track.
void SEQ_fn_vReadTrack(LOA_st_LoadBuffer* pBuffer, SEQ_st_Track* pTrack);
void SEQ_fn_vRequestTrackTarget(SEQ_st_Track* pTrack);
// Asks the loader for a key a timeline names when it is an entry of the
// expected type; a key naming anything else would be read, and later
// released, as that type: it is logged and left out (the slot stays null).
bool SEQ_fn_bResolveReferenceOfType(BIG_Key ulKey, LOA_TypeId uwType, void** ppSlot);
// Destroys the track's containers, releases its target object and frees it.
void SEQ_fn_vFreeTrack(SEQ_st_Track* pTrack);
