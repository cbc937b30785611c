#pragma once
// Lights as the rest of the engine meets them: the light record of a game
// object, its copy, reading and projection, and the light manager's arrays
// and indices. The kind-4 lights' cube maps are lgt_cube_maps.cpp.
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct ENV_st_DecalManager;
struct ENV_st_Environment;
struct ENV_st_SuperTexture;
struct ENV_st_SuperTextureManager;
struct ENV_st_VegetationLayer;
struct GAO_st_GameObject;
struct GEO_st_Box;
struct LGT_st_CascadeRange;
struct LGT_st_Light;
struct LGT_st_LightFrameData;
struct REN_st_Camera;
struct REN_st_Cascade;
struct MAT_st_Material;
struct PAR_st_EffectList;
struct PAR_st_ShaderTable;
struct TEX_st_CubeMapSet;
struct TEX_st_Texture;
struct TEX_st_TextureIdEntry;
struct WOR_st_World;

// The cube-map holder a kind-4 light owns: the ten values of its stream
// block (P1 to P10 in stream order), the 16 shared texture slots the
// cube-map set reader fills (with the count of cube maps still awaited in
// the first of the four spare words), and three cube-map sets, the first the
// light's own. P1, P2 and P10 are kept as read: no pass of the scene draws
// by them.
struct LGT_st_CubeMapHolder {
    u32 m_ulWord;
    u32 m_ulP1;
    u32 m_ulP2;
    u32 m_ulP10;
    f32 m_afP3to6[4];
    f32 m_afP7to9[3];
    TEX_st_CubeMapTextures m_stSlots;
    u32 m_aulSpare[3];
    TEX_st_CubeMapSet* m_apstSets[3];
};
LGT_st_CubeMapHolder* LGT_fn_pstCreateCubeMapHolder();
// Drops one reference of each slot (a slot at 0 releases its texture and is
// freed) and takes the holder off its set key's list.
void LGT_fn_vReleaseCubeMapSlots(LGT_st_CubeMapHolder* pHolder);
void LGT_fn_vFreeCubeMapHolder(LGT_st_CubeMapHolder* pHolder);
// Lists the holder under a cube-map set's key with slots of its own, or with
// the slots of a holder listed there already (one count more each); its
// previous slots go. False when memory is out (then it has none).
bool LGT_fn_bListCubeMapHolder(LGT_st_CubeMapHolder* pHolder, BIG_Key ulKey);
// The set reader's record for a key (TEX_fn_vSetCubeMapRecordLookup): the
// slots of the holders listed under it; null when none is.
TEX_st_CubeMapTextures* LGT_fn_pstCubeMapRecord(BIG_Key ulKey);
// The holder that serves the light: its own, or through its linked objects
// the last kind-4 light's; null when a step finds no light of kind 4.
LGT_st_CubeMapHolder* LGT_fn_pstGetCubeMapSet(const LGT_st_Light* pLight);
// After the owner's load: a kind-4 light without a linked object requests
// its cube-map set into the holder; the key is spent either way.
void LGT_fn_vRequestCubeMapSet(LGT_st_Light* pLight);
// Four floats r, g, b, a of an ARGB word, each byte over 255.
void LGT_fn_vUnpackColor(u32 ulColor, f32* pafOut);
// The colour (r, g, b, 1) scaled by the intensity, clamped to 1 without
// HDR, when a curve drives the light.
void LGT_fn_vScaleLightColour(LGT_st_Light* pLight, f32 fR, f32 fG, f32 fB);

// A new light with its creation values; null when it cannot be allocated.
LGT_st_Light* LGT_fn_pstCreateLight();
// The three lighting values an environment's colour block carries after its
// colours (written into pulOut).
void LGT_fn_vGetLightingValues(u32* pulOut);
void LGT_fn_vFreeLight(LGT_st_Light* pLight);
LGT_st_Light* LGT_fn_pstCopyLight(GAO_st_GameObject* pObject, LGT_st_Light* pDest, const LGT_st_Light* pSource);
LGT_st_Light* LGT_fn_pstSetupLightColour(LGT_st_Light* pLight);
// Reads a light record from the current load buffer (an object's light: one
// whose enable bit is clear asks for none of its references); false for a
// version above the last, a kind the first versions cannot read, or a record
// longer than the entry (then nothing of it is taken).
bool LGT_fn_bReadLight(u32* pulVersion, LGT_st_Light* pLight);
bool LGT_fn_bReadLightFrom(LOA_st_LoadBuffer* pBuffer, u32* pulVersion, LGT_st_Light* pLight);
// Largest magnitude a stored distance, fade, strength or colour of a light or
// an environment keeps: an infinite range would make an endless light box.
constexpr f32 LGT_C_fLargestStoredValue = 1.0e6f;
// A stored float lights and environments compute with: NaN becomes fFallback
// and a value past LGT_C_fLargestStoredValue is brought to it. Answers
// whether it changed the value (the caller logs the field with *pfStored, the
// value as stored).
bool LGT_fn_bMakeFinite(f32* pf, f32 fFallback, f32* pfStored);
// The last version of the light record's stream form.
constexpr u32 LGT_C_ulLastLightVersion = 13;
// Moves past a light record at the cursor, by its version, flags and kind,
// without reading it into a light (its version is written when the pointer
// is given). False, the cursor wherever it stopped, for a version above the
// last, a record of the first versions whose kind they cannot read, or a
// record longer than the entry.
bool LGT_fn_bSkipLight(LOA_st_LoadBuffer* pBuffer, u32* pulVersion);
// The light's box at its own position and direction (the world's object box).
bool LGT_fn_bComputeLightProjection(const LGT_st_Light* pLight, GEO_st_Box* pBox);

// ---- the light table (a slot per light, its frame record, freed slots)
// Gives the light a slot when it has none: the last freed one, else a new
// one whose frame record is the identity.
void LGT_fn_vAssignLightSlot(LGT_st_Light* pLight);
void LGT_fn_vPushFreeSlot(const u16* puwSlot);
// Returns the light's slot to the free stack and sets its index to 0xFFFF.
void LGT_fn_vFreeLightIndex(LGT_st_Light* pLight);
// Frees the table, the frame records and the free stack (graphics close).
void LGT_fn_vReleaseLightArrays();
LGT_st_Light* LGT_fn_pstGetSlotLight(u32 ulSlot);
const LGT_st_LightFrameData* LGT_fn_pstGetFrameData(u32 ulSlot);
// The frame's coefficients (linear and cone in m_afAttenuation, quadratic
// in m_afQuadAtt), the slot, and the colour times the animated intensity.
void LGT_fn_vPrepareLight(LGT_st_Light* pLight);
// Every slot's frame record in the view's space, then its fades; the
// renderer state gets the rows. On a thread whose snapshot flag is set the
// lights are the snapshot's copies (GAO_fn_pstSafeLight): the light-id table
// the snapshot fills while storing the lights already is the list, so no
// list of its own is stored for it.
void LGT_fn_vPrepareFrameLights(const MTH_st_Matrix* pstView);
// The light and shadow fades of points and spots by their camera distance.
void LGT_fn_vUpdateLightFade(LGT_st_Light* pLight);
// The light's axis-aligned box at that position and direction; answers its kind.
u8 LGT_fn_bComputeLightBounds(const MTH_st_Vector3* pstPosition, const LGT_st_Light* pLight, GEO_st_Box* pstBox,
                              const MTH_st_Vector3* pstDirection);

// The lighting module's overbright scale (the renderer reads it and sets a
// scale that does not brighten to 1.0).
f32* LGT_fn_pfOverbrightScale();

// The cube texture a cube-map light (kind 4) shows: the first slot of its
// holder (following linked lights) that holds one; null for other kinds and
// while no slot holds a texture.
TEX_st_Texture* LGT_fn_pstGetCubeMapTexture(const LGT_st_Light* pLight);

// The single-map shadow set-up: the shadow camera's frame in world space
// and its projection. Point and cube-map lights: at the light, unrotated, a
// perspective of angle 1.5707964, aspect 1, near 0.05 and far the range end.
// Spots: their placement and twice the outer angle. Directional lights: a
// parallel projection fitted around the caster box in the light's frame,
// answering 1; every other light answers 0.
s32 LGT_fn_lComputeLightCamera(const LGT_st_Light* pLight, MTH_st_Matrix* pstPlacement, MTH_st_Matrix* pstProjection,
                               const GEO_st_Box* pstBox);
// The sun's cascades: the camera's depth up to the shadow distance S (the
// light's, scaled by the shadow draw distance; 200 when it has none; never
// beyond the camera's far) split by the split factor from the last cascade
// down; each cascade due by its update byte gets a parallel projection along
// the sun fitted around its slice, snapped to four texels. The range record
// gets S squared and, for two cascades, the fade pair (0.8 S, 0.99 S).
extern f32 LGT_fShadowHalfDistanceSq;
extern f32 LGT_fShadowDistanceSq;
extern f32 LGT_afCascadeFar[4];
extern f32 LGT_afCascadeFarScaled[4];
extern f32 LGT_fTwoCascadeNear;
extern f32 LGT_fTwoCascadeFar;
void LGT_fn_vSetupSunCascades(const LGT_st_Light* pSun, REN_st_Cascade* pstCascades, u32 ulCount,
                              const REN_st_Camera* pCamera, f32 fInverseWidth, f32 fSplitRatio,
                              const GEO_st_Box* pstSceneBox, LGT_st_CascadeRange* pstRange);
