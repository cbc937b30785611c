#pragma once
// Textures as materials and the graphics start-up meet them: the load
// callbacks of texture resources, texture lists and cube-map sets, the default
// texture, the texture-id table with the holders that share its ids, and the
// texture manager with its five id lists, its holder list and its load queue.
//
// A material layer never points at a texture directly: each texture slot is a
// holder that knows a base texture (loaded with the material) and a streamed
// texture named by a second key. Holders of one streamed key share one id of
// the 2,048-entry table; the renderer asks the holder at bind time which
// texture to show.
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_types.h"

struct TEX_st_Texture;
struct TEX_st_TextureHolder;

constexpr u32 TEX_C_ulMaxTextureIds = 2048;
constexpr u16 TEX_C_uwNoTextureId = 0xFFFF;
constexpr u32 TEX_C_ulMaxHolders = 4096;
constexpr u32 TEX_C_ulMaxLoadRequests = 512;
constexpr u32 TEX_C_ulIdListCount = 5;
// List number of an id in no list, and of ids filled by a texture batch.
constexpr u8 TEX_C_ucNoList = 255;
constexpr u8 TEX_C_ucBatchList = 3;
constexpr u8 TEX_C_ucDefaultIdPriority = 255;
constexpr u8 TEX_C_ucDefaultHolderPriority = 128;

struct TEX_st_TextureIdEntry {
    TEX_st_Texture* m_pstTexture;
    TEX_st_TextureHolder* m_pstFirstHolder;  // chain through the holders' next links
    BIG_Key m_ulKey;                         // BIG_C_ulNoKey: none
    u16 m_uwPrevious;                        // in its list; TEX_C_uwNoTextureId: none
    u16 m_uwNext;
    u32 m_ulStamp;
    u16 m_uwUseCount;
    u8 m_ucPriority;
    u8 m_ucList;  // 0..4, TEX_C_ucNoList
};

struct TEX_st_TextureIdTable {
    u32 m_ulIdsInUse;
    u32 m_ulMostIdsInUse;
    u64 m_aullLoaded[TEX_C_ulMaxTextureIds / 64];     // bit set: the id's texture finished loading
    u64 m_aullAllocated[TEX_C_ulMaxTextureIds / 64];  // bit set: the id is allocated
    TEX_st_TextureIdEntry m_astEntries[TEX_C_ulMaxTextureIds];
    u16 m_auwLoadQueue[TEX_C_ulMaxLoadRequests];
    u32 m_ulLoadQueueCount;
};

struct TEX_st_TextureIdList {
    u16 m_uwHead;
    u16 m_uwTail;
    u32 m_ulCount;
    u8 m_ucNumber;
};

// Textures taken out of holders for the scripts to free, with the stamp at
// which they were retired. The array belongs to whoever supplies it.
struct TEX_st_RetiredTexture {
    TEX_st_Texture* m_pstTexture;
    u32 m_ulStamp;
};
struct TEX_st_RetiredTextures {
    u32 m_ulCapacity;
    u32 m_ulCount;
    TEX_st_RetiredTexture* m_pstEntries;
};

struct TEX_st_TextureManager {
    u32 m_ulStamp;
    u32 m_ulAgeLimit;          // default 4
    u32 m_aulScriptValues[2];  // set and read by scripts only; defaults 0 and 16
    u32 m_ulIdsWithTexture;    // ids of lists 1 to 4 that hold a texture
    u32 m_ulMissingBases;      // base textures asked for and not loaded yet
    u32 m_ulStreamedRequests;  // streamed textures asked for
    // The distance-update flag is the super-texture manager's update mode
    // (ENV_st_SuperTextureManager), which the frame task reads.
    u8 m_bStreaming;           // 0 until the application turns it on
    u8 m_bUseIds;              // default 1
    TEX_st_TextureIdList m_astLists[TEX_C_ulIdListCount];
    TEX_st_TextureHolder* m_apstHolders[TEX_C_ulMaxHolders];
    u32 m_ulHolderCount;
    TEX_st_RetiredTextures* m_pstRetired;
    u32 m_ulScriptWord;  // set and read by scripts only; default 0
};

struct TEX_st_TextureHolder {
    TEX_st_Texture* m_pstStreamed;
    TEX_st_Texture* m_pstBase;
    TEX_st_Texture* m_pstOverride;
    TEX_st_TextureHolder* m_pstNext;  // in its id's chain
    u16 m_uwId;                       // TEX_C_uwNoTextureId: none
    u8 m_ucPriority;
    u32 m_ulRetiredSize;  // memory size of the texture last retired
};

// ---- the singletons ----
// The table and the manager made by the graphics start-up; null while none
// exists. Creating one when it exists answers the existing one.
TEX_st_TextureIdTable* TEX_fn_pstCreateTextureIdTable();
// Releases every id's texture and frees the table.
void TEX_fn_vFreeTextureIdTable(TEX_st_TextureIdTable* pstTable);
TEX_st_TextureManager* TEX_fn_pstCreateTextureManager();
// Empties the manager's five lists and frees it.
void TEX_fn_vFreeTextureManager(TEX_st_TextureManager* pstManager);
TEX_st_TextureIdTable* TEX_fn_pstGetTextureIdTable();
TEX_st_TextureManager* TEX_fn_pstGetTextureManager();

// ---- ids ----
// The first clear id, set up empty (key none, priority 255, in no list);
// TEX_C_uwNoTextureId (logged) when all 2,048 are taken or there is no table.
u16 TEX_fn_uwAllocTextureId();
// Releases the entry's texture, clears both bits.
void TEX_fn_vFreeTextureId(u16 uwId);
// The id of a key, searching lists 0 to 4 from their heads.
u16 TEX_fn_uwFindTextureId(BIG_Key ulKey);
// The key's id with one more use, or a new id at the head of list 0 with one
// use and the manager's stamp; TEX_C_uwNoTextureId when none can be had.
u16 TEX_fn_uwGetTextureId(BIG_Key ulKey);
TEX_st_TextureIdEntry* TEX_fn_pstGetTextureIdEntry(u16 uwId);
bool TEX_fn_bIsIdAllocated(u16 uwId);
bool TEX_fn_bIsIdLoaded(u16 uwId);
// The holder joins the chain's head (once) and the use count grows by the delta.
void TEX_fn_vLinkHolder(TEX_st_TextureIdEntry* pstEntry, TEX_st_TextureHolder* pstHolder, u16 uwDelta);
// Nothing for the key none or a key without an index.
void TEX_fn_vBindHolderToKey(TEX_st_TextureHolder* pstHolder, BIG_Key ulKey);
// Takes the holder out of the chain (false when it is not in it); at the
// last use the id leaves its list and is freed.
bool TEX_fn_bUnbindTextureId(TEX_st_TextureHolder* pstHolder, TEX_st_TextureIdEntry* pstEntry);

// ---- the manager's lists ----
void TEX_fn_vUnlinkId(u16 uwId, TEX_st_TextureIdList* pstList);
// Nothing when the id already is in that list; otherwise it takes the list's number.
TEX_st_TextureIdList* TEX_fn_pstPushIdFront(TEX_st_TextureIdList* pstList, u16 uwId);
TEX_st_TextureIdList* TEX_fn_pstPushIdBack(TEX_st_TextureIdList* pstList, u16 uwId);
// Unlinks the id from the list its number names (and for lists 1 to 4 counts
// one texture-holding id less when it holds one).
void TEX_fn_vRemoveFromList(u16 uwId);
// Frees every id of the list and resets it.
void TEX_fn_vEmptyIdList(TEX_st_TextureIdList* pstList);
// Moves every id of list 3 older than the age limit (walking from the tail)
// to the tail of list 0.
void TEX_fn_vAgeTextureIds();

// ---- loading of ids ----
// Queues an id for TEX_fn_vServiceLoadQueue; false (logged) when the queue
// holds 512 requests already.
bool TEX_fn_bQueueIdLoad(u16 uwId);
// Clears the loaded bit and asks the loader for the entry's key; the
// completion sets the bit again (TEX_fn_vMarkIdLoaded).
void TEX_fn_vRequestIdLoad(TEX_st_TextureIdEntry* pstEntry, u16 uwId);
void TEX_fn_vMarkIdLoaded(u16 uwId);
// Requests every queued id and empties the queue.
void TEX_fn_vServiceLoadQueue();
// Every holder of the chain gives its streamed texture up into the retired
// array (its memory size kept in the holder).
void TEX_fn_vRetireIdTextures(TEX_st_TextureIdEntry* pstEntry);
// One reduced copy of the entry's texture becomes every holder's streamed
// texture (their streamed and base textures dropped); the entry lets its go.
void TEX_fn_vReduceIdTextures(TEX_st_TextureIdEntry* pstEntry);
// The id keeps the texture (a reference of its own) in place of the one it
// held (null: none).
void TEX_fn_vSetIdTexture(TEX_st_TextureIdEntry* pstEntry, TEX_st_Texture* pstTexture);
// Moves an id to the head of another list with the manager's stamp.
void TEX_fn_vMoveIdToList(u16 uwId, u8 ucList);

// ---- holders ----
// A holder with no textures, no id and the default priority.
void TEX_fn_vInitTextureHolder(TEX_st_TextureHolder* pstHolder);
// Appends a holder to the manager's list; false (logged, not listed) when
// the list holds 4,096.
bool TEX_fn_bAddHolder(TEX_st_TextureHolder* pstHolder);
// Reads a holder as the material reader meets it: a has-priority byte, the
// base and the streamed key from the entry's references, then the priority
// byte when announced.
void TEX_fn_vReadTextureHolder(TEX_st_TextureHolder* pstHolder, LOA_st_LoadBuffer* pBuffer);
// Requests the base or the streamed texture; true when a streamed key was
// bound.
bool TEX_fn_bLoadHolder(TEX_st_TextureHolder* pstHolder, BIG_Key ulBaseKey, BIG_Key ulStreamedKey);
void TEX_fn_vCopyTextureHolder(TEX_st_TextureHolder* pstDestination, const TEX_st_TextureHolder* pstSource);
// Unbinds, releases the three textures and leaves the manager's list.
void TEX_fn_vFreeTextureHolder(TEX_st_TextureHolder* pstHolder);
// The texture becomes the holder's own (one reference), detached from its id.
void TEX_fn_vSetTextureRef(TEX_st_TextureHolder* pstHolder, TEX_st_Texture* pstTexture);
// Chooses the texture the holder shows now and keeps it (one reference) in
// its base slot, where the caller finds it.
void TEX_fn_vBindMaterialTexture(TEX_st_TextureManager* pstManager, TEX_st_TextureHolder* pstHolder);
// Stores a texture (one reference) in a texture field, dropping the previous one.
void TEX_fn_vReplaceTexture(TEX_st_Texture* pstTexture, TEX_st_Texture** ppstField);

// ---- load callbacks ----
// Textures and cube textures (types 20705 and 3718; a key without data gives
// the default texture), texture lists (21267), cube-map sets (3746).
void* TEX_fn_pstLoadTexture(s32 lIndex, void* pData, u32, u32);
void* TEX_fn_pstLoadTextureList(s32 lIndex, void* pData, u32, u32);
void* TEX_fn_pstLoadCubeMapSet(s32 lIndex, void* pData, u32, u32);

constexpr u16 TEX_C_uwTypeTextureList = 21267;
constexpr u16 TEX_C_uwTypeCubeMapSet = 3746;

struct TEX_st_TextureList {
    u16 m_uwRefCount;
    u16 m_uwCount;
    TEX_st_Texture** m_ppstTextures;
};
// One reference fewer; at zero its textures are released, it leaves the
// loader's table and is freed. A list whose textures are still on their way
// goes once the loader is idle.
void TEX_fn_vReleaseTextureList(TEX_st_TextureList* pstList);

constexpr u32 TEX_C_ulCubeMapSlots = 16;
struct TEX_st_CubeMapSet {
    u16 m_uwRefCount;
    BIG_Key m_ulKey;
    void* m_apData[TEX_C_ulCubeMapSlots];
    u32 m_aulSizes[TEX_C_ulCubeMapSlots];
};
// One shared cube-map slot: holders that show the same set point at the same
// record and each hold one count of it; the set reader replaces its texture.
struct TEX_st_CubeMapSlot {
    u16 m_uwCount;
    TEX_st_Texture* m_pstTexture;  // one reference, null when the slot has none
    u32 m_ulSize;                  // the slot's stored byte count
};
// What the lights module keeps per light key: the 16 slots a set fills and
// the count of cube maps it still waits for.
struct TEX_st_CubeMapTextures {
    TEX_st_CubeMapSlot* m_apstSlots[TEX_C_ulCubeMapSlots];
    u32 m_ulPending;
};
// Drops one count of each slot (a slot at 0 releases its texture and is
// freed); every slot pointer becomes null.
void TEX_fn_vReleaseCubeMapSlots(TEX_st_CubeMapTextures* pstSlots);
// The lights module's lookup of its record for a key, registered at start-up
// (null: no record, the built cubes are dropped).
using TEX_tdfn_pstCubeMapRecord = TEX_st_CubeMapTextures* (*)(BIG_Key ulKey);
void TEX_fn_vSetCubeMapRecordLookup(TEX_tdfn_pstCubeMapRecord pfnLookup);
// Fills the record of the key from the entry's 16 slots at the buffer's
// cursor: a slot record already there takes the new texture in place (every
// holder sharing it sees it), a missing one is made with one count. False
// when the entry is damaged (the slots read so far stay).
bool TEX_fn_bReadCubeMapSet(BIG_Key ulKey, TEX_st_CubeMapSet* pstSet, LOA_st_LoadBuffer* pBuffer);
// A cube texture (one reference) from one slot's ulSize bytes: null for an
// edge of 31 or less, a face that cannot be locked, a later face whose stored
// edge is not its width, or texels beyond the bytes.
TEX_st_Texture* TEX_fn_pstBuildHdrCubeTexture(const u8* pBytes, u32 ulSize);
void TEX_fn_vReleaseCubeMapSet(TEX_st_CubeMapSet* pstSet);

// ---- the default texture ----
// 2 x 2 R5G6B5 magenta and blue checks, made once and held with one
// reference; null while none exists.
void TEX_fn_vCreateDefaultTexture();
TEX_st_Texture* TEX_fn_pstGetDefaultTexture();
// Drops the default texture's reference (nothing when there is none).
void TEX_fn_vReleaseDefaultTexture();
