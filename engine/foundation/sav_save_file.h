#pragma once
// Saved-game files in the user's documents folder ("<documents>/Varn Pelmora/"):
// an 8,287-byte header (the rich saved-game media header "RGMH" and the
// engine's fields), the payload and a PNG thumbnail.
//
// A saved game is written to a temporary file beside its target, flushed to
// the disk, then renamed over the target: a crash or a full disk leaves
// either the old files or the new one, never a half-written save. A save that
// replaces another deletes the old file only after the new one is in place.
//
// These functions run on the storage device's worker thread (one at a time).
#include "engine/foundation/eng_array.h"
#include "engine/foundation/sav_common.h"
#include "trov/core/trov_types.h"

constexpr u32 SAV_C_ulSaveHeaderSize = 8287;
constexpr u32 SAV_C_ulMediaHeaderSize = 8232;
constexpr u32 SAV_C_ulMaxHeaderValues = 8;
constexpr u32 SAV_C_ulHeaderTextLength = 1024;  // UTF-16 characters with the terminator
// Paths are UTF-8 here; 260 UTF-16 characters take at most this many bytes.
constexpr u32 SAV_C_ulPathBytes = 784;

// Calendar time of a save: year, month, day, hour, minute, second.
struct SAV_st_DateTime {
    u16 m_uwYear;
    u16 m_uwMonth;
    u16 m_uwDay;
    u16 m_uwHour;
    u16 m_uwMinute;
    u16 m_uwSecond;
};

// The header of a saved-game file as read or written, with the file's path.
struct SAV_st_SaveFileHeader {
    char m_szPath[SAV_C_ulPathBytes];
    u64 m_ullThumbnailOffset;
    // The thumbnail is written after the payload but never read back, and a
    // file whose payload count is not 1 is refused: both are kept as read.
    u32 m_ulThumbnailSize;
    u32 m_ulPayloadCount;
    u32 m_ulPayloadCrc;
    u32 m_ulPayloadSize;
    SAV_st_DateTime m_stTime;  // UTC
    u32 m_ulTag;
    u32 m_aulValues[SAV_C_ulMaxHeaderValues];
};

// One listed saved game.
struct SAV_st_SaveListEntry {
    char m_szPath[SAV_C_ulPathBytes];
    u16 m_auwTime[6];  // year, month, day, hour, minute, second
    u32 m_aulValues[SAV_C_ulMaxHeaderValues];
    u32 m_ulTag;
};

// The cached user folder with a trailing separator: the documents folder
// followed by "Varn Pelmora/"; "./" when the documents folder is unknown.
const char* SAV_fn_pszGetUserFolder();
// Forgets the cached folder, so that the next call looks it up again (the
// folder follows KOVA_HOME, which tests change).
void SAV_fn_vForgetUserFolder();

// The thumbnail image (a PNG), made once and kept for the life of the process.
void SAV_fn_vLoadTitleResource(const u8** ppData, u32* pulSize);

// Writes a saved game at szPath (see above). False when more than 8 header
// values are given or any step fails; the target is then as it was.
bool SAV_fn_bWriteSaveFile(const char* szPath, const void* pPayload, u32 ulPayloadSize, u32 ulTag,
                           const char16_t* pwszName, const char16_t* pwszComment, const u32* pulValues,
                           u32 ulValueCount, SAV_st_SaveFileHeader* pHeader);

// Reads and checks a header: the file holds at least the header and less
// than 4 GiB, the magic is "RGMH", the game identifier is ours and the payload
// count is 1. With a payload buffer, the payload must also fit ulCapacity,
// read in full and match its CRC-32.
bool SAV_fn_bReadSaveFile(const char* szPath, SAV_st_SaveFileHeader* pHeader, void* pPayload, u32 ulCapacity);

// The device's operations over its save list (an array of SAV_st_SaveListEntry).
// Each answers a status code of sav_common.h.
s32 SAV_fn_lEnumerateSaves(ENG_st_Array* pList);
s32 SAV_fn_lWriteSave(ENG_st_Array* pList, s32 lIndex, u32 ulTag, const char16_t* pwszName,
                      const char16_t* pwszComment, const u32* pulValues, u32 ulValueCount, const void* pPayload,
                      u32 ulPayloadSize);
// A read answers the payload's size in *pulSize.
s32 SAV_fn_lReadSave(const ENG_st_Array* pList, s32 lIndex, void* pBuffer, u32 ulCapacity, u32* pulSize);
s32 SAV_fn_lDeleteSave(ENG_st_Array* pList, s32 lIndex);
// Bytes missing on the user folder's disk for ulFileCount saves of
// ulPayloadSize bytes (0 when there is room). 19 when the folder cannot be
// made or the disk cannot be asked.
s32 SAV_fn_lCheckFreeSpace(u32* pulMissing, u32 ulFileCount, u32 ulPayloadSize);

// Cleans a save name for a file name: leading spaces skipped, the nine
// characters \ / : * ? " < > | and control characters replaced by '-'.
// Writes UTF-8 (unpaired surrogates become U+FFFD) of at most ulMaxUnits
// UTF-16 characters and ulMaxBytes bytes, whole characters only. Answers the
// bytes written; 0 when nothing but spaces (or nothing) remains.
u32 SAV_fn_ulCleanSaveName(const char16_t* pwszName, char* szOut, u32 ulMaxUnits, u32 ulMaxBytes);

// Writes a file whole or not at all (Trov::WriteFileAtomically: a temporary
// file beside the target, flushed, then renamed over it), reporting its steps
// to the write-step hook. False when any step fails or the path is longer
// than a save path; the target is then as it was.
bool SAV_fn_bReplaceFile(const char* szPath, const SAV_st_Piece* pPieces, u32 ulCount);

// Test hooks; null members (or a null record) restore the system's own.
enum SAV_e_WriteStep : u32 {
    SAV_e_WriteStep_TempCreated = 1,
    SAV_e_WriteStep_PieceWritten,  // with the piece's number, from 0
    SAV_e_WriteStep_Flushed,
    SAV_e_WriteStep_Renamed,
    SAV_e_WriteStep_OldDeleted,    // a replaced save's old file is gone
};
struct SAV_st_FileHooks {
    void (*m_pfnGetTime)(SAV_st_DateTime* pUtc, SAV_st_DateTime* pLocal);
    bool (*m_pfnQueryDisk)(const char* szFolder, u64* pullClusterSize, u64* pullFreeBytes);
    void (*m_pfnWriteStep)(SAV_e_WriteStep eStep, u32 ulPiece);
};
void SAV_fn_vSetFileHooks(const SAV_st_FileHooks* pHooks);
