#pragma once
// The update match table of the engine state (the instances of model objects
// recorded while a main world loads, with what they share) and the deferred
// release of textures.
#include "trov/core/trov_types.h"

struct ENG_st_EngineState;
struct GAO_st_GameObject;
struct TEX_st_Texture;

struct GDRV_st_Geometry;

// An instance of a model object (its template), as the game-object loader
// records it: the template's key, both objects (one reference each; the
// model fills in when it loads), the level-of-detail index and count as
// stored, and for more than one level (count AND 0x7F) - 1 zeroed 28-byte
// level records.
struct WOR_st_MatchInstance {
    u32 m_ulKey;
    GAO_st_GameObject* m_pstInstance;
    GAO_st_GameObject* m_pstModel;  // null when not matched
    u8 m_ucLodIndex;
    u8 m_ucLevelCount;  // kept as read; no match step walks the levels
    u8* m_pucLevels;
    u32 m_aulOverride[6];
};
constexpr u32 WOR_C_ulMatchLevelRecordSize = 28;

// What the instances of one model share: its further levels of detail.
struct WOR_st_MatchShare {
    GAO_st_GameObject* m_pstModel;     // one reference
    void** m_ppResources;
    GDRV_st_Geometry** m_ppGeometry;   // levels 1 and up, each counted
    u8 m_ucFirstLevel;
    u8 m_ucLengthPlusOne;  // low 7 bits: array length plus one (the level count)
    u8 m_ucResourceKind;   // 1: loader-registered resources
};

constexpr u32 WOR_C_ulMatchRecords = 16384;

// Once per main-world load (nothing when already made): when the table is
// enabled both buffers are allocated zeroed, else none; made = 1, counts 0.
void WOR_fn_vInitMatchTable(ENG_st_EngineState* pState);
// The next share record, zeroed; null when the table has no buffer or is full.
WOR_st_MatchShare* WOR_fn_pAddShareRecord(ENG_st_EngineState* pState);
// The next instance record, zeroed; null when the table has no buffer or is full.
WOR_st_MatchInstance* WOR_fn_pAddInstanceRecord(ENG_st_EngineState* pState);
// The share record of an object, following instance-of-instance chains; null
// when none.
WOR_st_MatchShare* WOR_fn_pFindMatch(ENG_st_EngineState* pState, const GAO_st_GameObject* pObject);
// Drops the table's extra references and frees its buffers; a disabled table
// only clears the made flag. The number of matched instances is kept for
// WOR_fn_ulSharedInstanceCount.
void WOR_fn_vDeinitMatchTable(ENG_st_EngineState* pState);
// Instances whose template has loaded: in the table while it is made, else
// as the last table held them when it went.
u32 WOR_fn_ulSharedInstanceCount(const ENG_st_EngineState* pState);

// Textures whose release waits until the display can no longer use them.
constexpr u32 WOR_C_ulDeferredTextures = 512;
struct WOR_st_DeferredTexture {
    TEX_st_Texture* m_pstTexture;
    u32 m_ulFrame;  // frame number at which it was queued
};
struct WOR_st_DeferredTextureList {
    u32 m_ulCount;
    u32 m_ulCurrentFrame;
    WOR_st_DeferredTexture m_astEntries[WOR_C_ulDeferredTextures];
};

// The super-texture manager's list.
WOR_st_DeferredTextureList* WOR_fn_pstDeferredTextures();
// Queues a texture at the current frame; false when the list is full (the
// caller then still holds the texture).
bool WOR_fn_bQueueTextureRelease(WOR_st_DeferredTextureList* pList, TEX_st_Texture* pTexture);
// Releases every texture queued at least four frames before the current one.
void WOR_fn_vReleaseDeferredTexturesOf(WOR_st_DeferredTextureList* pList);
