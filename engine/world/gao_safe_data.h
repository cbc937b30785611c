#pragma once
// The safe-data snapshot and the deferred material changes.
//
// While the drawing runs on a worker thread, animation, physics and AI go on
// changing the live objects. So that display code never reads a half-changed
// object, once per frame the placement, box, visual or light of every drawn
// object, and every viewport with its camera, is copied into one linear
// buffer of tagged records; display code on a thread whose snapshot flag is
// set reads these copies. The other way round, script changes to render
// materials and to the materials of geometry elements are queued and applied
// between frames, when no drawing runs.
//
// Capacities are checked: a record that does not fit is not written (its
// object keeps no handle), light ids past the table are not entered, the
// 4,097th object of a frame and the 257th element-material slot are refused,
// and a change that does not fit the change buffer is dropped. A refusal
// gives back every reference it took.
#include "engine/foundation/mth_types.h"
#include "engine/foundation/geo_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct GAO_st_Visual;
struct LGT_st_Light;
struct MAT_st_Material;
struct REN_st_Viewport;
struct TEX_st_Texture;
struct WOR_st_World;

constexpr u32 GAO_C_ulSafeBufferSize = 0x100000;
constexpr u32 GAO_C_ulSafeOffsetMask = 0xFFFFF;
constexpr u32 GAO_C_ulSafeGenerationShift = 20;
constexpr u32 GAO_C_ulSafeGenerations = 2048;
constexpr u32 GAO_C_ulSafeLightIds = 256;
constexpr u32 GAO_C_ulSafeObjects = 4096;
constexpr u32 GAO_C_ulSafeSlots = 256;
constexpr u32 GAO_C_ulSafeChangeBytes = 0x2000;
constexpr u32 GAO_C_ulSafeNone = 0xFFFFFFFF;
// The light-id table and the recorded-object array (4-byte cells) open
// every frame's buffer; the first record follows them.
constexpr u32 GAO_C_ulSafeFirstRecord = GAO_C_ulSafeLightIds * 4 + GAO_C_ulSafeObjects * 4;
static_assert(GAO_C_ulSafeFirstRecord == 0x4400);

// Record tags (their bytes in memory: "AG", "IL", "IV").
constexpr u16 GAO_C_uwSafeTagObject = 0x4741;
constexpr u16 GAO_C_uwSafeTagLight = 0x4C49;
constexpr u16 GAO_C_uwSafeTagViewport = 0x5649;
// Content flags of an object record.
enum : u16 {
    GAO_C_uwSafeMatrix = 0x1,
    GAO_C_uwSafeBox = 0x2,
    GAO_C_uwSafeVisual = 0x4,
    GAO_C_uwSafeEffectList = 0x8,
};

// An object or light record starts with this; the visual or light copy
// follows at GAO_C_ulSafeCopyOffset.
struct GAO_st_SafeRecordHead {
    u16 m_uwTag;
    u16 m_uwFlags;
    MTH_st_Matrix m_stMatrix;
    GEO_st_Box m_stBox;  // written only with GAO_C_uwSafeBox
};

// A viewport record: the viewport, its camera and the camera's matrix.
struct GAO_st_SafeViewportHead {
    u16 m_uwTag;
    u16 m_uwZero;
};
// Where the copies start within their records (pointer-aligned).
constexpr u32 GAO_C_ulSafeCopyOffset = (sizeof(GAO_st_SafeRecordHead) + 7) & ~7u;
constexpr u32 GAO_C_ulSafeViewportCopy = (sizeof(GAO_st_SafeViewportHead) + 7) & ~7u;

// Element-material slot: the material (one reference held) for a slot of
// one element of an object's geometry, in every level of detail.
struct GAO_st_SafeSlot {
    GAO_st_GameObject* m_pstObject;
    u32 m_ulElement;
    u32 m_ulMaterialSlot;
    MAT_st_Material* m_pstMaterial;
};

// A queued change; its payload lies in the change buffer at the offset.
struct GAO_st_SafeChange {
    u8 m_ucKind;
    u8 m_ucFlags;  // bit 0 pixel shader, bit 1 vertex shader
    u16 m_uwPayloadSize;
    MAT_st_Material* m_pstMaterial;  // one reference held
    s32 m_lPayload;                  // -1: none
};
enum : u8 {
    GAO_C_ucChangeColour = 0,
    GAO_C_ucChangeVertexW = 1,
    GAO_C_ucChangeParam2 = 2,
    GAO_C_ucChangeParam6 = 3,
    GAO_C_ucChangeParam8 = 4,
    GAO_C_ucChangeParam7 = 5,
    GAO_C_ucChangeLayerTexture = 6,
    GAO_C_ucChangeUVOffset = 7,
    GAO_C_ucChangeUVRotation = 8,
    GAO_C_ucChangeUVScale = 9,
};
// Payload of the layer-texture change.
struct GAO_st_SafeTexturePayload {
    TEX_st_Texture* m_pstTexture;  // one reference held, may be null
    u32 m_ulSlot;                  // slot type in bits 0-30, override flag in bit 31
};
// Payload of the layer-transform changes (kind 8 uses the first value).
struct GAO_st_SafeTransformPayload {
    u32 m_ulLayer;
    f32 m_afValues[2];
};

struct GAO_st_SafeData {
    u8* m_pBuffer;
    u32 m_ulOffsetWord;  // bits 0-19 next free byte, 20-30 generation
    u32 m_ulFrameStart;  // the offset word at the last reset; kept for a debugger
    u32 m_ulLightIdCount;
    u32 m_ulLightIdCapacity;
    u32* m_pulLightIds;  // offset words of the light copies, or GAO_C_ulSafeNone
    u32 m_ulObjectCount;
    u32 m_ulObjectCapacity;
    u32* m_pulObjects;   // cells of the recorded objects
    u32 m_ulSlotCount;
    u32 m_ulSlotCapacity;
    GAO_st_SafeSlot m_astSlots[GAO_C_ulSafeSlots];
    u32 m_ulChangeUsed;
    u32 m_ulChangeCapacity;
    u8* m_pChanges;
    // The snapshot's copy of the world, null until one was stored this frame.
    WOR_st_World* m_pstWorld;
};

// The engine's snapshot record (made at engine start); null before.
GAO_st_SafeData* GAO_fn_pstGetSafeData();
// Makes the record and its buffers and clears the calling thread's snapshot
// flag; false when memory is out. GAO_fn_vFreeSafeData gives back what the
// queues still hold and frees it all.
bool GAO_fn_bCreateSafeData();
void GAO_fn_vFreeSafeData();
// The snapshot's light list: its length (one past the highest light slot
// stored this frame) and the copy of the light of a slot, null when the slot
// has none. The light-id table filled as the lights are stored is the list.
u32 GAO_fn_ulSafeLightCount();
LGT_st_Light* GAO_fn_pstSafeLight(u32 ulSlot);
// The address of a record handle of the current frame; null for none, for a
// handle of another frame or one beyond the buffer.
void* GAO_fn_pSafeRecord(u32 ulHandle);

// Starts a new frame: generation + 1 (mod 2048), the tables reserved again.
void GAO_fn_vResetSafeData();
// Copies ulSize bytes (rounded up) at the offset word's position; the
// advanced offset word, or GAO_C_ulSafeNone when it does not fit.
u32 GAO_fn_lCopyToSafeData(u32 ulOffsetWord, u32 ulSize, GAO_st_SafeData* pRecord, const void* pSource);
// A record of an object (a light for identity 0x4000): its handle, or
// GAO_C_ulSafeNone when it does not fit or the frame already has 4096.
u32 GAO_fn_lStoreObjectSafeData(GAO_st_GameObject* pObject);
// A record of a viewport with its camera: its handle, or GAO_C_ulSafeNone.
u32 GAO_fn_lStoreViewportSafeData(REN_st_Viewport* pViewport);

// What the drawing reads: with the thread's snapshot flag set and a record
// of this frame, the copy; otherwise the live object's.
GAO_st_Visual* GAO_fn_pstReadVisual(const GAO_st_GameObject* pObject);
const MTH_st_Matrix* GAO_fn_pstReadMatrix(const GAO_st_GameObject* pObject);
// The visual copy of this frame's record, whatever the thread; null when none.
GAO_st_Visual* GAO_fn_pstReadVisualCopy(const GAO_st_GameObject* pObject);

// The queues. A change of kind 0 to 5 with a 16-byte payload; true when
// queued (the material gets a reference).
bool GAO_fn_lQueueSafeChange(MAT_st_Material* pMaterial, u8 ucKind, u8 ucFlags, const f32* pfPayload);
// The layer texture of slot type ulSlot (the flag: override); the texture
// and the material get a reference.
bool GAO_fn_lQueueLayerTexture(MAT_st_Material* pMaterial, TEX_st_Texture* pTexture, u32 ulSlot, u8 ucFlag);
// A layer-transform change of kind 7, 8 or 9.
bool GAO_fn_bQueueLayerTransform(MAT_st_Material* pMaterial, u8 ucKind, u32 ulLayer, f32 fFirst, f32 fSecond);
// An element-material slot (the material gets a reference).
bool GAO_fn_bQueueElementMaterial(GAO_st_GameObject* pObject, u32 ulElement, u32 ulSlot, MAT_st_Material* pMaterial);
// Applies the element-material slots and then the change list, releasing
// every reference they hold; both queues are empty afterwards.
void GAO_fn_vApplyElementMaterials();
// Drops the element-material slots unapplied (a world re-initialisation),
// releasing what they hold.
void GAO_fn_vEmptyElementMaterials();
