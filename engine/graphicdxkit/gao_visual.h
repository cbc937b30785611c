#pragma once
// The visual record of a game object (identity 0x8): the link between the
// object and what is drawn for it. It holds the current and the template
// geometry, pointers to the owner's placement and box, colour and fade bytes,
// a light-group mask with the sorted list of the lights that reach the object,
// and parts that exist only while their flag is set: a matrix palette, the
// light list, per-element vertex streams and an extra part. Game-object code
// creates, copies, reads and frees visuals and switches their flags; scene
// rendering reads them on the draw path; animation fills the palette.
#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

#include <cstdint>

struct GDRV_st_Buffer;
struct GDRV_st_Geometry;
struct LGT_st_Light;
class LOA_st_LoadBuffer;
struct REN_st_RendererState;
struct TEX_st_Texture;

// The newest version of the visual record the reader knows.
constexpr u32 GAO_C_ulNewestVisualVersion = 8;

// ---- Visual flags (m_ulFlags)
// The one name of each bit; the record's parts come and go with theirs in
// GAO_fn_vSetVisualFlags. Where the record leaves a bit to its readers, the
// comment says what they make of it.
constexpr u32 GAO_C_ulVisualFacingMask = 0x3;         // bits 0-1: camera-facing mode
constexpr u32 GAO_C_ulVisualFacingLow = 0x1;          // its low bit: the world's load also adds an object view
constexpr u32 GAO_C_ulVisualSky = 0x4;                // sky: bucket 5, drawn first
constexpr u32 GAO_C_ulVisualElementStreams = 0x8;     // element vertex streams present
constexpr u32 GAO_C_ulVisualPalette = 0x10;           // own matrix-palette part present (element alphas with it)
constexpr u32 GAO_C_ulVisual20 = 0x20;
constexpr u32 GAO_C_ulVisual40 = 0x40;                // cleared whenever 0x20000 is switched on
constexpr u32 GAO_C_ulVisualFlag80 = 0x80;            // tiled: draws with its tile set's constants
constexpr u32 GAO_C_ulVisualFadingOut = 0x100;        // set and cleared by the world's visibility lists
// Draw-path mark: the reflective pair with bit 31, skipped by the skinned
// depth form, set by a shell draw.
constexpr u32 GAO_C_ulVisual200 = 0x200;
// Never fades and keeps LOD 0; the renderer also takes it as always visible,
// drawn unlit in screen space.
constexpr u32 GAO_C_ulVisualNeverFades = 0x400;
constexpr u32 GAO_C_ulVisualLightBackLists = 0x800;   // listed by lights that keep back-lists
constexpr u32 GAO_C_ulVisualShadowReceiver = 0x1000;  // receives the pass light's shadow
constexpr u32 GAO_C_ulVisualFactor = 0x2000;          // the factor field is meaningful (also scales shadow bias)
constexpr u32 GAO_C_ulVisualLitByDynamicLights = 0x4000;  // light list present
constexpr u32 GAO_C_ulVisualTemplate8000 = 0x8000;    // from the template on a reset; drawn in object views
constexpr u32 GAO_C_ulVisualExtra = 0x10000;          // extra part present
constexpr u32 GAO_C_ulVisual20000 = 0x20000;
constexpr u32 GAO_C_ulVisualOldFile = 0x40000;        // set for files older than version 8
constexpr u32 GAO_C_ulVisualFog = 0x80000;            // fog request of its draws
constexpr u32 GAO_C_ulVisualPositionPlacement = 0x100000;  // the transform is a bare position
constexpr u32 GAO_C_ulVisualFadeAfterMap = 0x200000;  // fades its shadow after the map's range
constexpr u32 GAO_C_ulVisual400000 = 0x400000;
// Always drawn rigid, its palette ignored: the box stays as placed and the
// animation needs no full evaluation.
constexpr u32 GAO_C_ulVisualRigid = 0x800000;
// Drawn rigid below 8 bones (m_ucPaletteLimit).
constexpr u32 GAO_C_ulVisualPaletteLimit = 0x1000000;
constexpr u32 GAO_C_ulVisualTemplate2000000 = 0x2000000;
constexpr u32 GAO_C_ulVisualKeepByte = 0x4000000;     // keeps the kept byte
constexpr u32 GAO_C_ulVisualLate = 0x8000000;         // its blended sub-meshes go to the last bucket
constexpr u32 GAO_C_ulVisualDepthFill = 0x20000000;   // fills depth before its blended draw
constexpr u32 GAO_C_ulVisualReflective = 0x80000000u; // also set by the screen-shell passes

// ---- Internal flags (m_uwInternalFlags)
constexpr u16 GAO_C_uwInternal1 = 0x1;
constexpr u16 GAO_C_uwInternalElementBlocks = 0x2;
constexpr u16 GAO_C_uwInternalOwnPalette = 0x10;      // the own palette was allocated by this record
constexpr u16 GAO_C_uwInternalPrivateGeometry = 0x100;
constexpr u16 GAO_C_uwInternalStreamsSuspended = 0x800;

// ---- Second flags (m_ulSecondFlags)
constexpr u32 GAO_C_ulSecondInitial = 0x377;
constexpr u32 GAO_C_ulSecondNoOcclusionTexture = 0x800;
constexpr u32 GAO_C_ulSecondForceOcclusion = 0x2000;  // the occlusion texture is left unbound
constexpr u32 GAO_C_ulSecondOcclusion = 0x400000;

// Third counter word bits.
constexpr u32 GAO_C_ulCountersElementMatrices = 0x8;
constexpr u32 GAO_C_ulCountersBoneMatrices = 0x10;

// ---- Display-test flags (m_uwDisplayFlags, the culling word)
constexpr u16 GAO_C_uwDisplayInitial = 0x0C00;
constexpr u16 GAO_C_uwDisplayKeptBits = 0x1FC0;       // bits 6 to 12 carry over a test
constexpr u16 GAO_C_uwDisplayRejectPlaneMask = 0x0E00;  // bits 9 to 11: the plane that rejected the box
constexpr u32 GAO_C_ulDisplayRejectPlaneShift = 9;
constexpr u16 GAO_C_uwDisplayNoRejectPlane = 6;
constexpr u16 GAO_C_uwDisplayCulled = 0x2000;         // the last test culled the box (or left it partly in)
constexpr u16 GAO_C_uwDisplayTreeTested = 0x4000;     // the world's quad tree tested it this frame
constexpr u16 GAO_C_uwDisplay8000 = 0x8000;

// ---- Draw flags (m_uwDrawFlags)
constexpr u16 GAO_C_uwDrawObjectState4 = 0x4;         // follows the object's state flag 0x4
constexpr u16 GAO_C_uwDrawRealTime = 0x40;            // animates with real time (the scripts' exclusive mode)
constexpr u16 GAO_C_uwDrawDepthFilled = 0x80;         // cleared at each sort
constexpr u16 GAO_C_uwDrawCasterMark = 0x200;         // a shadow caster drawn through its group
constexpr u16 GAO_C_uwDrawNoPalette = 0x400;          // drawn rigid, without its palette
// The sun cascades that cover the visual this frame (cascade i at 0x1000 << i),
// written by the sun's shadow map, read by the material set-up for the
// object's shadow mode.
constexpr u16 GAO_C_uwDrawShadowCascades = 0xF000;

// Byte flags (m_ucSceneByte).
constexpr u8 GAO_C_ucSceneFlagged = 0x40;             // goes to the flagged list
// Stencil marks (m_ucStencil).
constexpr u8 GAO_C_ucStencilOutlined = 0x1;
constexpr u8 GAO_C_ucStencilMarks = 0x36;             // the marks that write the stencil
// View mask (m_ulViewMask): bit n hidden in channel n, bit 31 a query due.
constexpr u32 GAO_C_ulViewMaskQueryDue = 0x80000000u;
// Occlusion word (m_uwOcclusionWord): visible in every view slot.
constexpr u16 GAO_C_uwOcclusionAllSlots = 0xE000;

constexpr u8 GAO_C_ucLightListStep = 8;
constexpr u8 GAO_C_ucMaxVisualLights = 255;
constexpr f32 GAO_C_fNoLightDistance = 3.4028235e38f;

// An element's colour: value, alpha and their product.
struct GAO_st_ElementColour {
    u8 m_ucValue;
    u8 m_ucAlpha;
    u16 m_uwProduct;
};

// The matrix palette: bone matrices and element matrices (4x4, stored
// transposed, ready for shader upload), element colours, a channel list of
// 6-byte entries and per-element block pointers.
struct GAO_st_MatrixPalette {
    u8 m_ucBoneCount;
    u8 m_ucElementCount;
    u8 m_ucChannelCount;
    u8 m_ucChannelCapacity;
    MTH_st_Matrix* m_pstBoneMatrices;
    MTH_st_Matrix* m_pstElementMatrices;
    GAO_st_ElementColour* m_pstElementColours;
    u8* m_pucChannels;
    void** m_ppElementBlocks;
};

// The extra part (visual flag 0x10000). Its fields are kept as read and
// copied with the visual; only the texture is drawn with.
struct GAO_st_VisualExtra {
    f32 m_fFirst;   // 0.02
    f32 m_fSecond;  // 3.0
    f32 m_fThird;   // 1.0
    u8 m_ucFlag;
    u8 m_ucByte;
    u32 m_ulField0;
    u32 m_ulField1;
    f32 m_fField2;  // 1.0
    u32 m_ulField3;
    MTH_st_Vector3 m_stVector;
    TEX_st_Texture* m_pstTexture;  // released with the part
    // The part's textures can be drawn with; until then the visual's
    // elements wait in the buckets.
    u8 m_bReady;
};

// An entry of the light list.
struct GAO_st_VisualLight {
    f32 m_fDistanceSq;
    LGT_st_Light* m_pstLight;
};

struct GAO_st_Visual;
struct GAO_st_LinkOwner;

// Link flags.
constexpr u32 GAO_C_ulLinkFixed = 0x4;
constexpr u32 GAO_C_ulLinkSubstituted = 0x10;

// A shared group's link record: its member visuals, the merged geometry they
// draw while substituted, the placement and box of the merged data, and what
// a substituted visual had before.
struct GAO_st_VisualLink {
    u32 m_ulFlags;
    GAO_st_Visual** m_ppMembers;
    u32 m_ulMemberCount;
    GDRV_st_Geometry* m_pMergedGeometry;  // one reference
    void* m_pPlacement;                   // of the merged data
    u8 m_bBarePosition;
    GEO_st_Box* m_pstBox;
    GAO_st_LinkOwner* m_pstOwner;
    // Saved by a substitution.
    GDRV_st_Geometry* m_pSavedGeometry;
    void* m_pSavedPlacement;
    GEO_st_Box* m_pstSavedBox;
    u32 m_ulSavedPositionFlag;
};

// A geometry released late, with the frame count it was detached at.
struct GAO_st_DeferredGeometry {
    GDRV_st_Geometry* m_pGeometry;
    u32 m_ulStamp;
};

// The owner of a set of link records: a frame counter and the merged
// geometries waiting to be released.
struct GAO_st_LinkOwner {
    u32 m_ulFrameCount;
    GAO_st_VisualLink** m_ppLinks;  // member records it frees
    u32 m_ulLinkCount;
    GAO_st_DeferredGeometry* m_pstDeferred;
    u32 m_ulDeferredCount;
    u32 m_ulDeferredCapacity;
};

struct GAO_st_Visual {
    u32 m_ulFlags;
    GDRV_st_Geometry* m_pGeometry;              // current, one reference
    void* m_pPlacement;                         // the owner's matrix, or a bare position (0x100000)
    GEO_st_Box* m_pstBox;                       // the owner's box, may be null
    GAO_st_MatrixPalette* m_pstExternalPalette; // owned elsewhere (animation), preferred
    GAO_st_MatrixPalette* m_pstPalette;         // own part (0x10)
    u8 m_ucBaseAlpha;
    u8 m_ucFadeLevel;
    u16 m_uwFadedAlpha;                         // base alpha x fade level
    u16 m_uwLightMask;
    u8 m_ucKeptByte;
    u8 m_ucLightCount;
    GAO_st_VisualLight* m_pstLights;            // light list (0x4000)
    f32 m_fBestLightDistanceSq;
    LGT_st_Light* m_pstChosenLight;  // the light searches' answer; no draw reads it
    s16 m_wValue;
    s16 m_wTemplateValue;
    u16 m_uwInternalFlags;
    u8 m_ucSizeByte;
    u8 m_ucCurrentLod;
    u8 m_ucBlendLod;
    s32 m_lWord0;  // a script's word: set by a script, drawn by nothing
    // [0]: light counters (bits 5-7 kind 1, 2-4 kind 2, 8-9 kind 3); [2]:
    // element and bone matrices present.
    u32 m_aulCounters[4];
    f32 m_fFactor;
    f32 m_fSizeDistanceSq;                      // also the nearest squared viewer distance
    f32 m_fLodBlend;
    // The display-test flags (the culling word): bits 0-5 the planes that
    // hold the box, 9-11 the plane that rejected it (6 none), 0x2000 culled,
    // 0x4000 the world's quad tree found it inside. Written by the frustum
    // tests only; the visual's display flags are m_uwDrawFlags.
    u16 m_uwDisplayFlags;
    u8 m_ucDisplayByte;
    u8 m_ucFileByte;
    u32 m_ulWord1;
    GAO_st_VisualExtra* m_pstExtra;             // 0x10000
    GDRV_st_Buffer** m_ppstElementStreams;      // 0x8, one per element of LOD 0
    u8 m_ucElementStreamCount;
    s32 m_lQueryResult;
    u32 m_ulViewMask;
    const void* m_pOcclusionObject;
    u32 m_ulTemplateFlags;
    u8 m_ucVisibilityCountdown;
    u8 m_ucShadingByte;
    u8 m_ucLightCapacity;
    f32 m_fLodFade;
    GDRV_st_Geometry* m_pTemplateGeometry;      // one reference
    GAO_st_VisualLink* m_pLinkRecord;
    uintptr_t m_uLightSignature;                // XOR of the listed lights
    s32 m_lDecalOwner;                          // -1 none
    void* m_pOwnedBlock;                        // freed with the record
    u32 m_ulWord2;
    TEX_st_Texture* m_pstOcclusionTexture;      // one reference
    u32 m_ulSecondFlags;
    u32 m_ulWord3;
    f32 m_fScale;
    MTH_st_Vector3 m_stSizePoint;
    u32 m_ulWord4;
    u8 m_ucByte5;
    u8 m_ucByte6;
    // How far the box lay outside the plane that culled it last (the
    // frustum's node test writes it with the culling bits).
    f32 m_fCullOutsideDistance;
    // The scene pass's sort word: an unsigned draw key, or for the lists
    // drawn back to front a float distance.
    u32 m_ulDrawKey;
    // Bits 13-15 (0xE000): visible in every view slot, as an always-visible
    // object is without an occlusion test.
    u16 m_uwOcclusionWord;
    // The two visibility bytes the actor update reads: a first byte of 243 or
    // more, or bit 0 of the second, keeps the object's animation fully
    // evaluated while its object is flagged visible.
    u8 m_ucVisibilityFirst;
    u8 m_ucVisibilitySecond;
    // The viewports that draw the visual: a viewport collects it while this
    // shares a bit with the viewport's layer mask [all].
    u16 m_uwViewportMask;
    // The visual's display flags (0x4 set by the object's state flag 0x4,
    // 0x40 animate with real time: the scripts' exclusive mode, 0x80 depth
    // filled, cleared at each sort, 0x200 caster mark, 0x400 drawn as rigid /
    // without palette), byte flags (0x40 goes to the flagged list) and the
    // view slot its query waits in (255 none).
    u16 m_uwDrawFlags;
    u8 m_ucSceneByte;
    u8 m_ucQuerySlot;
    // What the bendable vegetation found in the geometry's materials: 0 not
    // looked at yet, 1 nothing bends, 2 bends, 3 kept out, 4 swings.
    u8 m_ucBendState;
    // The display-list buckets draw higher priorities first.
    s8 m_cDrawPriority;
    // Stencil marks its draws write (0x1 outlined: every drawn sub-mesh also
    // goes to the outline bucket).
    u8 m_ucStencil;
    // The standard-shader key words every draw of the visual starts from.
    u32 m_aulTemplateKey[4];
    // Its tile in the current tile set (tiled visuals, flag 0x80).
    u8 m_ucTile;
    // Drawn after the scene over a cleared depth buffer.
    u8 m_ucForeground;
    // Drawn a second time with the second-pass override material.
    u8 m_ucSecondPass;
    // The last occlusion answer of its query: -1 seen or no answer yet, 0
    // hidden, else the pixels counted; the visibility byte is 255 once seen.
    s32 m_lOcclusionResult;
    u8 m_ucVisibility;
    // Below 8 bones the palette-limit skinning option (0x1000000) draws the
    // visual without its palette.
    u8 m_ucPaletteLimit;
    // Bones whose limb was let go of (one bit per bone): each pose written
    // for the visual keeps them at a scale of 1e-4 until they are kept again
    // or the visual is reset; a copy neither takes nor keeps them.
    u32 m_aulShrunkBones[8];
    // The own palette's morph channel table is a copy of the shared pose's,
    // taken with the visual's own copy of that pose: it goes when the shared
    // pose is drawn again.
    u8 m_bSharedChannels;
};

// What the visual calls above the graphics layer; the engine's start-up
// fills it. Until it does: no decal manager, so there are no decals to remove.
struct GAO_st_VisualCalls {
    bool (*m_pfnDecalManagerExists)();
    void (*m_pfnRemoveOwnerDecals)(s32 lOwnerIndex);
};
// Null restores the answers of no module.
void GAO_fn_vSetVisualCalls(const GAO_st_VisualCalls* pCalls);
// The table as it stands.
const GAO_st_VisualCalls& GAO_fn_stVisualCalls();

// ---- The record
// The defaults: no geometry, no optional parts.
void GAO_fn_vInitVisual(GAO_st_Visual* pVisual);
// Frees everything the visual owns (not the record itself).
void GAO_fn_vFreeVisual(GAO_st_Visual* pVisual);
// Copy from a template visual.
void GAO_fn_vCopyVisual(GAO_st_Visual* pDest, const GAO_st_Visual* pSource);
// Stores the flags after creating or freeing the parts their change implies.
void GAO_fn_vSetVisualFlags(GAO_st_Visual* pVisual, u32 ulFlags);
// Reads the record from the game-object entry being loaded (the engine's
// load buffer); pData travels with the geometry's completion. Answers the
// result of the geometry request (false, with nothing changed, for a record
// cut short).
bool GAO_fn_vReadVisual(GAO_st_Visual* pVisual, void* pData);
// Skips a visual record in the load buffer; its geometry key into *pulKey.
void GAO_fn_vSkipVisual(u32* pulKey);
// The same two on a given load buffer.
bool GAO_fn_bReadVisualFrom(LOA_st_LoadBuffer* pBuffer, GAO_st_Visual* pVisual, void* pData);
void GAO_fn_vSkipVisualIn(LOA_st_LoadBuffer* pBuffer, u32* pulKey);
// Geometry becomes both template and current; a changed template drops the
// element streams and resets the visual from the geometry.
void GAO_fn_vSetVisualGeometry(GAO_st_Visual* pVisual, GDRV_st_Geometry* pGeometry);
void GAO_fn_vResetVisualFromGeometry(GAO_st_Visual* pVisual);
// Once per visual: the current geometry becomes a private copy, the template
// keeping the shared one (internal flag 0x100).
void GAO_fn_vMakeGeometryPrivate(GAO_st_Visual* pVisual);
// Gives the visual its own instance copy of the material in a slot of an
// element of LOD 0 (geometry made private), and puts the copy into that
// slot in every other LOD that drew the old material; nothing when the slot
// holds a copy already or the element or slot does not exist.
void GAO_fn_vSetElementMaterialOfVisual(GAO_st_Visual* pVisual, u8 ucElement, u8 ucSlot);
// The placement matrix; null with a bare position.
const MTH_st_Matrix* GAO_fn_pGetVisualTransform(const GAO_st_Visual* pVisual);
// The visual's position (matrix translation or bare position); the origin
// without a placement.
MTH_st_Vector3 GAO_fn_stVisualPosition(const GAO_st_Visual* pVisual);
// The visual's box at its placement (GAO_fn_vComputeVisualBox).
void GAO_fn_vGetVisualBox(const GAO_st_Visual* pVisual, GEO_st_Box* pBox);
// Bone count of the current geometry's skeleton (0 without).
u8 GAO_fn_ucGetBoneCount(const GAO_st_Visual* pVisual);

// ---- What the world sets beyond the flag word: light state, fade and the
// viewer distance its visibility test records
// Forgets every light of the visual's light list (the record keeps the
// list; gao_visual_lights.cpp).
void GAO_fn_vClearVisualLights(GAO_st_Visual* pVisual);
// The fade level; the faded alpha becomes fade level x base alpha. The
// second byte (the caller's rounded product) is not needed by the record,
// which keeps the full product.
void GAO_fn_vSetVisualAlpha(GAO_st_Visual* pVisual, u8 ucFadeLevel, u8 ucScaledAlpha);
// The visual's base alpha byte.
u8 GAO_fn_ucGetVisualBaseAlpha(const GAO_st_Visual* pVisual);
// Records the nearest squared viewer distance.
void GAO_fn_vSetVisualCameraDistance(GAO_st_Visual* pVisual, f32 fDistanceSq);

// ---- Level of detail, view sector and boxes
// The LOD for the renderer's current viewport: the camera's distance to the
// visual x the viewport's LOD factor x 0.6031135 goes to the geometry's
// choice, which also gives the fade, the blend LOD and its factor. A visual
// that never fades (0x400) keeps LOD 0; a geometry of one LOD, or no
// viewport camera, changes nothing.
void GAO_fn_vUpdateVisualLod(const REN_st_RendererState* pState, GAO_st_Visual* pVisual);
// Where the last size point lies around the visual: twelve 30-degree yaw
// sectors plus 12 x the 30-degree band off the polar axis (z of the frame).
// The frame is the placement with the centre of pBox (may be null) added to
// its origin; a skinned visual with more than six bone matrices turns with
// bone 6 instead.
u32 REN_fn_ulGetViewSector(const GAO_st_Visual* pVisual, const GEO_st_Box* pBox);
// The boxes of LOD 0's element meshes at the placement (the first element's,
// then every element not faded out entirely), united; the position +- 0.5
// without a mesh.
void GAO_fn_vComputeVisualBox(const GAO_st_Visual* pVisual, GEO_st_Box* pBox);
// The union of LOD 0's mesh boxes where they were made (empty without one).
void GAO_fn_vComputeGeometryBox(GEO_st_Box* pBox, const GAO_st_Visual* pVisual);

// ---- Bones
// Palette matrices are stored transposed (ready for the shaders); each query
// turns the one it uses back first.
// The bone's posed matrix: its model matrix, then its palette matrix (the
// identity when no palette has that bone). False without a skeleton, for a
// bone it does not have, or without visual flag 0x10.
bool GAO_fn_bGetBoneMatrix(MTH_st_Matrix* pOut, const GAO_st_Visual* pVisual, u8 ucBone);
// Marks the bone as let go of and sets its palette matrix to a scale of 1e-4
// without translation, so that what the bone carries is drawn as nothing. A
// visual drawing a palette it shares (a group follower) first takes its own
// copy, so that the others keep the limb. False when no palette has that bone
// (the mark stays, for the poses written later).
bool GAO_fn_bShrinkBonePose(GAO_st_Visual* pVisual, u8 ucBone);
// Sets or clears the bone's mark without touching a palette.
void GAO_fn_vMarkShrunkBone(GAO_st_Visual* pVisual, u8 ucBone, bool bShrunk);
// Every bone drawn again by the poses written next (the visual's reset and
// copy do it).
void GAO_fn_vClearShrunkBones(GAO_st_Visual* pVisual);
bool GAO_fn_bAnyShrunkBone(const GAO_st_Visual* pVisual);
// Writes the scale of 1e-4 into the visual's drawn palette for every marked
// bone (after a pose was written over it); a visual with marks that draws a
// shared palette takes its own copy first.
void GAO_fn_vHoldShrunkBones(GAO_st_Visual* pVisual);
// A group follower draws the pose written into pShared: by pointing at it
// when neither it nor the palette's owner has a limb let go of (bOwnerShrunk),
// else from its own copy of pShared, with its own marks applied. Called after
// the pose is written and before the owner's marks are.
void GAO_fn_vFollowPalette(GAO_st_Visual* pFollower, GAO_st_MatrixPalette* pShared, bool bOwnerShrunk);
// Spaces of the bone queries: through the given parent matrix, the model's,
// the bone's parent bone's (a root stays in the model's).
constexpr u32 GAO_C_ulBoneWorld = 0;
constexpr u32 GAO_C_ulBoneModel = 1;
constexpr u32 GAO_C_ulBoneParent = 2;
// Axis code that returns the rows as they are; any other remaps them (per
// output axis a digit: source row 1 to 3, plus 4 to negate it).
constexpr u16 GAO_C_uwAxesUnchanged = 0x123;
// The bone's position in a space; without a palette, from the skeleton
// (its local translation in the parent bone's space). The origin for a bone
// the visual does not have.
void GAO_fn_vGetBonePosition(u8 ucBone, const GAO_st_Visual* pVisual, MTH_st_Vector3* pOut,
                             const MTH_st_Matrix* pParent, u32 ulMode);
// The bone's axes and position in a space (with a palette re-orthonormalised
// unless an axis has collapsed), remapped by the axis code. Any output may be
// null; the identity for a bone the visual does not have.
void GAO_fn_vGetElementTransform(u8 ucBone, const GAO_st_Visual* pVisual, const MTH_st_Matrix* pParent,
                                 u16 uwAxisCode, u32 ulMode, MTH_st_Vector3* pX, MTH_st_Vector3* pY,
                                 MTH_st_Vector3* pZ, MTH_st_Vector3* pPosition);

// ---- The palette
void GAO_fn_vSetBoneMatrixCount(GAO_st_Visual* pVisual, u8 ucCount);
void GAO_fn_vSetElementMatrixCount(GAO_st_Visual* pVisual, u8 ucCount);
// Replaces the own palette part (freeing one this record allocated).
void GAO_fn_vSetPaletteSource(GAO_st_Visual* pVisual, GAO_st_MatrixPalette* pPart);
void GAO_fn_vDropPalette(GAO_st_Visual* pVisual);
void GAO_fn_vCopyPalette(GAO_st_MatrixPalette* pDest, const GAO_st_MatrixPalette* pSource);
void GAO_fn_vResizeVisualChannels(GAO_st_MatrixPalette* pPart, u8 ucCapacity);
// Walks the channel entries, empties the list; the walked size in bytes.
s32 GAO_fn_lResetVisualChannels(GAO_st_MatrixPalette* pPart);
u8 GAO_fn_ucGetElementMatrixCount(const GAO_st_Visual* pVisual);
// A palette sized to the geometry's element count, every element matrix the identity.
void GAO_fn_vInitElementMatrices(GAO_st_Visual* pVisual);

// ---- Element streams
void GAO_fn_vSetElementStream(u8 ucElement, GAO_st_Visual* pVisual, GDRV_st_Buffer* pStream);
void GAO_fn_vDropElementStream(GAO_st_Visual* pVisual, u8 ucElement);
void GAO_fn_vFreeElementStreams(GAO_st_Visual* pVisual);

// ---- Shared-group links
// Clears the members' back-links, frees the member array and hands the merged
// geometry to the owner's deferred list.
void GAO_fn_vDetachVisualLinks(GAO_st_VisualLink* pLink);
// Releases deferred geometries: all of them, or at most three detached four
// frames ago or more; then the frame count advances.
void GAO_fn_vFlushDeferredGeometry(GAO_st_LinkOwner* pOwner, bool bAll);
void GAO_fn_vFreeLinkOwner(GAO_st_LinkOwner* pOwner);
// Makes the visual draw the link's merged data (null when the link is fixed).
GAO_st_VisualLink* GAO_fn_pstSubstituteVisualData(GAO_st_VisualLink* pLink, GAO_st_Visual* pVisual);
void GAO_fn_vRestoreVisualData(GAO_st_VisualLink* pLink, GAO_st_Visual* pVisual);

// ---- Lights
// A light matches the mask through its group.
bool GAO_fn_bLightMatchesMask(const LGT_st_Light* pLight, u16 uwMask);
// Lists a light (sorted by kind descending, then distance ascending); pValue
// goes to the light's second back-list with the visual. At most 255 lights.
void GAO_fn_vAddLightToVisual(GAO_st_Visual* pVisual, LGT_st_Light* pLight, void* pValue);
// Unlists a light (kind 4: the kind-4 search runs instead); true when listed.
bool GAO_fn_bRemoveLightFromVisual(GAO_st_Visual* pVisual, LGT_st_Light* pLight);
void GAO_fn_vSetVisualLightMask(GAO_st_Visual* pVisual, u16 uwClear, u16 uwSet);
// The kind-4 search over the renderer's active lights, leaving pExcluded out.
void GAO_fn_vPickKind4Light(GAO_st_Visual* pVisual, const REN_st_RendererState* pState,
                            const LGT_st_Light* pExcluded);
// The nearest-light search of the material code; its factor into *pfFactor.
void GAO_fn_vPickNearestLight(GAO_st_Visual* pVisual, const REN_st_RendererState* pState, f32* pfFactor);

// ---- Size
// Distance from a point to the visual's box centre (its position without a box).
f32 GAO_fn_fDistanceToVisual(const MTH_st_Vector3* pPoint, const GAO_st_Visual* pVisual);
// The size byte of a point: 255 inside the box, else min(255, 128 sqrt(D²/d²)).
void SHW_fn_vComputeCasterSize(const MTH_st_Vector3* pPoint, GAO_st_Visual* pVisual);
void GAO_fn_vUpdateVisualSize(GAO_st_Visual* pVisual, const MTH_st_Vector3* pPoint);
// Grows a box to contain another; answers it.
GEO_st_Box* MTH_fn_pstUnionBox(GEO_st_Box* pBox, const GEO_st_Box* pOther);
