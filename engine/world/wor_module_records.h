#pragma once
// Records of the subsystems above the world that the world's own code reads
// and writes field by field: the component blocks a game object carries (its
// dynamics and motion blocks, navigation block, light, effect lists, sound
// component, environment, camera) and the navigation shapes its queries walk.
// Their owners include this header; the world reaches their functions through
// wor_module_calls.h. The renderer state its life cycle resets is shared with
// the graphics device layer, which keeps its record.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "trov/core/trov_types.h"
#include <cstddef>

struct ENV_st_VegetationLayer;
struct GAO_st_GameObject;

// The world's dust-effect list (the effects module reads and frees it): the
// world loads only a key of this type into its slot.
constexpr u16 ENV_C_uwTypeDustFXList = 22756;
// The world's super-texture (the effects module reads it).
constexpr u16 ENV_C_uwTypeSuperTexture = 20659;
// The world's terrain (the effects module reads it): its terrain key names
// only an entry of this type.
constexpr u16 ENV_C_uwTypeTerrainSector = 8429;

// ---- Physics and navigation (engine/physics)

// Kinds of the first byte.
constexpr u8 PHY_C_ucFullComponent = 0;

constexpr u8 PHY_C_ucLightBlock = 1;

// A growable list: {data, capacity, count}.
struct PHY_st_GrowList {
    void* m_pData;
    u32 m_ulCapacity;
    u32 m_ulCount;
};

// The contact lists of a component: mode 2 and 3 keep list A (contact
// records of 156 bytes), modes 1 and 2 keep list B.
struct PHY_st_ContactLists {
    u8 m_ucMode;
    u8 m_ucSpare;
    s16 m_wLastMaterialKey;  // -1 none
    PHY_st_GrowList* m_pstListA;
    PHY_st_GrowList* m_pstListB;
};

// Body entry, 16 bytes.
struct PHY_st_BodyEntry {
    u8 m_ucFlags;          // bit 0 kinematic, 1 gravity, 2-3 attach mode, 4 free, 6 no response, 7 never drives
    u8 m_ucAttachIndex;    // bone or zone by attach mode
    u8 m_ucPrevious;       // bits 0-6: the body of the previous configuration
    u8 m_ucLinearDamping;  // / 255
    u8 m_ucAngularDamping; // / 255
    u8 m_ucSpare;
    u16 m_auwCodes[5];     // UFloat16: spare, max angular velocity, sleep linear, sleep angular, spare
};
static_assert(sizeof(PHY_st_BodyEntry) == 16);

struct PHY_st_BodyRecord;
struct PHY_st_ShapeRecord;
struct PHY_st_JointRecord;
struct PHY_st_Controller;
struct PHY_st_Description;
struct PHY_st_LinkRecord;

// The instances of a component's current configuration (copied whole when a
// configuration is switched).
struct PHY_st_Instances {
    u8 m_ucConfiguration;
    u8 m_ucPoseDirty;                     // 1: push the object's pose to its bodies
    PHY_st_BodyRecord** m_ppBodies;       // one per body entry
    PHY_st_ShapeRecord** m_ppShapes;      // one per shape entry
    PHY_st_JointRecord** m_ppJoints;      // one per joint entry
    PHY_st_ContactLists m_stContacts;
    PHY_st_BodyRecord* m_pstExtraBody;    // the static body of the object's static shapes
    PHY_st_GrowList* m_pstTriggers;       // emptied at every fetch step
    void* m_pRagdoll;
    PHY_st_Controller* m_pstController;
    u8 m_ucInstanceFlags;                 // bit 2: mass follows the shapes
};

// Component flags.
constexpr u8 PHY_C_ucInstantiate = 0x1;    // make the instances at the next fetch step
constexpr u8 PHY_C_ucRebuildJoints = 0x2;

// The physics component (kind 0).
struct PHY_st_Component {
    u8 m_ucKind;
    PHY_st_Instances m_stInstances;
    PHY_st_Description* m_pstDescription;  // one reference; null while it loads
    u8 m_ucFlags;
};

// The light block (kind 1), kept in the same dynamics pointer: the kind byte
// tells them apart.
struct PHY_st_LightBlock {
    u8 m_ucKind;
    f32 m_fValue;
    PHY_st_LinkRecord* m_pstLink;  // one reference
};

// The motion block of a game object (identity 0x200000): the game-object
// code allocates it with the values below, the physics code uses and resets
// it (its first byte, its two state bytes and its first word).
struct PHY_st_MotionBlock {
    u8 m_ucByte0;
    u8 m_ucState0;  // the two state bytes are reset with the block; no step reads them
    u8 m_ucState1;
    u8 m_ucByte3;
    float m_afWave[4];  // 0.809017, 0.309017, -0.309017, -0.809017
    u16 m_auwValues[5];
    u16 m_uwPad;
    MTH_st_Vector3 m_stScale;  // (1, 1, 1)
    MTH_st_Vector3 m_stAxis;   // (0, 0, 1)
    MTH_st_Vector3 m_astVectors[3];
    MTH_st_Vector3 m_astMore[6];
    u32 m_aulWords[3];
    u8 m_aucRest[40];
    // Touch record: m_ucByte0 says touching, this names what is touched.
    GAO_st_GameObject* m_pstTouched;
};

// Navigation shape flags.
constexpr u16 NAV_C_uwShapeKeepLinkEnds = 0x1;  // looped (the last sub-shape is followed by the first): the after-load fix-up leaves the link ends alone
constexpr u16 NAV_C_uwShapeOwnGraph = 0x2;      // the graph field is the shape's own graph
constexpr u16 NAV_C_uwShapeSubShape = 0x4;      // the graph field names the shape whose graph it shares
constexpr u16 NAV_C_uwShapeLink = 0x8;          // a link: its first and last sub-shape objects are the ends

struct NAV_st_NavGraph;
struct NAV_st_NavPolygon;
struct NAV_st_PathRequest;

// The resource type of a navigation shape: a world's shape list loads only
// keys of it into the table its queries walk.
constexpr u16 NAV_C_uwTypeNavShape = 23609;

// A navigation shape (16-byte aligned; counted by its holders).
struct NAV_st_NavShape {
    u16 m_uwRefCount;
    u16 m_uwFlags;          // 0x280 at creation
    u16 m_uwAreaId;
    u16 m_uwLoadedAreaId;
    ENG_st_Array m_stSubShapes;   // NAV_st_SubShape*, in outline order
    ENG_st_Array m_stReferences;  // resources the stored shape names, each counted
    void* m_pGraph;               // NAV_st_NavGraph* (own graph) or NAV_st_NavShape* (shared), see the flags
    u32 m_ulMask;                 // 0xFFFFFF at creation
    u32 m_ulLoadedMask;
    u16 m_uwKind;                 // single-bit area kind; 1 at creation
    ENG_st_Array m_stLoadedPolygons;        // NAV_st_ShapePolygon
    ENG_st_Array* m_pstWorkingPolygons;     // the loaded polygons, or a set of the shape's own
    f32 m_fClearance;  // the kind's clearance, kept; the outline builders ask the kind
    u8 m_ucWorkingChanged;
    ENG_st_Array m_stSparePolygons;
};

// An entry of a block's waypoint list.
struct NAV_st_Waypoint {
    u32 m_ulTag;
    MTH_st_Vector3 m_stPosition;
};

// Tag word bits.
constexpr u32 NAV_C_ulTagForced = 0x80000000;
constexpr u32 NAV_C_ulTagJustLoaded = 0x40000000;

// Path states of a block.
constexpr u32 NAV_C_ulPathSearching = 0;
constexpr u32 NAV_C_ulPathFound = 1;
constexpr u32 NAV_C_ulPathIdle = 2;

// The navigation block of a navigating object (identity 0x40000 with 0x100).
struct NAV_st_NavBlock {
    u8 m_ucState;                  // cleared when a search ends
    ENG_st_Array m_stWaypoints;    // NAV_st_Waypoint
    u8 m_ucWaypointsReset;         // the next append starts a fresh list
    u32 m_ulTag;
    u32 m_ulInitialTag;
    f32 m_afSize[2];
    u8 m_aucClass[2];
    u16 m_uwWalkMask;
    u16 m_uwTrackMask;
    NAV_st_NavShape* m_apstKindSlots[16];
    NAV_st_NavPolygon* m_pstObstaclePolygon;
    u8 m_ucPolygonTried;
    u8 m_ucObstacleState;
    ENG_st_Array m_stObstacleGraphs;  // NAV_st_NavGraph*
    NAV_st_NavShape* m_pstCurrentShape;
    MTH_st_Vector3 m_stLastPosition;
    NAV_st_NavShape* m_pstBlockedShape;  // the shape whose hole holds the object; kept, no step reads it
    NAV_st_NavShape* m_pstPreviousShape;
    MTH_st_Vector3 m_stPreviousPosition;
    f32 m_fTimeOffShape;
    MTH_st_Vector3 m_stExitPoint;
    u16 m_uwExitEdge;              // 0xFFFF none, 0xFFFE above, 0xFFFD below
    u8 m_ucBudget;                 // search steps per run; 0 and 1 mean the default
    u8 m_ucBudgetExtra;  // a script sets it beside the budget; the search runs by m_ucBudget alone
    u32 m_ulStepCounter;
    u32 m_aulAIValues[2];
    f32 m_fRadius;
    u32 m_ulWaitingFrames;
    NAV_st_PathRequest* m_pstRequest;
    ENG_st_Array m_stPath;         // NAV_st_PathPoint
    u32 m_ulPathState;             // NAV_C_ulPath...
};

// ---- The scene renderer (engine/graphicdxkit/render)

// Viewport flags.
constexpr u32 REN_C_ulViewportInUse = 0x1;

// Viewport flag: the world's super-texture follows this viewport's camera.
constexpr u32 REN_C_ulViewportSuperTexture = 0x100;

// The renderer state (its post-processing parameters and view flags are
// reset by the world), the viewport and the camera are shared with the
// graphics device layer, which keeps them.

// The renderer's per-frame report (one, possibly absent): two lists of
// object cells for the AI, the second list's count in word 2 with its
// entries from word 4, the first list's count in word 3 with its entries
// from word 11.
constexpr u32 REN_C_ulReportListB = 7;
constexpr u32 REN_C_ulReportListA = 64;
struct REN_st_FrameReport {
    u32 m_aulWords[2];
    u32 m_ulCountB;
    u32 m_ulCountA;
    u32 m_aulEntriesB[REN_C_ulReportListB];
    u32 m_aulEntriesA[REN_C_ulReportListA];
};
static_assert(offsetof(REN_st_FrameReport, m_aulEntriesA) == 11 * 4);

// ---- The environment, lights and particles (engine/effects)

constexpr u32 ENV_C_ulEnvironmentSize = 1708;

// The environment record's day curves: 16 key slots each (slot i at day
// fraction i / 15), a mask of the slots that are set.
constexpr u32 ENV_C_ulCurveKeys = 16;
struct ENV_st_ColourCurve {
    u32 m_ulMask;
    f32 m_aafKeys[ENV_C_ulCurveKeys][4];  // r, g, b, a
    f32 m_afFactors[ENV_C_ulCurveKeys];
};
struct ENV_st_ScalarCurve {
    u32 m_ulMask;
    f32 m_afValues[ENV_C_ulCurveKeys];
};
struct ENV_st_FogKey {
    u8 m_ucFlags;  // not read by the evaluation
    u8 m_aucPad[3];
    f32 m_fStart;
    f32 m_fEnd;
    f32 m_fDensity;
    u32 m_ulColour;  // ARGB
};
struct ENV_st_FogCurve {
    u32 m_ulMask;
    ENV_st_FogKey m_astKeys[ENV_C_ulCurveKeys];
};
struct ENV_st_ViewCurve {
    u32 m_ulMask;
    f32 m_aafKeys[ENV_C_ulCurveKeys][3];
};

// m_ulFlags (the stream's flag byte): bits 0-1 the fog mode, 0x4 a curve
// version follows the flags in the stream, 0x8 fog on.
constexpr u32 ENV_C_ulFogModeMask = 0x3;
constexpr u32 ENV_C_ulFogLinear = 1;
constexpr u32 ENV_C_ulFogExp = 2;
constexpr u32 ENV_C_ulFogExp2 = 3;
constexpr u32 ENV_C_ulFlagCurveVersion = 0x4;
constexpr u32 ENV_C_ulFlagFog = 0x8;

// The environment record: its six colours (curve colours 0 to 2, then the
// static colours 3 to 5), the vector read with them (three floats the
// lighting module also fills), the values of the view-parameter curve (the
// god-ray strength and threshold and the sun distance the view blender
// reads), its flag word, the fog values, the parameter of curve version 4,
// then the day curves with the scalar curve's value.
struct ENV_st_Environment {
    f32 m_aafColours[6][4];
    u32 m_aulLightingValues[3];
    f32 m_fGodRayStrength;
    f32 m_fGodRayThreshold;
    f32 m_fGodRaySunDistance;
    u32 m_ulFlags;
    f32 m_fFogStart;
    f32 m_fFogEnd;  // also the fog colour's scale with HDR
    f32 m_fFogDensity;
    u32 m_ulFogColor;  // ARGB
    f32 m_fParam;
    ENV_st_ColourCurve m_astColourCurves[3];
    ENV_st_ScalarCurve m_stScalarCurve;
    f32 m_fScalar;
    ENV_st_FogCurve m_stFogCurve;
    ENV_st_ViewCurve m_stViewCurve;
};
static_assert(sizeof(ENV_st_Environment) == ENV_C_ulEnvironmentSize);

// The effect module's quality values that the renderer writes at its
// creation: particle quality and number, and the shadow-quality copy. No
// pass reads these copies: the particle code scales its bursts and rates by
// the value the option set in it, and the scene pass asks the option itself.
struct PAR_st_EffectQuality {
    s32 m_lParticleQuality;
    s32 m_lParticleNumber;
    s32 m_lShadowQuality;
};

constexpr u32 ENV_C_ulVegetationLayers = 4;

struct ENV_st_VegetationSet {
    ENV_st_VegetationLayer* m_apstLayers[ENV_C_ulVegetationLayers];
};

// The terrain of a world, as the physics reads it: a u16 height grid and a
// layer-byte grid, both addressed by x + (y << shift), over W cells per side
// in sectors of W / sectors cells. Layer byte: bit 0 hole, bits 1 to 4 layer.
struct ENV_st_TerrainLayer {
    u16 m_uwCodeIndex;  // into the code table
};
// The terrain's vegetation grid (the environment module's record).
struct ENV_st_VegetationGrid;
struct ENV_st_Terrain {
    const u16* m_puwHeights;
    const u8* m_pucLayers;
    u32 m_ulGridSamples;  // entries of each grid
    u32 m_ulShift;
    u32 m_ulCells;        // W
    u32 m_ulSamples;      // samples per side
    u32 m_ulSectors;      // sectors per side
    f32 m_fCellSize;
    f32 m_fHeightUnit;
    const ENV_st_TerrainLayer* const* m_ppstLayers;
    u32 m_ulLayerCount;
    const u16* m_puwCodes;  // 16-byte entries of eight u16, the first a game material key
    u32 m_ulCodeCount;
    ENV_st_VegetationGrid* m_pstVegetationGrid;  // over W x W cells; null without vegetation
};

// The environment kind the world links as its current environment.
constexpr u32 ENV_C_ulKindWorldLink = 1;

// Update mode 1: the next update of every grid is a full one.
constexpr u32 ENV_C_ulSuperTextureFullUpdate = 1;

// The light record is shared with the graphics layer, which keeps it.
constexpr u8 LGT_C_ucKindKept = 3;   // lights of this kind stay hooked on clears

constexpr u32 PAR_C_ulListSuspended = 0x10;  // its per-frame update is suspended

constexpr u32 PAR_C_ulListOnGrid = 0xA;      // placed on a grid

constexpr u32 PAR_C_ulGeneratorUpdate = 0x1;

// Effect-list element kinds and element flags.
constexpr u32 PAR_C_ulElementEmitter = 1;
constexpr u32 PAR_C_ulElementLight = 2;
constexpr u32 PAR_C_ulElementTracker = 3;
constexpr u32 PAR_C_ulElementTrail = 4;
constexpr u32 PAR_C_ulElementFullMatrix = 0x1;
constexpr u32 PAR_C_ulElementActive = 0x2;
constexpr u32 PAR_C_ulElementDisabled = 0x4;
constexpr u32 PAR_C_ulElementAutoStart = 0x8;
constexpr u32 PAR_C_ulElementLocal = 0x10;
constexpr u32 PAR_C_ulElementAutoStarted = 0x20;
constexpr u32 PAR_C_ulElementRestart = 0x40;
// List flags: the object's placement is a full matrix; drawing requested.
constexpr u32 PAR_C_ulListFullMatrix = 0x1;
constexpr u32 PAR_C_ulListDraw = 0x80;

// One element of an object's effect list: an emitter, a light, a motion
// tracker or a segment trail, placed by its own local matrix relative to
// the object (the object's animation places it through the effect calls).
struct PAR_st_AttachedEffect {
    u32 m_ulKind;
    u32 m_ulTag;         // trails and animation bindings name elements by it
    void* m_p_Object;    // owned, by kind
    u32 m_ulFlags;       // PAR_C_ulElement*
    u32 m_ulStartMask, m_ulStopMask;
    u32 m_ulStartedMask, m_ulStoppedMask;
    s32 m_lParam;  // kept as read (-1 by default); no element step reads it
    MTH_st_Matrix m_st_Matrix;
    f32 m_fScaleX, m_fScaleY, m_fScaleZ;
    const void* m_pst_Placement;  // the object's placement
};
using PAR_st_EffectElement = PAR_st_AttachedEffect;

// The loaded effect-list resource (type 19672): a counted shell around its list.
struct PAR_st_EffectList;
struct PAR_st_EffectListRef {
    u16 m_uwRefCount;
    PAR_st_EffectList* m_pstList;
};

struct PAR_st_EffectList {
    u32 m_ulFlags;  // PAR_C_ulList*
    u8 m_ucCount;
    u16 m_uwFlags2;
    const void* m_pst_Placement;          // the object's matrix (flag 0x1) or position
    PAR_st_EffectListRef* m_pstTemplate;  // the resource it was made from, null when none
    f32 m_st_Bounds[6];                   // minimum x, y, z, maximum x, y, z
    PAR_st_AttachedEffect* m_pstEntries;  // m_ucCount elements, in the list's block
    void* m_pDisplay;                     // what the renderer reads of it, in the list's block
};

struct PAR_cl_ParticleSystemInstance;
struct PAR_st_Generator;

// A particle generator bound to the system that plays it (a game object's,
// or a child slot's of a parent system).
struct alignas(16) PAR_st_GeneratorRef {
    PAR_st_Generator* m_pst_Generator;  // null when none; a reference is held
    PAR_cl_ParticleSystemInstance* m_po_System;  // owned
    f32 m_fRunAhead;         // seconds to run the system ahead when it (re)starts
    u32 m_ulTreeValue;       // copied down the tree after load
    u8 m_bRunAheadPending;
    u32 m_ulReserved;
    // PAR_C_ulGeneratorUpdate: the world resets the object; the reference's
    // next update takes it as a pending run-ahead.
    u32 m_ulFlags;
};

// ---- The sound binding (engine/sound)

struct NAV_st_NavShape;
struct SND_st_BankGroup;
struct SND_st_SoundBank;
struct SND_st_SoundAction;
struct SND_st_SoundActionList;

// Flag word of a sound component.
constexpr u32 SND_C_ulComponentTemplateSlots = 0x1;  // slot groups may come from a template
constexpr u32 SND_C_ulComponentBankLoaded = 0x2;
constexpr u32 SND_C_ulComponentActions = 0x8;
constexpr u32 SND_C_ulComponentParameters = 0x10;
// While set, an object's proximity sounds leave out entries with entry flag 0x8.
constexpr u32 SND_C_ulComponentScriptFlag = 0x20;
constexpr u32 SND_C_ulComponentTenSlots = 0x40;
constexpr u32 SND_C_ulComponentRollOff = 0x80;

constexpr u32 SND_C_ulComponentSlots = 10;
constexpr u32 SND_C_ulSoundCategories = 32;
constexpr u32 SND_C_ulObjectParameters = 8;
// A marker code that no wave marker set ("xx").
constexpr u32 SND_C_ulNoMarkerCode = 0x7878;

// Eight parameters and eight flags of an object, written by scripts and
// copied each frame to where the sound engine's callbacks read them.
struct alignas(16) SND_st_ObjectSoundParameters {
    u32 m_aulValues[SND_C_ulObjectParameters];
    u8 m_aucFlags[SND_C_ulObjectParameters];
};

// One switch value; at most one per key in a table.
struct SND_st_SwitchValue {
    u32 m_ulValue;
    u8 m_ucKey;
};

// What a game object can play and the state its sounds share with scripts.
// Present while the object's identity flags hold both the sound and the
// extended-block flags.
struct alignas(16) SND_st_ObjectSoundComponent {
    u32 m_ulFlags;
    u8 m_ucActionKind;                  // with actions and no bank: non-zero the list, 0 the single action
    SND_st_BankGroup* m_pstBankGroup;   // the single slot (ten-slot flag clear); counted
    SND_st_SoundBank* m_pstBank;        // counted unless it is the context's default bank
    f32 m_fSpare1;
    f32 m_fSpare2;
    f32 m_fVolume;                      // dB
    SND_st_SoundActionList* m_pstActionList;  // counted
    SND_st_SoundAction* m_pstAction;          // counted
    SND_st_ObjectSoundParameters* m_pstParameters;  // null unless the parameters flag is set
    NAV_st_NavShape* m_pstSourceObjects;  // the volumetric area's points; never counted here
    SND_st_BankGroup* m_apstSlotGroups[SND_C_ulComponentSlots];  // ten-slot flag set; counted
    u32 m_aulCategoryCounters[SND_C_ulSoundCategories];           // category c counts at c - 1
    f32 m_afRollOff[4];
    u8 m_ucUseDefaultRollOff;           // 0: the object's roll-off answers m_afRollOff
    u32 m_ulMarkerCode1;                // two characters, the first in bits 8 to 15
    u32 m_ulMarkerCode2;
    f32 m_fMarkerWeight1;
    f32 m_fMarkerWeight2;
    u32 m_ulExclusivePriority;
    s32 m_lExclusiveRequest;            // -1 none
    ENG_st_Array m_stSwitchValues;      // SND_st_SwitchValue
    // Raised when the event happens; AI conditions 15, 16, 33 and 34 take them.
    u8 m_ucEventResume;
    u8 m_ucEventPause;
    u8 m_ucEventStopBlink;
    u8 m_ucEventStartBlink;
};
