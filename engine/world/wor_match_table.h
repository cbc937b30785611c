#pragma once
// The update match table of the engine state (the instances of model objects
// recorded while a main world loads, with what they share) and the deferred
// release of textures.
#include "trov/core/trov_types.h"

struct ENG_st_EngineState;
struct GAO_st_GameObject;
struct TEX_st_Texture;

// An instance of a model object. The words after the two objects belong to
// the game-object loader.
struct WOR_st_MatchInstance {
    u32 m_ulKey;
    GAO_st_GameObject* m_pstInstance;
    GAO_st_GameObject* m_pstModel;  // null when not matched
    u32 m_aulLoaderWords[8];
};

// What the instances of one model share.
struct WOR_st_MatchShare {
    GAO_st_GameObject* m_pstModel;
    void** m_ppResources;
    void** m_ppGeometry;
    u8 m_ucUnused;
    u8 m_ucLengthPlusOne;  // low 7 bits: array length plus one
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
// only clears the made flag.
void WOR_fn_vDeinitMatchTable(ENG_st_EngineState* pState);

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
