#pragma once
// The world record: one level of the game with its game objects, navigation
// shapes, included sub-worlds, banks, settings, terrain and effects. It is
// read from the big file as a world resource (type 24050) with three
// companion resources (7660 object table, 23596 navigation-shape list, 24035
// world settings); one world is current at a time.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/geo_types.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_display_table.h"
#include "engine/world/wor_containers.h"
#include "trov/core/trov_types.h"

struct ENG_st_EngineState;
struct GAO_st_GameObject;
struct REN_st_Viewport;
struct PRF_st_Profiler;
struct ENV_st_SuperTexture;
struct GAO_st_EnvironmentHolder;
struct WOR_st_QuadTree;
struct LGT_st_Light;
struct NAV_st_NavShape;

// Resource types of the world.
constexpr u16 WOR_C_uwTypeWorld = 24050;
constexpr u16 WOR_C_uwTypeObjectTable = 7660;
constexpr u16 WOR_C_uwTypeNavShapeList = 23596;
constexpr u16 WOR_C_uwTypeWorldSettings = 24035;
// No entry's type: the family of the three above, which read a world's own
// record as theirs (a world may name them through aliases).
constexpr u16 WOR_C_uwTypeWorldPart = 65000;
constexpr u16 WOR_C_uwTypeBank = 15435;
constexpr u16 GAO_C_uwTypeGameObject = 7215;

// Includable kinds (the world resource's data word).
enum : u32 {
    WOR_C_ulMainWorld = 0,
    WOR_C_ulIncludableOnRequest = 1,
    WOR_C_ulIncludableListed = 2,
    WOR_C_ulIncludableFurther = 3,
};

// World states.
enum : u32 {
    WOR_C_ulStateNone = 0,
    WOR_C_ulStateFreeRequested = 1,
    WOR_C_ulStateLoading = 2,
    WOR_C_ulStateLoaded = 3,
    WOR_C_ulStateIncluding = 4,
    WOR_C_ulStateIncluded = 5,
    WOR_C_ulStateRemoving = 6,
    WOR_C_ulStateSwitchRequested = 7,
    WOR_C_ulStateCurrent = 8,
    WOR_C_ulState9 = 9,
};

constexpr u32 WOR_C_ulMaxViewports = 15;
constexpr u32 WOR_C_ulMaxIncludedWorlds = 64;
constexpr u32 WOR_C_ulBankSlots = 64;
constexpr u32 WOR_C_ulFontSlots = 8;
// m_ucNavShapeFlags: a shape with a graph; a shape that owns or shares one.
constexpr u8 WOR_C_ucNavShapesWithGraph = 0x1;
constexpr u8 WOR_C_ucNavShapesLinked = 0x2;
constexpr u32 WOR_C_ulVisibilityBlockSize = 174804;
constexpr u32 WOR_C_ulObjectArrayCapacity = 4096;
constexpr u8 WOR_C_ucNoVegetationSet = 255;
constexpr u32 WOR_C_ulReferenceObjects = 8;

struct WOR_st_Bank;

// An object a script posted to the world: the object and two bytes.
struct WOR_st_ObjectRequest {
    GAO_st_GameObject* m_pstObject;
    u8 m_ucA;
    u8 m_ucB;
};

// Viewport table entry.
struct WOR_st_ViewportEntry {
    REN_st_Viewport* m_pstViewport;
    u32 m_ulWord;
};

// The world's motion record of one viewport slot's camera, brought up to
// date each frame by the visibility: its position, its view axis (unit
// length), how much it moved (smoothed squared displacement, 0 to 100) and
// turned (smoothed 1 - cosine, 0 to 2), its field of view and the change of
// it, its view distance (the range; 0: the camera is not counted) and
// 1 / view distance² (the weight).
struct WOR_st_CameraRecord {
    MTH_st_Vector3 m_stPosition;
    MTH_st_Vector3 m_stAxis;
    f32 m_fMovement;
    f32 m_fTurn;
    f32 m_fFieldOfView;
    f32 m_fFieldOfViewChange;
    f32 m_fRange;
    f32 m_fWeight;
};
static_assert(sizeof(WOR_st_CameraRecord) == 48);

// Per-frame object array of the world (the category array and the visible
// object array): a capacity of 4096 object pointers, 32 offsets, 32 counts.
struct WOR_st_ObjectArray {
    u32 m_ulCapacity;
    void** m_ppObjects;
    u32 m_aulOffsets[32];
    u32 m_aulCounts[32];
};

struct WOR_st_FontSlot {
    u32 m_ulValue;
    u32 m_ulKey;  // -1 none
};

// World settings (resource type 24035).
struct WOR_st_WorldSettings {
    u32 m_ulColour;  // 0xff000000
    GAO_st_EnvironmentHolder* m_pstBaseEnvironment;
    GAO_st_EnvironmentHolder* m_pstCurrentEnvironment;
    f32 m_afDistances[2];  // 12.0 and 22.0
    u32 m_ulWord;
    u32 m_ulFontKey;  // -1 none
    WOR_st_FontSlot m_astFonts[WOR_C_ulFontSlots];
};

// Activator list entries.
struct WOR_st_Activator {
    void* m_pObject;
    u32 m_ulWord;
};
struct WOR_st_SettingsActivator {
    void* m_pObject;
    f32 m_fValue;
};

// The world record, 16-byte aligned. Values at creation in brackets.
struct alignas(16) WOR_st_World {
    u16 m_uwRefCount;                 // [0]
    ENG_st_Array m_stArray;           // freed with the world
    ENG_st_Array m_stViewports;       // WOR_st_ViewportEntry, at most 15
    ENG_st_Array m_stFreeViewports;   // u8 stack of free indices
    u8 m_ucViewportsChanged;
    // The tile set tiled visuals draw with (its id), 255 none.
    u8 m_ucTileSet = 255;
    // Per-object values special materials hand to their shaders.
    GAO_st_DisplayTable m_stObjectDisplay{};
    ENG_st_Array m_stActivators;          // WOR_st_Activator
    ENG_st_Array m_stSettingsActivators;  // WOR_st_SettingsActivator
    u8 m_ucExclusiveAIMode;
    u32 m_ulExclusivePending;       // 0 none, 1 switch on, 2 switch off
    u32 m_ulExclusiveReleaseMask;   // identity flags let go when switching off
    ENG_st_Array m_stExclusiveList;    // WOR_st_ExclusiveItem
    ENG_st_Array m_stActivatorRecords; // WOR_st_ActivatorRecord, one per activator
    u32 m_ulViewportsUsed;          // one bit per viewport slot counted this frame
    u8 m_ucVisibleTablesReady;
    void* m_pAIResource;  // [null]
    u32 m_ulAIKey;
    void* m_pDustEffects;
    ENG_st_Array m_stLights;
    WOR_st_SlotTable mo_AllGameObjectTable;  // WOR_st_ObjectSlot
    void* m_pVisibilityBlock;                // main worlds only
    WOR_st_SlotTable m_stNavShapeTable;      // NAV_st_NavShape*
    // What the shapes that joined the list with instance groups bring:
    // WOR_C_ucNavShapesWithGraph, WOR_C_ucNavShapesLinked.
    u8 m_ucNavShapeFlags;
    WOR_st_SlotTable mao_InactiveGameObjectTable;
    WOR_st_SlotTable m_astInactiveGroupLists[3];
    WOR_st_IndexArray m_astInactiveIndexLists[2];
    WOR_st_SlotTable mo_ActiveGameObjectTable;       // WOR_st_ObjectSlot
    WOR_st_SlotTable mo_NeverActiveGameObjectTable;  // WOR_st_ObjectSlot
    WOR_st_SlotTable m_stVisibleTable;               // WOR_st_PairSlot {object, identity flags}
    WOR_st_SlotTable m_stHiddenTable;                // WOR_st_PairSlot
    WOR_st_SlotTable m_astCategoryTables[2];  // pointer slots: [0] delete list, [1] box list
    WOR_st_ObjectArray m_stCategoryArray;
    WOR_st_ObjectArray m_stVisibleArray;
    u32 m_aulActivityCounters[3];
    f32 m_afVisibilityDistances[2];
    ENG_st_Array m_stViewRenderTargets;  // 12-byte entries
    u32 m_ulWorldKey;  // [-1]
    u32 m_ulSaveKey;   // [-1] kept as read (not resolved)
    ENV_st_SuperTexture* m_pstSuperTexture;
    WOR_st_WorldSettings m_stSettings;
    ENG_st_Array m_stSubWorlds;       // WOR_st_World*
    ENG_st_Array m_stIncludedWorlds;  // WOR_st_World*, at most 64
    MTH_st_Vector3 m_astInclusionOffsets[WOR_C_ulMaxIncludedWorlds];
    // What each inclusion took, slot for slot with the included list: its
    // removal gives back exactly that, so a bank, shape, activator or dust
    // volume the world (or another inclusion) also holds keeps its holder
    // and entry. Made with the first inclusion; kept apart, as the frame
    // copies the record.
    struct Inclusion {
        u64 m_ullBanks;           // bit i: the inclusion holds the bank of slot i
        ENG_st_Array m_stShapes;  // NAV_st_NavShape*, one per entry it added
        u32 m_ulActivators;       // activator entries it appended (all or none)
        ENG_st_Array m_stDust;    // dust volumes, one per entry its merge added to the current world's list
    };
    Inclusion* m_pstInclusions;  // [null] WOR_C_ulMaxIncludedWorlds records
    ENG_st_Array m_stSubWorldKeys2;  // u32 (the second sub-world key list)
    ENG_st_Array m_stSubWorldKeys;   // u32
    u16 m_uwMenuKeyCount;
    ENG_st_Array m_stMenuKeys;  // u32
    WOR_st_Bank* m_apstBanks[WOR_C_ulBankSlots];
    u8 m_aucBankCounters[WOR_C_ulBankSlots];
    u8 m_ucNoBanks;
    ENG_st_Array m_stPendingBroadPhase;  // GAO_st_GameObject*
    void* m_pSaveGameBuffer;
    u8 m_ucOwnsSaveGameBuffer;
    u32 m_ulTerrainKey;      // [-1]
    u8 m_ucVegetationSet;    // [255] the terrain's index in the terrain list
    // The terrain's patch objects, n x n, index column + row x n; null for a
    // hole tile (GAO_st_GameObject*).
    ENG_st_Array m_stTerrainPatches;
    u32 m_ulState;           // [2]
    u32 m_ulIncludableKind;  // the creation argument

    // Further fields of the world resource and of the world's users.
    GEO_st_Box m_stBox;  // [empty]
    u8 m_ucVersion;      // version byte of the resource (bits 0-7 of its word E)
    u8 m_ucWorldByte;    // data item of version 3 and above
    u32 m_aulWorldWords[3];
    u32 m_ulItem19Word;  // [-1] read and written by the AI engine functions
    u8 m_ucAutoAssignSubNavShapes;  // [1]
    u8 m_ucInitialised;
    u8 m_ucCrossViewport;
    WOR_st_CameraRecord m_astCameras[WOR_C_ulMaxViewports];  // one per viewport slot
    // Non-zero: only objects whose mode flags have bit 0 are animated.
    u8 m_ucAnimationFilter;
    // The AI pass: objects run only while their AI mask meets the world's;
    // a mode word of 1 freezes the world like the exclusive AI mode; the
    // object AI code names as the world's; the count of AI frames run.
    u32 m_ulAIMask = 0xFFFFFFFFu;
    u32 m_ulModeWord = 0;
    GAO_st_GameObject* m_pDesignatedObject = nullptr;
    u32 m_ulAIFrameCounter = 0;
    // Set when the activity sweep moved objects into the delete list this
    // frame; the AI's condition-wait step looks for removed objects then and
    // clears it.
    u8 m_ucObjectsDeleted = 0;
    // The active layers: an object takes part in the frame's physics while its
    // layer mask (m_ulMask) shares a bit with it.
    u32 m_ulLayerMask = 0xFFFFFFFFu;
    // The quad tree over the ground plane (null when none could be made);
    // while the skip byte is set the links are not updated. The display reads
    // the links-done byte (cleared by each update) and picks one of its two
    // frustum tests of a visual by the test byte.
    WOR_st_QuadTree* m_pstQuadTree = nullptr;
    u8 m_ucQuadTreeSkip = 0;
    u8 m_ucQuadLinksByte = 0;
    u8 m_ucVisualFrustumTest = 0;
    // The frame's display commands (the renderer's REN_st_DisplayCommand
    // items): rebuilt from the viewports when m_ucViewportsChanged asks,
    // left alone while script code builds the list by hand (manual byte 1),
    // not run while the skip byte is set. The second pause byte is the one
    // the renderer copies while it draws.
    ENG_st_Array m_stDisplayList;
    u8 m_ucManualList = 0;
    u8 m_ucSkipFrame = 0;
    u8 m_aucPaused[2] = {0, 0};
    // Views of mirror-like objects (the renderer's REN_st_ObjectView), drawn
    // at the start of each frame; in progress while they are drawn; their
    // clear colour (A8R8G8B8).
    ENG_st_Array m_stObjectViews;
    u8 m_ucObjectViewsInProgress = 0;
    u32 m_ulObjectViewColour = 0;
    // Cube-map lights (kind 4) without a cube map of their own, gathered
    // again at the start of every drawn frame (at most four).
    LGT_st_Light* m_apstExtraLights[4] = {};
    u8 m_ucExtraLightCount = 0;
    // The layers the display collects (an object is drawn while its layer
    // mask shares a bit), and whether a drawn material reads scene depth.
    u32 m_ulDisplayLayerMask = 0xFFFFFFFFu;
    u8 m_ucNeedsDepth = 0;
    // The time of day: the fraction of the day (0 to 1) and the hours it
    // spans; each collection evaluates the environment and the lights at it.
    f32 m_fDayFraction = 0.0f;
    f32 m_fDayStartHour = 0.0f;
    f32 m_fDayEndHour = 24.0f;
    // Shared-group geometry the world let go of, released by the Draw task
    // once the device can no longer be drawing it.
    GAO_st_LinkOwner m_stDeferredRelease = {};
    // What scripts keep in the world: eight reference objects (the camera
    // slots), the parameter word (-1: the default word stands) that a load
    // with key lists brings, a blend factor (0 to 1), the objects posted with
    // two bytes each, the keys of the worlds whose inclusion was removed (a
    // world leaves the list when it is included again), and the object list
    // record: one special entry and a list.
    GAO_st_GameObject* m_apstReferenceObjects[WOR_C_ulReferenceObjects] = {};
    s32 m_lParameter = -1;
    s32 m_lDefaultParameter = 0;
    f32 m_fBlendFactor = 0.0f;
    ENG_st_Array m_stObjectRequests = {};    // WOR_st_ObjectRequest
    ENG_st_Array m_stRemovedWorldKeys = {};  // u32
    GAO_st_GameObject* m_pstListedSpecial = nullptr;
    ENG_st_Array m_stListedObjects = {};     // GAO_st_GameObject*
};

// Creates a world record with the values of creation; null when it cannot
// be allocated. Registered nowhere.
WOR_st_World* WOR_fn_pstCreateWorld(u32 ulIncludableKind);
// Frees the record and everything it holds: its tables and arrays, the
// references to its objects, banks, sub-worlds and included worlds, its
// settings' holders and fonts, and its loader registrations.
void WOR_fn_vDestroyWorld(WOR_st_World* pWorld);

// The current world; the loader writes it through its address.
extern WOR_st_World* WOR_g_CurrentWorld;

// Drops one reference of the world; at zero frees it.
void WOR_fn_vFreeWorld(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler, u8 bGlobalReset, u8 bKeepObjectState);
// The loader's end-of-loading callback: the pending worlds become loaded.
void WOR_fn_vOnLoadingFinished();
// After-load initialisation of the current world.
void WOR_fn_vAfterLoadInit(PRF_st_Profiler* pProfiler);
// The main loop's step after every frame: runs the recorded world changes.
void WOR_fn_vServiceWorldRequests();
// Registers an existing viewport in the world's viewport table, once: a
// viewport the world lists already answers its index. 255 when full.
u8 WOR_fn_ucAddViewport(WOR_st_World* pWorld, REN_st_Viewport* pViewport);
u32 WOR_fn_ulGetWorldKey(const WOR_st_World* pWorld);
// Sets the world's initialised byte (as the world switch does after the
// after-load initialisation).
void WOR_fn_vSetWorldInitialised(WOR_st_World* pWorld);
// Hands the world's font key and font slots to the text renderer.
void WOR_fn_vApplyFontConfig(WOR_st_World* pWorld);

// Engine state record: the first world to load (-1 none), the load-report
// countdown in seconds, the update match table's enabled flag, and the slot
// (0 to 63) of a world key in the key list, which is its shader group (-1
// when the list is absent or lacks the key).
u32 ENG_fn_ulGetFirstWorldKey(const ENG_st_EngineState* pState);
void ENG_fn_vSetLoadReportCountdown(ENG_st_EngineState* pState, f32 fSeconds);
void WOR_fn_vEnableMatchTable(ENG_st_EngineState* pState, bool bEnabled);
s32 WOR_fn_lGetWorldGroup(const ENG_st_EngineState* pState, u32 ulWorldKey);

// Calls f for every live navigation shape of the world (none for no world),
// in table order.
template <class F>
void WOR_fn_vForEachNavShape(const WOR_st_World* pWorld, F f)
{
    auto** ppSlots = pWorld ? WOR_fn_pSlots<NAV_st_NavShape*>(&pWorld->m_stNavShapeTable) : nullptr;
    for (u32 i = 0; ppSlots && i < pWorld->m_stNavShapeTable.m_ulCount; ++i)
        if (!WOR_fn_bIsSlotFree(&ppSlots[i]) && ppSlots[i])
            f(ppSlots[i]);
}
