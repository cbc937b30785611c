#pragma once
// AI memory: the descriptors that list the fields of a model's static data
// and of the memory each object gets for the model (key, size, offset,
// flags, initial value), the stored memory instances laid over an object's
// memory after every reset (resource type 1334), and the small typed values
// of AI variables.
//
// In memory, AI data is made of 4-byte cells: a resource named by a field is
// written into the memory as its cell. Descriptors and stored instances keep
// the resolved pointers and turn them into cells when they write a memory.
//
// Every reader checks each count and length against what remains of the
// entry and each field against the memory it describes; a damaged record
// gives null and reads nothing beyond its end.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

class LOA_st_LoadBuffer;

// Descriptor field flags (the stream holds 32 bits, the low 16 are kept).
enum : u16 {
    AI_C_uwFieldInitial = 0x0001,    // an initial value follows
    AI_C_uwFieldStored = 0x0002,     // taken from stored instances
    AI_C_uwFieldStructure = 0x0040,  // the value names the model laying out each element
    AI_C_uwFieldReference = 0x0080,  // 32-bit resource cells
    AI_C_uwFieldWorld = 0x0100,      // the reference is the current world
    AI_C_uwFieldLength = 0x0200,     // (stored instances) a 16-bit length follows
    AI_C_uwFieldString = 0x2000,     // string cells
};
// Reset level: bits 14-15. A field is reset by a level when the two add up
// to less than 4.
inline u32 AI_fn_ulFieldLevel(u16 uwFlags)
{
    return u32(uwFlags) >> 14;
}
constexpr u32 AI_C_ulMaxStoredEntries = 512;

// A field's value: the bytes themselves for sizes 1 to 4, the model key of a
// structure field, a resource, an owned buffer of the field's bytes, or an
// owned array of size / 4 resources.
union AI_un_FieldValue {
    u32 m_ulBytes;
    void* m_pResource;
    u8* m_pBuffer;
    void** m_ppResources;
};

struct AI_st_DescriptorField {
    u32 m_ulKey;
    u32 m_ulSize;
    u32 m_ulOffset;
    u16 m_uwFlags;
    AI_un_FieldValue m_unValue;  // only with AI_C_uwFieldInitial or AI_C_uwFieldStructure
};

// One 16-byte-aligned block: the header and the fields.
struct AI_st_MemoryDescriptor {
    u32 m_ulCount;
    u32 m_ulCountCopy;  // the count as made, kept; nothing reads it
    u32 m_ulLastFound;  // where the next stored-instance field search starts
    AI_st_DescriptorField m_astFields[1];
};

struct AI_st_StoredEntry {
    u16 m_uwField;  // index into the descriptor
    u16 m_uwFlags;  // as stored
    AI_un_FieldValue m_unValue;
};

struct AI_st_StoredMemory {
    u32 m_ulCount;
    u32 m_ulCapacity;
    AI_st_StoredEntry* m_pstEntries;
};

// Resource keys met while an entry is read; the requests are made once the
// whole entry has been read and accepted, so a rejected entry takes nothing.
struct AI_st_ReferenceRequest {
    u32 m_ulKey;
    void** m_ppSlot;
    u8 m_bAddRef;
};
// An ENG_st_Array of AI_st_ReferenceRequest.
bool AI_fn_bAddReferenceRequest(ENG_st_Array* pRequests, u32 ulKey, void** ppSlot, u8 bAddRef);
// Makes the requests in order and frees the list; answers how many the
// loader took (each counts one use of a pending completion record).
u32 AI_fn_ulIssueReferenceRequests(ENG_st_Array* pRequests);

// ---- descriptors ----
// Reads a descriptor for a memory of ulMemorySize bytes from the buffer:
// u32 count, per field key, size, offset and flags (u32 each), then the
// initial value the flags announce. The references its values name are
// added to pRequests. Null when the entry is damaged or a field lies outside
// the memory.
AI_st_MemoryDescriptor* AI_fn_pReadMemoryDescriptor(LOA_st_LoadBuffer* pBuffer, u32 ulMemorySize,
                                                     ENG_st_Array* pRequests);
// Releases the resources of reference fields with an initial value, frees
// the value buffers and the descriptor. Null does nothing.
void AI_fn_vFreeMemoryDescriptor(AI_st_MemoryDescriptor* pDescriptor);
// Resets the fields the level reaches (initial value, else zero); fields of
// a higher level keep their contents. Fields beyond ulMemorySize are left.
s32 AI_fn_lResetMemory(const AI_st_MemoryDescriptor* pDescriptor, u8* pMemory, u32 ulMemorySize, u32 ulLevel);
// Writes a value into a field of a memory: a structure field resets each
// element through its model's object descriptor (when the model is loaded
// and the field holds whole elements); other fields take the value's bytes,
// buffer or resource cells. A field beyond ulMemorySize is left.
s32 AI_fn_lApplyFieldValue(const AI_un_FieldValue* pValue, u8* pMemory, u32 ulMemorySize, u32 ulOffset,
                           u32 ulSize, u16 uwFlags);
// Releases the strings held by the string fields of a memory, and those of
// nested structures.
s32 AI_fn_lReleaseMemoryStrings(const AI_st_MemoryDescriptor* pDescriptor, u8* pMemory, u32 ulMemorySize);

// ---- stored instances ----
// Reads an instance: u32 count; per entry key, flags (u32 each), a 16-bit
// length with flag bit 9 (else 4), the value. Entries whose field the
// descriptor lacks, or does not mark stored, are skipped. Null when the
// entry is damaged or more than 512 entries would be kept.
AI_st_StoredMemory* AI_fn_pReadStoredMemory(AI_st_MemoryDescriptor* pDescriptor, LOA_st_LoadBuffer* pBuffer,
                                            ENG_st_Array* pRequests);
// A copy: buffers copied, one more reference on every referenceable
// resource. Null when it cannot be allocated.
AI_st_StoredMemory* AI_fn_pCloneStoredMemory(const AI_st_StoredMemory* pInstance,
                                             const AI_st_MemoryDescriptor* pDescriptor);
// Drops the references, frees the buffers and the instance. Null does nothing.
void AI_fn_vFreeStoredMemory(AI_st_StoredMemory* pInstance, const AI_st_MemoryDescriptor* pDescriptor);
// The entry of a field, else a new one (value 0, a zeroed buffer for fields
// above 4 bytes); null when 512 entries exist or the field is not the
// descriptor's.
AI_st_StoredEntry* AI_fn_pStoredMemoryEntry(AI_st_StoredMemory* pInstance, u32 ulField,
                                            const AI_st_MemoryDescriptor* pDescriptor);
// The entry takes a copy of another entry's value and flags (its own
// buffers, one more reference on each referenceable resource); what the old
// value held goes. False when the copy cannot be made (nothing changes).
bool AI_fn_bSetStoredEntryValue(AI_st_StoredEntry* pEntry, const AI_st_StoredEntry* pFrom,
                                const AI_st_MemoryDescriptor* pDescriptor);
// Writes the entries whose field the level reaches into the memory.
s32 AI_fn_lApplyStoredMemory(const AI_st_StoredMemory* pInstance, u8* pMemory, u32 ulMemorySize, u32 ulLevel,
                             const AI_st_MemoryDescriptor* pDescriptor);

// ---- typed small values ----
// 1 bool byte (non-zero reads 1), 2 signed byte, 3 unsigned byte, 4 signed
// 16-bit, 5 unsigned 16-bit, 6 and 7 32-bit; other types read 0 and write
// nothing.
s32 AI_fn_lReadTypedValue(u32 ulType, const void* pAddress);
// Type 1 stores 1 for any non-zero value.
void AI_fn_vWriteTypedValue(s32 lValue, void* pAddress, u32 ulType);
