#pragma once
// Inside the shader cache: the table of slots, the cache record, the store
// and compile steps, and the readers and writers of the cache files. Only
// the cache's own files (and their tests and tools) include this.
#include "engine/graphicdxkit/shaders/shc_cache.h"

constexpr u32 SHC_C_ulSlotCount = 0x40000;
constexpr u32 SHC_C_ulSlotMask = SHC_C_ulSlotCount - 1;
constexpr u32 SHC_C_ulWriteBufferSize = 128 * 1024;
constexpr u32 SHC_C_ulScratchSize = 1024;
constexpr s32 SHC_C_lNoSlot = -1;
// Room for the folder of the cache files, with its final separator.
constexpr u32 SHC_C_ulMaxFolder = 260;

struct SHC_st_Slot {
    SHC_st_CacheKey m_stKey;
    SHC_st_ShaderEntry* m_pstEntry;
    // Holds the key's world group took on the entry's device shader while it
    // is in. They belong to the key, not the entry: keys of several groups
    // may share one entry, and each group gives back only what it took.
    u16 m_uwGroupHolds = 0;
};

// One whole file of a preloaded set; empty when the file was missing. A
// file read from disk keeps its name: the readers tell a named file that is
// cut short or not a cache file, once each.
struct SHC_st_FileData {
    u8* m_pucData;
    u32 m_ulSize;
    char m_szName[SHC_C_ulMaxFolder + 64];
};

// The three files of a shipped set, read before the cache is made.
struct SHC_st_PreloadedSet {
    SHC_st_FileData m_stAssociation;
    SHC_st_FileData m_stList;
    SHC_st_FileData m_stMicrocode;
};

class SHC_cl_ShaderCache {
public:
    SHC_st_Slot m_astSlots[SHC_C_ulSlotCount];
    // Ties an association file to its microcode file.
    u32 m_aulFileSetPair[2];
    u8* m_pucWriteBuffer;
    u32 m_ulWriteFill;
    u8 m_ucReadOnly;
    u32 m_ulKeyCount;       // slots in use
    u32 m_ulListedKeys;     // keys the list file named
    u32 m_ulPreloadedKeys;  // keys the microcode file gave bytecode
    u32 m_ulRecordsWritten;
    u8* m_pucScratch;       // 1 KB, made once
    u32 m_ulBackupInterval;  // 0: no backups
    s32 m_lCurrentGroup;     // -1 none
    // Where a writable cache keeps its files: the engine data folder.
    char m_szFolder[SHC_C_ulMaxFolder];
};

// ---- table ----
u32 SHC_fn_ulHashKey(const SHC_st_CacheKey* pstKey);
SHC_st_Slot* SHC_fn_pstFindSlot(const SHC_st_CacheKey* pstKey, SHC_cl_ShaderCache* poCache);
// Moves the count SHC_fn_ulCacheChanges reads.
void SHC_fn_vNoteCacheChange();
// Puts {key, entry} in the key's slot (a slot that already names an entry
// keeps it); the slot index, or -1 when the key cannot be stored or the
// table is full. Only a newly used slot is counted.
s32 SHC_fn_lInsertSlot(const SHC_st_Slot* pstRecord, SHC_cl_ShaderCache* poCache);
// Gives back the holds the slot's world group took on its entry's shader.
void SHC_fn_vGiveBackGroupHolds(SHC_st_Slot* pstSlot);
// Empties the key's slot; false when the key is absent.
bool SHC_fn_bRemoveSlot(const SHC_st_CacheKey* pstKey, SHC_cl_ShaderCache* poCache);
// Empties a slot and drops its entry reference; the keys after it in its
// probe chain move back so that every one of them is still found.
void SHC_fn_vDropSlotEntry(SHC_cl_ShaderCache* poCache, SHC_st_Slot* pstSlot);
// Empties every slot without touching entries.
void* SHC_fn_pClearSlots(SHC_cl_ShaderCache* poCache);
// Drops every slot's entry reference and empties the table; the number of
// slots that named an entry.
s32 SHC_fn_lReleaseAllEntries(SHC_cl_ShaderCache* poCache);
// A different entry in state 3 with the same bytecode size, CRC-32,
// category and kind.
bool SHC_fn_bFindSharedEntry(SHC_cl_ShaderCache* poCache, const SHC_st_ShaderEntry* pstEntry,
                             SHC_st_Slot** ppstSlot);

// ---- entries ----
// A new entry of that key with count 0; null when memory is out.
SHC_st_ShaderEntry* SHC_fn_pstNewEntry(const SHC_st_CacheKey* pstKey);
// Takes its own 16-byte aligned copy of bytecode, with size and CRC.
bool SHC_fn_bSetBytecode(SHC_st_ShaderEntry* pstEntry, const void* pData, u32 ulSize);
void SHC_fn_vFreeBytecode(SHC_st_ShaderEntry* pstEntry);
// The device shader of the entry's kind from its bytecode, with one
// reference; null when the bytecode is not whole microcode or the device
// refuses it.
GDRV_st_Shader* SHC_fn_pstCreateDeviceShader(const SHC_st_ShaderEntry* pstEntry);
void SHC_fn_vReleaseEntryShader(SHC_st_ShaderEntry* pstEntry);

// True when compilation failed.
bool SHC_fn_bCompileRequest(u8* pucScratch, SHC_st_ShaderEntry* pstEntry, bool bForce);
// Stores a compiled entry; the slot index or -1 when the entry is in no
// slot. *ppstEntry may become the shared entry.
s32 SHC_fn_lStoreShader(SHC_cl_ShaderCache* poCache, SHC_st_Slot* pstSlot, SHC_st_ShaderEntry** ppstEntry,
                        bool bMerged);

// ---- open, close ----
void SHC_fn_vOpenCache(SHC_cl_ShaderCache* poCache, const SHC_st_PreloadedSet* pstPreload);
// Opens a cache that writes its files in a folder (a path ending in its
// separator): the working files there are read when both are valid, else
// the backups are restored first.
void SHC_fn_vOpenWritableCache(SHC_cl_ShaderCache* poCache, const char* szFolder);
// Makes a cache that is not the engine's single cache (tools and tests);
// the engine's comes from SHC_fn_pstCreateCache.
SHC_cl_ShaderCache* SHC_fn_poNewCache();
void SHC_fn_vDeleteCache(SHC_cl_ShaderCache* poCache);
// Makes a cache the one requests go to (null: none).
void SHC_fn_vSetActiveCache(SHC_cl_ShaderCache* poCache);

// ---- world groups ----
s32 SHC_fn_lCreateGroupShaders(SHC_cl_ShaderCache* poCache, u32 ulStartSlot, u8 ucWorldGroup, u32 ulCount);
void SHC_fn_vReleaseCacheGroupShaders(SHC_cl_ShaderCache* poCache, u8 ucWorldGroup);

// ---- files ----
bool SHC_fn_bLoadWholeFile(SHC_st_FileData* pstPair, const char* szName);
void SHC_fn_vLoadListKeys(SHC_cl_ShaderCache* poCache, const SHC_st_FileData* pstList);
s32 SHC_fn_lLoadAssociations(SHC_cl_ShaderCache* poCache, const SHC_st_FileData* pstAssociation);
void* SHC_fn_pLoadMicrocode(SHC_cl_ShaderCache* poCache, const SHC_st_FileData* pstMicrocode);

s32 SHC_fn_lWriteListFile(SHC_cl_ShaderCache* poCache);
s32 SHC_fn_lWriteAssociationFile(SHC_cl_ShaderCache* poCache);
// Appends the entry's record and notes its position in the entry.
void SHC_fn_vAppendMicrocode(SHC_cl_ShaderCache* poCache, SHC_st_ShaderEntry* pstEntry);
// 0 valid (the file-set pair taken), 1 missing or unreadable, -1 invalid.
s32 SHC_fn_lCheckAssociationFile(SHC_cl_ShaderCache* poCache);
// 0 valid, 1 missing, unreadable or byte 20 not '.', -1 invalid.
s32 SHC_fn_lCheckMicrocodeFile(SHC_cl_ShaderCache* poCache);
bool SHC_fn_bRestoreBackup(const SHC_cl_ShaderCache* poCache);
bool SHC_fn_bBackupDue(const SHC_cl_ShaderCache* poCache);
bool SHC_fn_bAllocWriteBuffer(SHC_cl_ShaderCache* poCache);
