#pragma once
// The resource entry header that starts every big-file entry, and the load
// buffer through which a load callback reads the entry it was given.
//
// An entry is: version byte (1), flags byte, then the optional parts the
// flags announce (one-byte field, compression word, table of referenced
// keys, a block the loader skips) and the payload. The key manager parses
// the header over the bytes the loader stream delivered, expands an LZO
// payload into a shared scratch block, and attaches the result to its load
// buffer. Callbacks then read fields in order.
//
// Entry bytes come from a file and are never trusted: every reader checks
// what remains. A read beyond the end yields zeros, leaves the cursor at the
// end and marks the buffer overrun, so a callback can tell that its entry
// was damaged (LOA_fn_bIsOverrun) instead of reading whatever follows.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

using BIG_Key = u32;
// The key of nothing: no reference, no entry, no world.
constexpr BIG_Key BIG_C_ulNoKey = 0xFFFFFFFFu;

// Flag bits of the entry header's second byte.
constexpr u8 LOA_C_ucEntryOneByteField = 0x01;
constexpr u8 LOA_C_ucEntryReferences = 0x02;
constexpr u8 LOA_C_ucEntrySkippedBlock = 0x04;
constexpr u8 LOA_C_ucEntryCompressed = 0x08;
constexpr u8 LOA_C_ucEntryUnsupportedFlags = 0x70;
constexpr u8 LOA_C_ucEntryParsed = 0x80;
// Flags this engine understands (the diagnostic of an unsupported entry names them).
constexpr u8 LOA_C_ucEntrySupportedFlags = 143;
constexpr u8 LOA_C_ucEntryVersion = 1;
// Largest announced size of an LZO payload.
constexpr u32 LOA_C_ulMaxUncompressedSize = 0x2FFFFFD;
// Most bytes an LZO1X stream yields for each of its bytes.
constexpr u32 LOA_C_ulMaxLzoExpansion = 256;

// The parsed header of one entry. Its pointers point into the delivered bytes
// or into the decompression scratch block.
struct LOA_st_EntryHeader {
    s32 m_lIndex = -1;
    const u8* m_pHeader = nullptr;
    const u8* m_pOneByte = nullptr;  // the header's one-byte field, for a debugger; no type reads it
    const u8* m_pCompressionWord = nullptr;
    const u8* m_pReferenceTable = nullptr;  // u16 count, then the keys
    const u8* m_pSkippedBlock = nullptr;  // where the block the reader steps over lies; no type reads it
    u32 m_ulPayloadLength = 0;
    const u8* m_pPayload = nullptr;
    // Marks of the parse kept for a debugger; the delivery decides by the
    // lengths and pointers above.
    u8 m_bOwnsParts = 0;
    u8 m_bEmptyEntry = 0;
    // Number of keys in the reference table (0 without one).
    u32 m_ulReferenceCount = 0;
};

// Empties the record (index -1, no parts).
void LOA_fn_vResetEntryHeader(LOA_st_EntryHeader* pstRecord);

// Parses the header of an entry of ulSize bytes at pRaw for key-table index
// lIndex into the record, expanding a compressed payload. False when the
// entry is rejected (too short, truncated, of another version or with flags
// this engine does not know, a size that does not add up, or a payload that
// does not decompress to its announced size); the payload length is then 0.
// On acceptance bit 7 of the flags byte is set in the delivered bytes.
bool LOA_fn_bParseEntryHeader(u8* pRaw, s32 lIndex, u32 ulSize, LOA_st_EntryHeader* pstRecord);

// The diagnostic text of the last version or flag rejection (empty when the
// last parse was not rejected for that); nothing shows it to the player.
const char* LOA_fn_szGetEntryDiagnostic();

// The scratch block shared by every compressed entry, and its release at
// engine close.
u32 LOA_fn_ulGetScratchSize();
void LOA_fn_vFreeDecompressionScratch();

class LOA_st_LoadBuffer {
public:
    LOA_st_LoadBuffer() = default;
    virtual ~LOA_st_LoadBuffer();
    LOA_st_LoadBuffer(const LOA_st_LoadBuffer&) = delete;
    LOA_st_LoadBuffer& operator=(const LOA_st_LoadBuffer&) = delete;

    // Resets, then offers the record's payload with both cursors at 0.
    virtual void vAttach(LOA_st_EntryHeader* pstRecord);
    // Forgets the record and the data; frees an expanded zlib block.
    virtual void vReset();

    LOA_st_EntryHeader* m_pstRecord = nullptr;
    s32 m_lReferenceCursor = 0;
    const u8* m_pData = nullptr;
    u32 m_ulLength = 0;
    u32 m_ulCursor = 0;
    u8* m_pOwnedBlock = nullptr;
    u32 m_ulOwnedLength = 0;  // the owned block's size; the reads are bounded by m_ulLength
    // Set by a read that wanted more than remained (or a reference beyond the
    // table); cleared by vReset and vAttach.
    u8 m_bOverrun = 0;
};

// Readers: each reads at the read cursor and moves past what it read. A read
// that does not fit reads zeros, moves the cursor to the end and marks the
// buffer overrun.
void LOA_fn_vReadInt(LOA_st_LoadBuffer* pBuffer, u32* pulOut);
void LOA_fn_vReadInt(LOA_st_LoadBuffer* pBuffer, s32* plOut);
u32 LOA_fn_ulReadInt(LOA_st_LoadBuffer* pBuffer);
u16 LOA_fn_uwReadShort(LOA_st_LoadBuffer* pBuffer);
u8 LOA_fn_ucReadByte(LOA_st_LoadBuffer* pBuffer);
void LOA_fn_vReadBytes(LOA_st_LoadBuffer* pBuffer, void* pOut, u32 ulSize);
f32 LOA_fn_fReadFloat(LOA_st_LoadBuffer* pBuffer);
void LOA_fn_vReadVector(LOA_st_LoadBuffer* pBuffer, MTH_st_Vector3* pstOut);
// Sixteen floats, row by row.
void LOA_fn_vReadMatrix(LOA_st_LoadBuffer* pBuffer, MTH_st_Matrix* pstOut);
// A matrix followed by three floats.
void LOA_fn_vReadTransform(LOA_st_LoadBuffer* pBuffer, MTH_st_Matrix* pstMatrix, MTH_st_Vector3* pstVector);
// The NUL-terminated string at the cursor, in place; the cursor moves past
// its NUL. A string without a NUL before the end gives "" (overrun).
const char* LOA_fn_szReadString(LOA_st_LoadBuffer* pBuffer);
// The key at the reference cursor; the reference cursor advances, the read
// cursor does not. Beyond the table: -1 (overrun).
BIG_Key LOA_fn_ulReadReference(LOA_st_LoadBuffer* pBuffer);
// u32 length L, then a zlib stream expanded into a block of L bytes that the
// buffer owns and reads from (cursor 0) until its next reset. When the block
// cannot be had nothing more happens; a stream that does not expand leaves
// an empty, overrun buffer.
void LOA_fn_vReadCompressedBlob(LOA_st_LoadBuffer* pBuffer);

// Bytes left after the read cursor, and whether a read went past the end.
u32 LOA_fn_ulRemaining(const LOA_st_LoadBuffer* pBuffer);
bool LOA_fn_bIsOverrun(const LOA_st_LoadBuffer* pBuffer);
// Whether ullBytes more can be read: no read went past the end yet and that
// many bytes are left. Counts multiplied from the data are checked in 64 bits.
bool LOA_fn_bFits(const LOA_st_LoadBuffer* pBuffer, u64 ullBytes);
// Moves the read cursor past ulBytes; past the end it stops at the end and
// marks the overrun, as a read would.
void LOA_fn_vSkip(LOA_st_LoadBuffer* pBuffer, u32 ulBytes);
// Number of keys of the attached entry's reference table.
u32 LOA_fn_ulReferenceCount(const LOA_st_LoadBuffer* pBuffer);

// Both cursors and the overrun mark. A reader that must know its entry is
// whole before it builds or requests anything walks the fields once, then
// rewinds to the mark and reads them for real.
struct LOA_st_ReadMark {
    u32 m_ulCursor = 0;
    s32 m_lReferenceCursor = 0;
    u8 m_bOverrun = 0;
};
LOA_st_ReadMark LOA_fn_stMark(const LOA_st_LoadBuffer* pBuffer);
void LOA_fn_vRewind(LOA_st_LoadBuffer* pBuffer, const LOA_st_ReadMark& stMark);

// A copy of the string in a new 16-byte-aligned block (free it with
// ENG_fn_vAlignedFree16); null when it cannot be allocated.
char* ENG_fn_szDuplicate(const char* szText);
