/*
 * Checks the header of a loaded entry, unpacks its payload if needed, and reads values from that
 * payload through a cursor. LOA_fn_bParseEntryHeader fills a record that points into the raw bytes
 * or the shared scratch block, vAttach hands that record to a buffer, and the read functions then
 * take values in order. Record and buffer borrow this memory, so the raw bytes and the scratch
 * contents must stay in place while they are read. Reading past the end gives zeros or an empty
 * string and sets a lasting overrun flag, so a caller can read a whole structure and check once.
 */
#include "engine/foundation/loa_load_buffer.h"

#include "engine/foundation/big_key_manager.h"

#include "trov/core/trov_bytes.h"
#include "trov/core/trov_compressor.h"
#include "trov/core/trov_format.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <zlib.h>

#include <cstring>

namespace {

// One scratch block for every compressed entry: payloads are read one at a
// time, and a callback copies what it keeps before the next entry opens.
u8* g_pScratch = nullptr;
// The allocated size, margin included, not the size of the payload now in the block.
u32 g_ulScratchSize = 0;
// Created at the first compressed entry and kept for later ones until
// LOA_fn_vFreeDecompressionScratch.
Trov::Compressor* g_pDecompressor = nullptr;
char g_szDiagnostic[192] = {};

// A refused entry is read as holding nothing, and the reader that asked for
// it may carry on with defaults: the log says which entry and why.
bool Reject(LOA_st_EntryHeader* pstRecord, const char* szWhy)
{
    // Named by its key, which the tools show; by its place when no open
    // file gives the place a key.
    const BIG_Key ulKey = BIG_fn_ulIndexToKey(pstRecord->m_lIndex);
    if (ulKey != BIG_C_ulNoKey)
        Trov::LogF(Trov::LogError, "LOA: entry 0x%08X's header refused: %s\n", ulKey, szWhy);
    else
        Trov::LogF(Trov::LogError, "LOA: entry header of index %d refused: %s\n", int(pstRecord->m_lIndex), szWhy);
    // When unpacking fails the payload already points at the packed bytes; clearing it keeps them
    // from being read as data.
    pstRecord->m_ulPayloadLength = 0;
    pstRecord->m_pPayload = nullptr;
    return false;
}

// Makes room for ulSize bytes plus a margin: 1024 asks for 1024 + 64 + 67 = 1155. The block only
// grows, and its old contents are not carried over, so payloads handed out from it earlier become
// invalid.
bool GrowScratch(u32 ulSize)
{
    const u32 ulWanted = ulSize + ulSize / 16 + 67;
    if (g_ulScratchSize >= ulWanted)
        return true;
    // The old block is freed only once the new one exists, so a failed allocation leaves pointer
    // and size matching.
    u8* pNew = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulWanted));
    if (!pNew)
        return false;
    ENG_fn_vAlignedFree16(g_pScratch);
    g_pScratch = pNew;
    g_ulScratchSize = ulWanted;
    return true;
}

// Expands an LZO1X payload into the scratch block; true only when it yields
// exactly the announced size. The decompressor is the bounds-checked one, so
// a damaged stream fails instead of writing outside the block.
bool Decompress(const u8* pInput, u32 ulInputSize, u32 ulOutputSize)
{
    if (!GrowScratch(ulOutputSize))
        return false;
    if (!g_pDecompressor)
        g_pDecompressor = Trov::CreateLzoDecompressor(nullptr, true);
    if (!g_pDecompressor)
        return false;
    g_pDecompressor->SetInput(pInput, ulInputSize);
    g_pDecompressor->SetOutput(g_pScratch, ulOutputSize);
    // Input and output are given whole, so a single step must finish the stream; any other result
    // counts as failure.
    const s32 lStep = g_pDecompressor->Step();
    return lStep == Trov::CompressorFinished && g_pDecompressor->GetOutputSize() == ulOutputSize;
}

// Takes n bytes at the cursor, or marks the buffer overrun and answers null.
inline const u8* Take(LOA_st_LoadBuffer* pBuffer, u32 n)
{
    // Comparing with what is left, instead of adding n to the cursor, cannot wrap for a huge n. It
    // relies on the cursor never passing the length.
    if (n <= pBuffer->m_ulLength - pBuffer->m_ulCursor) {
        const u8* p = pBuffer->m_pData + pBuffer->m_ulCursor;
        pBuffer->m_ulCursor += n;
        return p;
    }
    // Moving to the end makes every later read of one byte or more fail too, so no value is taken
    // from a wrong position after an overrun.
    pBuffer->m_ulCursor = pBuffer->m_ulLength;
    pBuffer->m_bOverrun = 1;
    return nullptr;
}

// All or nothing: if the bytes for the whole group are not there, every float is 0, not just the
// missing ones.
void ReadFloats(LOA_st_LoadBuffer* pBuffer, f32* pOut, u32 ulCount)
{
    const u8* p = Take(pBuffer, 4 * ulCount);
    for (u32 i = 0; i < ulCount; ++i)
        pOut[i] = p ? Trov::ReadF32Le(p + 4 * i) : 0.0f;
}

}  // namespace

void LOA_fn_vResetEntryHeader(LOA_st_EntryHeader* pstRecord)
{
    *pstRecord = LOA_st_EntryHeader{};
}

// Returns false for a refused entry, which then has no payload. pRaw must be writable, since a
// flag is set in it, and must outlive the record, whose part pointers lead into it.
bool LOA_fn_bParseEntryHeader(u8* pRaw, s32 lIndex, u32 ulSize, LOA_st_EntryHeader* pstRecord)
{
    LOA_fn_vResetEntryHeader(pstRecord);
    pstRecord->m_lIndex = lIndex;
    g_szDiagnostic[0] = 0;
    // An entry of size 0 is valid and has no header at all; pRaw is not touched and may be null
    // here.
    if (ulSize == 0) {
        pstRecord->m_bOwnsParts = 1;
        pstRecord->m_bEmptyEntry = 1;
        return true;
    }
    if (ulSize < 2 || !pRaw)
        return Reject(pstRecord, "shorter than its 2-byte header");

    const u8 ucVersion = pRaw[0];
    const u8 ucFlags = pRaw[1];
    if (ucVersion > LOA_C_ucEntryVersion) {
        Trov::FormatArgs(g_szDiagnostic, sizeof g_szDiagnostic,
                         "The file format version is new than the current supported version.\nFile Version: "
                         "%d\nCurrent Version: %d",
                         int(ucVersion), int(LOA_C_ucEntryVersion));
        return Reject(pstRecord, "a format version newer than this engine reads");
    }
    if (ucVersion == 0) {
        Trov::FormatArgs(g_szDiagnostic, sizeof g_szDiagnostic,
                         "The file format for this file is out of date and not supported anymore.\nFile Version: "
                         "%d\nCurrent Version: %d",
                         int(ucVersion), int(LOA_C_ucEntryVersion));
        return Reject(pstRecord, "format version 0, no longer read");
    }
    if (ucFlags & LOA_C_ucEntryUnsupportedFlags) {
        Trov::FormatArgs(g_szDiagnostic, sizeof g_szDiagnostic,
                         "The file format for this file is out of date and not supported anymore.\nFile Flags: "
                         "%d\nSupported Flags: %d",
                         int(ucFlags), int(LOA_C_ucEntrySupportedFlags));
        return Reject(pstRecord, "flags this engine does not know");
    }
    pstRecord->m_pHeader = pRaw;

    // Walk the optional parts; a part that would cross the entry's end makes
    // the entry truncated, which the size rule rejects anyway.
    u32 p = 2;
    // p is the place in the entry, ulCounted the sum of the parts. They differ only when the
    // one-byte field is 0, which is passed over but not counted. With 10 bytes and only that
    // field, a value of 1 gives 2 + 1 + 7 = 10 and is accepted; 0 gives 2 + 7 = 9 and is refused
    // below.
    u32 ulCounted = 2;
    if (ucFlags & LOA_C_ucEntryOneByteField) {
        // Each part is checked against ulSize - p before p moves, so p never passes ulSize and the
        // subtraction cannot wrap.
        if (ulSize - p < 1)
            return Reject(pstRecord, "its one-byte field is cut off");
        pstRecord->m_pOneByte = pRaw + p;
        if (pRaw[p])
            ulCounted += 1;
        p += 1;
    }
    if (ucFlags & LOA_C_ucEntryCompressed) {
        if (ulSize - p < 4)
            return Reject(pstRecord, "its compression word is cut off");
        pstRecord->m_pCompressionWord = pRaw + p;
        p += 4;
        ulCounted += 4;
    }
    if (ucFlags & LOA_C_ucEntryReferences) {
        if (ulSize - p < 2)
            return Reject(pstRecord, "its reference count is cut off");
        const u32 n = Trov::ReadU16Le(pRaw + p);
        // The table is a 2-byte count followed by 4 bytes per reference, so 3 references take 14
        // bytes. The record points at the count, which LOA_fn_ulReadReference steps over.
        if (u64(ulSize - p - 2) < u64(n) * 4)
            return Reject(pstRecord, "its reference table runs past its end");
        pstRecord->m_pReferenceTable = pRaw + p;
        pstRecord->m_ulReferenceCount = n;
        p += 2 + 4 * n;
        ulCounted += 2 + 4 * n;
    }
    if (ucFlags & LOA_C_ucEntrySkippedBlock) {
        if (ulSize - p < 4)
            return Reject(pstRecord, "its skipped block's length is cut off");
        const u32 ulBlock = Trov::ReadU32Le(pRaw + p);
        // The length includes its own 4-byte word, so anything below 4 is invalid.
        if (ulBlock < 4 || ulBlock > ulSize - p)
            return Reject(pstRecord, "its skipped block is shorter than its length word or runs past its end");
        pstRecord->m_pSkippedBlock = pRaw + p;
        p += ulBlock;
        ulCounted += ulBlock;
    }
    const u32 ulPayload = ulSize - p;
    ulCounted += ulPayload;
    if (ulCounted != ulSize)
        return Reject(pstRecord, "its parts do not add up to its size");

    pRaw[1] = u8(ucFlags | LOA_C_ucEntryParsed);
    pstRecord->m_pPayload = ulPayload ? pRaw + p : nullptr;
    pstRecord->m_ulPayloadLength = ulPayload;
    if (!pstRecord->m_pCompressionWord)
        return true;

    const u32 ulWord = Trov::ReadU32Le(pstRecord->m_pCompressionWord);
    // A compression word equal to the payload's size marks a payload stored as it is, which is
    // used in place.
    if (ulWord == ulPayload)
        return true;
    // No LZO1X instruction yields more than 256 bytes for each of its own
    // bytes (a long match adds 255 a byte): a larger announced size cannot be
    // met, and is refused before its block is made.
    if (ulWord > LOA_C_ulMaxUncompressedSize || u64(ulWord) > u64(ulPayload) * LOA_C_ulMaxLzoExpansion)
        return Reject(pstRecord, "its announced unpacked size is more than its packed bytes can give");
    if (!Decompress(pRaw + p, ulPayload, ulWord))
        return Reject(pstRecord, "its packed bytes do not unpack to their announced size");
    // This payload lies in the shared scratch block and lasts until another entry is unpacked or
    // the scratch is freed.
    pstRecord->m_pPayload = g_pScratch;
    pstRecord->m_ulPayloadLength = ulWord;
    return true;
}

// Describes the last parsed entry. It is filled only for an unsupported version or flag; other
// refusals leave it empty and appear in the log alone.
const char* LOA_fn_szGetEntryDiagnostic()
{
    return g_szDiagnostic;
}

u32 LOA_fn_ulGetScratchSize()
{
    return g_ulScratchSize;
}

// Ends the life of any payload still in the scratch block, so no buffer may be reading one. The
// next compressed entry creates block and decompressor anew.
void LOA_fn_vFreeDecompressionScratch()
{
    ENG_fn_vAlignedFree16(g_pScratch);
    g_pScratch = nullptr;
    g_ulScratchSize = 0;
    if (g_pDecompressor)
        g_pDecompressor->Destroy();
    g_pDecompressor = nullptr;
}

// ---------------------------------------------------------------- load buffer

LOA_st_LoadBuffer::~LOA_st_LoadBuffer()
{
    // Only a block made by LOA_fn_vReadCompressedBlob is owned; an attached payload is not freed
    // here.
    ENG_fn_vAlignedFree16(m_pOwnedBlock);
}

// Attaching a record starts afresh at its first byte and first reference. Passing null only lets
// go of the record: data and cursor stay readable, while references can no longer be read.
void LOA_st_LoadBuffer::vAttach(LOA_st_EntryHeader* pstRecord)
{
    if (pstRecord)
        vReset();
    m_pstRecord = pstRecord;
    if (!pstRecord)
        return;
    m_pData = pstRecord->m_pPayload;
    // A null payload gets length 0, so Take never hands out bytes from a null pointer.
    m_ulLength = pstRecord->m_pPayload ? pstRecord->m_ulPayloadLength : 0;
    pstRecord->m_bEmptyEntry = 0;
}

void LOA_st_LoadBuffer::vReset()
{
    m_pstRecord = nullptr;
    m_lReferenceCursor = 0;
    m_pData = nullptr;
    m_ulLength = 0;
    m_ulCursor = 0;
    ENG_fn_vAlignedFree16(m_pOwnedBlock);
    m_pOwnedBlock = nullptr;
    m_ulOwnedLength = 0;
    m_bOverrun = 0;
}

// Integers are little-endian in the data. The output is written on failure too, as 0.
void LOA_fn_vReadInt(LOA_st_LoadBuffer* pBuffer, u32* pulOut)
{
    const u8* p = Take(pBuffer, 4);
    *pulOut = p ? Trov::ReadU32Le(p) : 0;
}

void LOA_fn_vReadInt(LOA_st_LoadBuffer* pBuffer, s32* plOut)
{
    const u8* p = Take(pBuffer, 4);
    *plOut = p ? s32(Trov::ReadU32Le(p)) : 0;
}

u32 LOA_fn_ulReadInt(LOA_st_LoadBuffer* pBuffer)
{
    const u8* p = Take(pBuffer, 4);
    return p ? Trov::ReadU32Le(p) : 0;
}

u16 LOA_fn_uwReadShort(LOA_st_LoadBuffer* pBuffer)
{
    const u8* p = Take(pBuffer, 2);
    return p ? Trov::ReadU16Le(p) : 0;
}

u8 LOA_fn_ucReadByte(LOA_st_LoadBuffer* pBuffer)
{
    const u8* p = Take(pBuffer, 1);
    return p ? *p : 0;
}

// Fills pOut completely in either case: with the data, or with zeros when fewer than ulSize bytes
// are left.
void LOA_fn_vReadBytes(LOA_st_LoadBuffer* pBuffer, void* pOut, u32 ulSize)
{
    const u8* p = Take(pBuffer, ulSize);
    if (p)
        std::memcpy(pOut, p, ulSize);
    else if (ulSize)
        std::memset(pOut, 0, ulSize);
}

f32 LOA_fn_fReadFloat(LOA_st_LoadBuffer* pBuffer)
{
    f32 f;
    ReadFloats(pBuffer, &f, 1);
    return f;
}

void LOA_fn_vReadVector(LOA_st_LoadBuffer* pBuffer, MTH_st_Vector3* pstOut)
{
    f32 af[3];
    ReadFloats(pBuffer, af, 3);
    *pstOut = {af[0], af[1], af[2]};
}

// Takes 64 bytes, straight into the matrix in its memory order.
void LOA_fn_vReadMatrix(LOA_st_LoadBuffer* pBuffer, MTH_st_Matrix* pstOut)
{
    ReadFloats(pBuffer, &pstOut->m[0][0], 16);
}

// The matrix comes first in the data and the vector after it, 76 bytes together.
void LOA_fn_vReadTransform(LOA_st_LoadBuffer* pBuffer, MTH_st_Matrix* pstMatrix, MTH_st_Vector3* pstVector)
{
    LOA_fn_vReadMatrix(pBuffer, pstMatrix);
    LOA_fn_vReadVector(pBuffer, pstVector);
}

// Returns a pointer into the buffer's data, not a copy, so it is valid only as long as that block;
// ENG_fn_szDuplicate makes a lasting one. The cursor moves past the terminating zero: "abc" takes
// 4 bytes.
const char* LOA_fn_szReadString(LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulLeft = pBuffer->m_ulLength - pBuffer->m_ulCursor;
    const u8* pStart = pBuffer->m_pData ? pBuffer->m_pData + pBuffer->m_ulCursor : nullptr;
    const void* pEnd = pStart ? std::memchr(pStart, 0, ulLeft) : nullptr;
    if (!pEnd) {
        // Asking for one byte more than is left cannot succeed, even in an empty buffer.
        Take(pBuffer, ulLeft + 1);  // marks the overrun
        return "";
    }
    pBuffer->m_ulCursor += u32(static_cast<const u8*>(pEnd) - pStart) + 1;
    return reinterpret_cast<const char*>(pStart);
}

// References have their own cursor and do not move the payload's. Reading past the table sets the
// same overrun flag but leaves the payload cursor where it is.
BIG_Key LOA_fn_ulReadReference(LOA_st_LoadBuffer* pBuffer)
{
    const LOA_st_EntryHeader* pstRecord = pBuffer->m_pstRecord;
    const u32 ulCursor = u32(pBuffer->m_lReferenceCursor);
    if (!pstRecord || !pstRecord->m_pReferenceTable || pBuffer->m_lReferenceCursor < 0 ||
        ulCursor >= pstRecord->m_ulReferenceCount) {
        pBuffer->m_bOverrun = 1;
        return 0xFFFFFFFFu;
    }
    ++pBuffer->m_lReferenceCursor;
    // Skips the 2-byte count at the start of the table: reference 2 is at 2 + 4 * 2 = 10.
    return Trov::ReadU32Le(pstRecord->m_pReferenceTable + 2 + 4 * ulCursor);
}

// Reads the unpacked length, treats everything left as one zlib stream, and makes the buffer
// continue at the start of the unpacked block. Nothing can follow the stream in the same data,
// since the old position is gone afterwards.
void LOA_fn_vReadCompressedBlob(LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulLength = LOA_fn_ulReadInt(pBuffer);
    const u32 ulLeft = pBuffer->m_ulLength - pBuffer->m_ulCursor;
    // Deflate expands by at most about 1032 to 1: a larger announced length
    // is a damaged entry, refused before anything that size is allocated.
    constexpr u64 kMaxRatio = 1032;
    // With 10 bytes left, up to 10 * 1032 + 64 = 10384 bytes are accepted. A length of 0 still
    // gets a small block, so a null pointer here means refusal or a failed allocation.
    u8* pBlock = u64(ulLength) <= u64(ulLeft) * kMaxRatio + 64
                     ? static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulLength ? ulLength : 16))
                     : nullptr;
    if (!pBlock) {
        pBuffer->m_ulCursor = pBuffer->m_ulLength;
        pBuffer->m_bOverrun = 1;
        return;
    }
    uLongf ulOut = ulLength;
    // An empty buffer has no data pointer; the new block stands in as a valid address, with 0
    // bytes to read from it.
    const Bytef* pIn = pBuffer->m_pData ? pBuffer->m_pData + pBuffer->m_ulCursor : pBlock;
    const int iResult = uncompress(pBlock, &ulOut, pIn, ulLeft);
    // The stream may come from the block being replaced: free it afterwards.
    ENG_fn_vAlignedFree16(pBuffer->m_pOwnedBlock);
    pBuffer->m_pOwnedBlock = pBlock;
    pBuffer->m_ulOwnedLength = ulLength;
    pBuffer->m_pData = pBlock;
    pBuffer->m_ulCursor = 0;
    if (iResult == Z_OK) {
        // The stream may give less than was announced; only the bytes really produced can be read.
        pBuffer->m_ulLength = u32(ulOut);
    } else {
        pBuffer->m_ulLength = 0;
        pBuffer->m_bOverrun = 1;
    }
}

u32 LOA_fn_ulRemaining(const LOA_st_LoadBuffer* pBuffer)
{
    return pBuffer->m_ulLength - pBuffer->m_ulCursor;
}

bool LOA_fn_bIsOverrun(const LOA_st_LoadBuffer* pBuffer)
{
    return pBuffer->m_bOverrun != 0;
}

// Meant to be asked before a count from the data is trusted for an allocation or a loop. The
// 64-bit size lets a caller multiply count and element size without wrapping. After an overrun the
// answer is false even for 0 bytes.
bool LOA_fn_bFits(const LOA_st_LoadBuffer* pBuffer, u64 ullBytes)
{
    return !LOA_fn_bIsOverrun(pBuffer) && ullBytes <= LOA_fn_ulRemaining(pBuffer);
}

void LOA_fn_vSkip(LOA_st_LoadBuffer* pBuffer, u32 ulBytes)
{
    Take(pBuffer, ulBytes);
}

// The whole table's count, not what is left to read; 0 without a record.
u32 LOA_fn_ulReferenceCount(const LOA_st_LoadBuffer* pBuffer)
{
    return pBuffer->m_pstRecord ? pBuffer->m_pstRecord->m_ulReferenceCount : 0;
}

// Remembers both cursors and the overrun flag for a trial read. A mark holds no pointer, so it
// must not be used across LOA_fn_vReadCompressedBlob or vAttach, after which its offset would
// count in other data.
LOA_st_ReadMark LOA_fn_stMark(const LOA_st_LoadBuffer* pBuffer)
{
    return LOA_st_ReadMark{pBuffer->m_ulCursor, pBuffer->m_lReferenceCursor, pBuffer->m_bOverrun};
}

void LOA_fn_vRewind(LOA_st_LoadBuffer* pBuffer, const LOA_st_ReadMark& stMark)
{
    pBuffer->m_ulCursor = stMark.m_ulCursor;
    pBuffer->m_lReferenceCursor = stMark.m_lReferenceCursor;
    // Restoring the flag as well lets a failed trial read be undone completely.
    pBuffer->m_bOverrun = stMark.m_bOverrun;
}

// The copy comes from ENG_fn_pAlignedAlloc16, so the caller frees it with ENG_fn_vAlignedFree16.
// The result is null when the allocation fails; szText itself must not be null.
char* ENG_fn_szDuplicate(const char* szText)
{
    const size_t n = std::strlen(szText) + 1;
    char* p = static_cast<char*>(ENG_fn_pAlignedAlloc16(u32(n)));
    if (p)
        std::memcpy(p, szText, n);
    return p;
}
