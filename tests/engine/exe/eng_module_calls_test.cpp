// The wiring map: which library fills which entry of each table that the
// composition root's connect calls fill, read by connecting the libraries one
// at a time in the root's order on tables put back to their "no module"
// answers; the root's own connect must come to the same tables. An entry left
// at its "no module" answer is a fault unless it is one of the deliberate
// absences named below, with the reason it stays empty. A table or an entry
// added without a row here fails the test until the map names its filler.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "engine/ai/ai_connect.h"
#include "engine/ai/functions/ai_functions_connect.h"
#include "engine/animation/ani_connect.h"
#include "engine/effects/env_connect.h"
#include "engine/exe/eng_connect.h"
#include "engine/exe/eng_module_calls.h"
#include "engine/graphicdxkit/guinterface/gui_connect.h"
#include "engine/graphicdxkit/render/ren_connect.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "engine/physics/phy_connect.h"
#include "engine/sound/snd_connect.h"
#include "engine/world/wor_connect.h"
#include "engine/ai/ai_system_conditions.h"
#include "engine/animation/ani_finalise.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/vid_video.h"
#include "engine/physics/phy_actors.h"
#include "engine/world/col_module.h"
#include "engine/world/gao_bend.h"
#include "engine/world/gao_loader.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_object_queries.h"
#include "engine/world/wor_requests.h"
#include "engine/world/wor_world_reinit.h"
#include "kova_test_paths.h"
#include "setter_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Slots = std::vector<const void*>;

// The libraries in the order the composition root connects them.
constexpr const char* kShaders = "shaders";
// These names are compared as text, by std::string or EXPECT_STREQ, so a row of the map and a row
// of kLibraries match by spelling and not by address. The constants are shared by both, so a
// library has one spelling. A name that no row of kLibraries carries could never come out as a
// filler, and an entry mapped to it would fail.
constexpr const char* kWorld = "world";
constexpr const char* kAI = "ai";
// The engine functions have a connect call of their own, apart from the AI library's, so the map
// tells the two apart: the zone entries of AI_st_ConditionCalls belong here, while WOR_st_AICalls
// is filled by the AI library alone.
constexpr const char* kAIFunctions = "ai/functions";
constexpr const char* kAnimation = "animation";
constexpr const char* kPhysics = "physics";
constexpr const char* kRender = "render";
constexpr const char* kEffects = "effects";
constexpr const char* kSound = "sound";
constexpr const char* kMenus = "guinterface";
// The program's own library connects last. It fills few entries: the module reset in
// WOR_st_ReinitCalls and the step after a load in WOR_st_RequestCalls.
constexpr const char* kShell = "exe";
// An entry whose "no module" answer is the lower library's own behaviour,
// which no library above replaces.
constexpr const char* kOwnDefault = "own default";
// A deliberate absence: no library fills it (its reason is in kAbsences).
constexpr const char* kNone = "none";

// One step of the stepwise connect: the name credited with whatever entries change while its call
// runs. The name is stored in the filler table as a plain pointer, which is sound because the
// names are string literals and live as long as the program.
struct Library {
    const char* m_szName;
    // Runs more than once in the same process, since the test connects step by step and then again
    // through the root, so a connect call has to bear being repeated on tables that were put back
    // in between.
    void (*m_pfnConnect)();
};
// The order matters wherever two libraries write the same entry, as the later one is credited. A
// library missing here changes nothing in the stepwise pass: its entries are reported with the
// filler "none" and also differ from what the root's connect leaves. A new library therefore needs
// its row at the place the root connects it.
const Library kLibraries[] = {
    {kShaders, &SHC_fn_vConnect},
    {kWorld, &WOR_fn_vConnect},
    {kAI, &AI_fn_vConnect},
    {kAIFunctions, &AI_fn_vConnectFunctions},
    {kAnimation, &ANI_fn_vConnect},
    {kPhysics, &PHY_fn_vConnect},
    {kRender, &REN_fn_vConnect},
    {kEffects, &ENV_fn_vConnect},
    {kSound, &SND_fn_vConnect},
    {kMenus, &GUI_fn_vConnect},
    {kShell, &ENG_fn_vConnect},
};

// One row of the map: a slot of the table, the member's name for messages and for the lookup in
// kAbsences, and the expected filler. The filler may also be kOwnDefault or kNone, which both mean
// that the slot keeps its answer after reset; only kNone asks for a row in kAbsences.
struct Entry {
    std::size_t m_ulSlot;
    const char* m_szName;
    const char* m_szLibrary;
};
// Takes slot and name from the same member, so the two cannot drift apart, and a renamed or
// removed member stops the build here. The slot is the byte offset counted in pointers: with
// 8-byte pointers a member at offset 24 is slot 3. T must be the type of the table the row is
// listed under, as the slot means nothing in another.
#define KOVA_ENTRY(T, m, lib) Entry{offsetof(T, m) / sizeof(void*), #m, lib}

// A table seen as its pointer-sized entries: read, put back to its "no
// module" answers (its setter given null) and written whole.
struct Table {
    // The type's full name, such as "WOR_st_AICalls". It is the key by which kAbsences and the
    // source scan find the table, so it has to be spelled as in the declaration.
    const char* m_szName;
    // The setter's name as it stands in the sources. The completeness test looks it up in the scan
    // to prove that the scan recognises this table's setter.
    const char* m_szSetter;
    // The table's size in pointers, taken from its type and not from the rows. That is how a
    // member without a row shows up: the type has a slot that no row counts.
    std::size_t m_ulSlots;
    // Gives the slots as they stand at the moment of the call, in a vector of m_ulSlots elements
    // that later changes to the table do not touch. Snapshots can therefore be compared long after
    // the table has moved on.
    std::function<Slots()> m_fnRead;
    // Hands the setter a null pointer. What the table then holds is read and kept as the reference
    // and is not taken to be null, since an answer may be a default function.
    std::function<void()> m_fnReset;
    // Takes a vector of m_ulSlots elements, as m_fnRead of the same table gives it. A shorter one
    // would be read past its end.
    std::function<void(const Slots&)> m_fnWrite;
    // The rows may stand in another order than the members, because each carries its own slot. The
    // test wants every slot named exactly once.
    std::vector<Entry> m_aEntries;
};

// Turns one typed getter and setter pair into a Table without a type, so that tables of different
// types can sit in one vector. Both functions are spelled in terms of T, so a getter of one table
// paired with the setter of another does not compile. The lambdas capture the two function
// pointers by value and hold nothing of this call's arguments by reference, so the result may be
// copied and kept.
template <class T>
Table MakeTable(const char* szName, const T& (*pfnGet)(), void (*pfnSet)(const T*), const char* szSetter,
                std::vector<Entry> aEntries)
{
    // A size that is a whole number of pointers keeps the divisions below exact: 40 bytes with
    // 8-byte pointers make 5 slots and leave no tail that goes unread. A count or a flag has no
    // place in such a table, since its bytes would be compared as part of an address.
    static_assert(sizeof(T) % sizeof(void*) == 0, "a table holds pointers only");
    // The braces fill the members in the order they are declared, so a member added to Table must
    // be added here at the same place.
    return Table{
        szName,
        szSetter,
        sizeof(T) / sizeof(void*),
        [pfnGet] {
            // The table is copied first, and its bytes are then moved into the vector. Using
            // memcpy lets function pointers and data pointers alike be kept as plain values for
            // comparison, without reading the table through a pointer of another type. The slots
            // are never called or followed.
            const T t = pfnGet();
            Slots s(sizeof(T) / sizeof(void*));
            std::memcpy(static_cast<void*>(s.data()), static_cast<const void*>(&t), sizeof(T));
            return s;
        },
        [pfnSet] { pfnSet(nullptr); },
        [pfnSet](const Slots& s) {
            // The way back from slots to a typed table; the bytes of s replace the whole of t. The
            // setter receives the address of a local that ends with this call, so this works for
            // setters that take the contents over before they return, and not for one that would
            // keep the pointer.
            T t{};
            std::memcpy(static_cast<void*>(&t), static_cast<const void*>(s.data()), sizeof(T));
            pfnSet(&t);
        },
        std::move(aEntries),
    };
}

// A table <P>_st_<N> read through its getter <P>_fn_st<N>() and set with
// <P>_fn_vSet<N>: a table of another spelling, or one read through a global,
// is no table the map can take.
#define KOVA_TABLE(P, N, ...) \
    MakeTable<P##_st_##N>(#P "_st_" #N, &P##_fn_st##N, &P##_fn_vSet##N, #P "_fn_vSet" #N, __VA_ARGS__)

// The entries no library fills, on purpose.
struct Absence {
    // The pair of table and entry is the key, since entry names repeat between tables:
    // m_pfnFreeWorld stands in both WOR_st_ReinitCalls and WOR_st_RequestCalls. Both texts must
    // match the map's row letter for letter.
    const char* m_szTable;
    const char* m_szEntry;
    const char* m_szWhy;
};
// This list and the kNone rows of the map must agree in both directions for the entries the map
// names: a kNone row without a reason here fails, and so does an entry listed here once its row
// names a library. When a library starts to fill one of these, its row in WiringMap() changes and
// its line here goes.
const Absence kAbsences[] = {
    {"AI_st_ConditionCalls", "m_pfnFrameReport",
     "the renderer keeps no per-frame report: nothing gives the record's lists entries, so it is absent, as it may "
     "be, and the renderer-list conditions hold never"},
    {"GAO_st_BendCalls", "m_pfnGetBenders",
     "no library keeps a list of benders: plants bend toward the view only"},
    {"REN_st_EffectPassCalls", "m_pfnEnvironmentLight",
     "no library offers the environment's first light: effect lists that ask for it are drawn without it"},
    {"REN_st_HigherCalls", "m_pfnGetMirrorPlane",
     "no library owns a mirror-like visual: an object view has no plane to reflect in"},
    {"REN_st_HigherCalls", "m_pfnSetOwnerView",
     "no library owns a mirror-like visual: nobody takes an object view's matrices"},
    {"REN_st_HigherCalls", "m_pfnSetOwnerTexture",
     "no library owns a mirror-like visual: nobody takes an object view's target"},
    {"WOR_st_RenderCalls", "m_pfnSetOcclusionWorldBox",
     "the occlusion manager keeps no world box of its own"},
};

// What a connect call hands over that is no table of entries: one function
// or object, set once by the library that owns it.
struct HandOver {
    // The key of the hand-over. It is the setter's name and not a table's type, because what is
    // handed over need not be a table at all.
    const char* m_szSetter;
    const char* m_szLibrary;
    const char* m_szWhat;
};
// A setter listed here is let through by WiringFaults even though its type has no row in the map.
// If the scan does take it for a table's setter, something in the tree must call it. The library
// column is compared with nothing, so it can hold names that are not in kLibraries, such as
// "vusk".
const HandOver kHandOvers[] = {
    {"SAV_fn_vSetEngineWorldAccess", kAI, "the engine's access to worlds, which the saves read and write through"},
    {"GAO_fn_vSetBoneRequestQueue", kAnimation, "the queue of an object's bone requests, kept by its actor"},
    {"AI_fn_vSetFunctionsCloseCall", kAIFunctions,
     "what the engine functions hold until AI shut-down (their open files), closed first"},
    {"TEX_fn_vSetCubeMapRecordLookup", kEffects,
     "where the cube-map set reader puts a set's textures: the slots of the lights' holders listed under its key"},
    {"SND_fn_vSetObjectCallbacks", kSound,
     "where the sound engine reads the listener's position and axes: the sound binding's, installed with the listener"},
    {"BinkSetFileCalls", "graphicdxkit",
     "the movie runtime's file calls: the movie player's own reads through the core library's files"},
    {"SetMemoryCalls", kMenus,
     "the menu library's allocation hooks: the engine's allocator while the menu engine runs, the library's "
     "default again at its close"},
    {"AddSoundObjectType", "vusk",
     "a sound object type's calls, which the sound engine's lower half registers with its upper half"},
    {"SND_fn_hCreateVolumetricType", kSound,
     "a volumetric sound type's calls, which the sound binding registers when it starts"},
    {"SKL_fn_bAddConstraintCallback", kAIFunctions,
     "a skeleton constraint's callback, registered by the engine function that adds the constraint"},
};

// Builds the whole map afresh on each call. Building it only records the getters and setters; no
// table is read or changed until one of the functions in a Table is called, so the completeness
// tests can use it without disturbing the connected tables.
std::vector<Table> WiringMap()
{
    std::vector<Table> a;
    // Three libraries share this table, and the setter takes a whole table at once. A connect call
    // that wiped its neighbours' entries would be credited with them: if physics emptied
    // m_pfnZoneQuery, the filler would read "physics" where "ai/functions" is expected.
    // m_pfnFrameReport stays at its answer after reset and has its reason in kAbsences.
    a.push_back(KOVA_TABLE(AI, ConditionCalls,
        {
            KOVA_ENTRY(AI_st_ConditionCalls, m_pfnZoneQuery, kAIFunctions),
            KOVA_ENTRY(AI_st_ConditionCalls, m_pfnZoneObject, kAIFunctions),
            KOVA_ENTRY(AI_st_ConditionCalls, m_pfnAnimationQuery, kAnimation),
            KOVA_ENTRY(AI_st_ConditionCalls, m_pfnAnimationTime, kAnimation),
            KOVA_ENTRY(AI_st_ConditionCalls, m_pfnFrameReport, kNone),
            KOVA_ENTRY(AI_st_ConditionCalls, m_pfnBodySleepChanged, kPhysics),
            KOVA_ENTRY(AI_st_ConditionCalls, m_pfnContactReported, kPhysics),
            KOVA_ENTRY(AI_st_ConditionCalls, m_pfnVisitTriggers, kPhysics),
            KOVA_ENTRY(AI_st_ConditionCalls, m_pfnTakeNavEvents, kPhysics),
        }));
    // Filled from above: effects connects after animation, so these entries are still at their "no
    // module" answers when animation's own connect call runs.
    a.push_back(KOVA_TABLE(ANI, EffectCalls,
        {
            KOVA_ENTRY(ANI_st_EffectCalls, m_pfnSetEffectActive, kEffects),
            KOVA_ENTRY(ANI_st_EffectCalls, m_pfnTrimTrailSegments, kEffects),
            KOVA_ENTRY(ANI_st_EffectCalls, m_pfnPlaceAt, kEffects),
            KOVA_ENTRY(ANI_st_EffectCalls, m_pfnPlaceByMatrix, kEffects),
            KOVA_ENTRY(ANI_st_EffectCalls, m_pfnTurn, kEffects),
            KOVA_ENTRY(ANI_st_EffectCalls, m_pfnScale, kEffects),
            KOVA_ENTRY(ANI_st_EffectCalls, m_pfnStopEmitting, kEffects),
        }));
    a.push_back(KOVA_TABLE(COL, HigherCalls,
        {
            KOVA_ENTRY(COL_st_HigherCalls, m_pfnLoadCookedMesh, kPhysics),
            KOVA_ENTRY(COL_st_HigherCalls, m_pfnReleaseShape, kPhysics),
            KOVA_ENTRY(COL_st_HigherCalls, m_pfnInitClothWork, kPhysics),
        }));
    // Shaders, world, render and effects fill this one between them, in that order of connecting.
    // m_apbOcclusionQueriesOff is an array, and each element is a slot of its own: offsetof takes
    // the index, so the two rows get neighbouring slots. A third element would be reported as a
    // slot not named once.
    a.push_back(KOVA_TABLE(ENG, OptionTargets,
        {
            KOVA_ENTRY(ENG_st_OptionTargets, m_pulPostProcessFlags, kRender),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pbAspectRatioOverride, kRender),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pfAspectRatio, kRender),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pfShadowDrawDistance, kRender),
            KOVA_ENTRY(ENG_st_OptionTargets, m_plShadowBlurQuality, kRender),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pfCameraViewDistanceScale, kRender),
            KOVA_ENTRY(ENG_st_OptionTargets, m_apbOcclusionQueriesOff[0], kRender),
            KOVA_ENTRY(ENG_st_OptionTargets, m_apbOcclusionQueriesOff[1], kRender),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pfEnvShaderLodFactor, kShaders),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pfCharacterShaderLodFactor, kShaders),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pbCompileShadersIfMissing, kShaders),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pbBendableVegetation, kWorld),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pfTerrainLodFactor, kEffects),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pbGrassCollision, kEffects),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pbVegetationSettingsChanged, kEffects),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pfGrassDensityScale, kEffects),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pfGrassFadeDistanceScale, kEffects),
            KOVA_ENTRY(ENG_st_OptionTargets, m_plImportanceLevel, kEffects),
            KOVA_ENTRY(ENG_st_OptionTargets, m_plParticleQuality, kEffects),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pfParticleCountFactor, kEffects),
            KOVA_ENTRY(ENG_st_OptionTargets, m_pulParticleSettingsChanges, kEffects),
        }));
    // Four rows show the kinds side by side: world fills the parameters, render fills the view
    // object and the time, and the benders stay empty on purpose. World connects before render, so
    // its entry has to outlast render's connect call.
    a.push_back(KOVA_TABLE(GAO, BendCalls,
        {
            KOVA_ENTRY(GAO_st_BendCalls, m_pfnGetParameters, kWorld),
            KOVA_ENTRY(GAO_st_BendCalls, m_pfnGetBenders, kNone),
            KOVA_ENTRY(GAO_st_BendCalls, m_pfnGetViewObject, kRender),
            KOVA_ENTRY(GAO_st_BendCalls, m_pfnGetTime, kRender),
        }));
    // The widest mix among the tables: AI, animation, physics, effects and sound each fill the
    // entries for the parts of an object they own. A new kind of part adds members to the struct,
    // and the test then fails until each new member has a row here.
    a.push_back(KOVA_TABLE(GAO, LoadCalls,
        {
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnLoadDynamics, kPhysics),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnNewEmptyDynamics, kPhysics),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnReadActor, kAnimation),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnSkipActor, kAnimation),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnSkipLight, kEffects),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnCompleteLight, kEffects),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnReadAI, kAI),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnSkipAI, kAI),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnLoadNavBlock, kPhysics),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnReadNavBlock, kPhysics),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnSkipNavBlock, kPhysics),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnReadSound, kSound),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnSkipSound, kSound),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnReadDust, kEffects),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnSkipDust, kEffects),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnReadEffectList, kEffects),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnSkipEffectList, kEffects),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnReadEnvironmentSettings, kEffects),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnSkipEnvironmentSettings, kEffects),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnReadEnvironmentBlock, kEffects),
            KOVA_ENTRY(GAO_st_LoadCalls, m_pfnSkipEnvironmentBlock, kEffects),
            KOVA_ENTRY(GAO_st_LoadCalls, m_plImportanceLevel, kEffects),
        }));
    a.push_back(KOVA_TABLE(GAO, VisualCalls,
        {
            KOVA_ENTRY(GAO_st_VisualCalls, m_pfnDecalManagerExists, kEffects),
            KOVA_ENTRY(GAO_st_VisualCalls, m_pfnRemoveOwnerDecals, kEffects),
        }));
    // The shader library connects first and fills this table alone. Its entries then have to stay
    // unchanged through the ten connect calls that follow, or a later library would be named as
    // their filler.
    a.push_back(KOVA_TABLE(GDRV, MaterialCalls,
        {
            KOVA_ENTRY(GDRV_st_MaterialCalls, m_pfnRelease, kShaders),
            KOVA_ENTRY(GDRV_st_MaterialCalls, m_pfnAddReference, kShaders),
            KOVA_ENTRY(GDRV_st_MaterialCalls, m_pfnGetDefault, kShaders),
            KOVA_ENTRY(GDRV_st_MaterialCalls, m_pfnClone, kShaders),
            KOVA_ENTRY(GDRV_st_MaterialCalls, m_pfnGetFlags, kShaders),
            KOVA_ENTRY(GDRV_st_MaterialCalls, m_pfnGetTextureSize, kShaders),
        }));
    // m_pfnRelease is also the name of an entry in the table before this one. Messages and the
    // absence lookup therefore use the table's name together with the entry's.
    a.push_back(KOVA_TABLE(GDRV, CaptureMaterialCalls,
        {
            KOVA_ENTRY(GDRV_st_CaptureMaterialCalls, m_pfnMake, kShaders),
            KOVA_ENTRY(GDRV_st_CaptureMaterialCalls, m_pfnRelease, kShaders),
        }));
    // Five entries come from render and four from the shader library. Shaders connect first, so
    // the four shader getters are already in place when render fills its five, and they must still
    // be there afterwards.
    a.push_back(KOVA_TABLE(GDRV, PresentCalls,
        {
            KOVA_ENTRY(GDRV_st_PresentCalls, m_pfnResetDrawCounters, kRender),
            KOVA_ENTRY(GDRV_st_PresentCalls, m_pfnResetRenderer, kRender),
            KOVA_ENTRY(GDRV_st_PresentCalls, m_pfnResetEnvironment, kRender),
            KOVA_ENTRY(GDRV_st_PresentCalls, m_pfnGetScreenMatrix, kRender),
            KOVA_ENTRY(GDRV_st_PresentCalls, m_pfnGetViewMatrix, kRender),
            KOVA_ENTRY(GDRV_st_PresentCalls, m_pfnGetSimpleVertexShader, kShaders),
            KOVA_ENTRY(GDRV_st_PresentCalls, m_pfnGetSimplePixelShader, kShaders),
            KOVA_ENTRY(GDRV_st_PresentCalls, m_pfnGetStartupVertexShader, kShaders),
            KOVA_ENTRY(GDRV_st_PresentCalls, m_pfnGetStartupPixelShader, kShaders),
        }));
    // The table carries the physics prefix but is filled by effects, which connects after physics.
    // The prefix tells whose table it is; the third column tells who fills it.
    a.push_back(KOVA_TABLE(PHY, EnvironmentCalls,
        {
            KOVA_ENTRY(PHY_st_EnvironmentCalls, m_pfnGetWorldTerrain, kEffects),
            KOVA_ENTRY(PHY_st_EnvironmentCalls, m_pfnFindTerrainPatch, kEffects),
        }));
    a.push_back(KOVA_TABLE(REN, EffectDrawCalls,
        {
            KOVA_ENTRY(REN_st_EffectDrawCalls, m_pfnDescribeHolder, kEffects),
        }));
    // Holds both kinds of entry that stay at the answer after reset. m_pfnEnvironmentLight is
    // kNone and needs its reason in kAbsences; m_pfnSetupLayer is kOwnDefault, where the answer is
    // the renderer's own behaviour, and must not be replaced. The other eleven are filled by
    // effects.
    a.push_back(KOVA_TABLE(REN, EffectPassCalls,
        {
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnDescribeSystem, kEffects),
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnDescribeTrail, kEffects),
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnCreateShaderTable, kEffects),
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnSetEffectRows, kEffects),
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnDrawMeshSystem, kEffects),
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnFillTrailSegments, kEffects),
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnApplyFog, kEffects),
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnDescribeDrawSystem, kEffects),
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnDrawSystem, kEffects),
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnSelectDefaultMaterial, kEffects),
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnGetParticleTransform, kEffects),
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnEnvironmentLight, kNone),
            KOVA_ENTRY(REN_st_EffectPassCalls, m_pfnSetupLayer, kOwnDefault),
        }));
    a.push_back(KOVA_TABLE(REN, EffectPoolCalls,
        {
            KOVA_ENTRY(REN_st_EffectPoolCalls, m_pfnAdvanceAllSystems, kEffects),
            KOVA_ENTRY(REN_st_EffectPoolCalls, m_pfnDrawAllSystems, kEffects),
        }));
    // Effects and the menus fill this table after render has connected. The three kNone rows
    // belong together and share one cause, as kAbsences tells: nothing owns a visual that acts as
    // a mirror. A library that comes to own one would have all three to fill.
    a.push_back(KOVA_TABLE(REN, HigherCalls,
        {
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnPrepareFrameLights, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnApplyEnvironment, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnDrawTerrain, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnGetImpactManager, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnApplyFog, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnOverbrightScale, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnMenuScreenSize, kMenus),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnDrawMenus, kMenus),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnReportMenuAssertion, kMenus),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnUpdateLight, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnGetCubeMapTexture, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnGetDisplaySubRecord, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnDescribeParticleHolder, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnGetWorldTerrain, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnUpdateTerrainLod, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnEvaluateEnvironment, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnSetTimeOfDay, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnGetMirrorPlane, kNone),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnSetOwnerView, kNone),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnSetOwnerTexture, kNone),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnComputeLightCamera, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnSetupSunCascades, kEffects),
            KOVA_ENTRY(REN_st_HigherCalls, m_pfnDrawDustVolume, kEffects),
        }));
    // Sixteen of the seventeen rows are kOwnDefault: the reset puts the library's own drawing in
    // place, and a connect call that replaced one of these would fail the test. Only
    // m_pfnDescribeElement comes from above, from effects.
    a.push_back(KOVA_TABLE(REN, ScenePassCalls,
        {
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawRigidList, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawSkinnedList, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawBlendedRigidList, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawRigidVisual, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawSkinnedVisual, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawMainBuckets, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawRenderContext, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawOutlineMask, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnRenderShadows, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawShadowedLightPasses, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawMeshParticles, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawVisualDepth, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawElementDepth, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDrawElementSceneDepth, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnGetVisualLayers, kOwnDefault),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnDescribeElement, kEffects),
            KOVA_ENTRY(REN_st_ScenePassCalls, m_pfnSetupLayerForDraw, kOwnDefault),
        }));
    a.push_back(KOVA_TABLE(SND, UpperHalfCalls,
        {
            KOVA_ENTRY(SND_st_UpperHalfCalls, m_pfnGetLocalisedLoad, kSound),
            KOVA_ENTRY(SND_st_UpperHalfCalls, m_pfnGetLanguage, kSound),
            KOVA_ENTRY(SND_st_UpperHalfCalls, m_pfnGetBankDevice, kSound),
            KOVA_ENTRY(SND_st_UpperHalfCalls, m_pfnGetStreamDevice, kSound),
            KOVA_ENTRY(SND_st_UpperHalfCalls, m_pfnComposePath, kSound),
            KOVA_ENTRY(SND_st_UpperHalfCalls, m_pfnHasFile, kSound),
            KOVA_ENTRY(SND_st_UpperHalfCalls, m_pfnFindFile, kSound),
            KOVA_ENTRY(SND_st_UpperHalfCalls, m_pfnGetMountedArchive, kSound),
            KOVA_ENTRY(SND_st_UpperHalfCalls, m_pfnGetArchiveFileName, kSound),
        }));
    // The shader library fills the three material entries and sound fills the volume. Seven other
    // connect calls run between the two, and none of them may disturb what the shaders left.
    a.push_back(KOVA_TABLE(VID, EngineCalls,
        {
            KOVA_ENTRY(VID_st_EngineCalls, m_pfnLayerSlot, kShaders),
            KOVA_ENTRY(VID_st_EngineCalls, m_pfnAddMaterialReference, kShaders),
            KOVA_ENTRY(VID_st_EngineCalls, m_pfnReleaseMaterial, kShaders),
            KOVA_ENTRY(VID_st_EngineCalls, m_pfnGetSoundMovieVolume, kSound),
        }));
    // Belongs wholly to the AI library. If the engine functions, which connect right after it,
    // replaced one of these, the filler found would be "ai/functions" and the row would fail.
    a.push_back(KOVA_TABLE(WOR, AICalls,
        {
            KOVA_ENTRY(WOR_st_AICalls, m_pfnCloneObjectAI, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnGetContextObjectList, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnGetPriority, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnCopyObjectAIState, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnFreeObjectAI, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnInitTracksAfterLoad, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnRefreshRuntimeLists, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnResetObjectAI, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnRunWorldFreeEntries, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnStopAllTimers, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnReinitAI, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnNoticeDeletion, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnGetDoneFlags, kAI),
            KOVA_ENTRY(WOR_st_AICalls, m_pfnReleaseResourceReference, kAI),
        }));
    a.push_back(KOVA_TABLE(WOR, AnimationCalls,
        {
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnBindGraph, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnCreateActor, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnGetActorGraph, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnGetActorAnimationList, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnTakeActorControllerSet, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnClearRequestCounts, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnActivateActor, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnClearActorHandles, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnCopyActor, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnDetachActor, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnFreeActor, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnRefreshActor, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnResetActor, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnResetForWorld, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnResetGraphVariables, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnDestroyControllerSet, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnResetRequests, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnQueueTimedRequest, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnQueueRequest, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnGetPendingSignal, kAnimation),
            KOVA_ENTRY(WOR_st_AnimationCalls, m_pfnReleaseAnimation, kAnimation),
        }));
    // By far most of these entries are reached from world code, yet one library fills them all.
    // With this many rows a missed member is easy to overlook, and the count of rows for each slot
    // is what finds it: the message gives the table and the slot's number, which is the member's
    // position counted in pointers from the start of the struct.
    a.push_back(KOVA_TABLE(WOR, EffectsCalls,
        {
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnDecalModuleRunning, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnFindVegetationSet, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnGetSuperTextureManager, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnMakeVegetationSet, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnGetEnvironmentKind, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnAddDustFX, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnBuildTerrainPatches, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnFreeDustFX, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnFreeTerrainPatches, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnInitEnvironment, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnGetEffectQuality, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnAddParticleSettingsChanges, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnGetLightingValues, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnRebuildVegetationLayer, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnRebuildVegetationSet, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnReleaseTerrainSector, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnRemoveDustFX, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnRemoveObjectDustFX, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnRemoveOwnerDecals, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnSetSuperTextureCamera, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnSetSuperTextureUpdateMode, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnUpdateDustEmitters, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnComputeLightProjection, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnReadLight, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnCopyLight, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnCreateLight, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnSetupLightColour, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnFreeLight, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnFreeLightIndex, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnEffectListBounds, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnResetSystem, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnCloneEffectList, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnCreateEffectList, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnCreateGeneratorRef, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnCopyGeneratorRef, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnFreeEffectList, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnFreeGeneratorRef, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnUpdateGeneratorRef, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnReleaseEffectListBuffers, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnReleaseParticleVertexData, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnRestartGeneratorRef, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnRestoreEffectListBuffers, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnSetEffectListTransform, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnSetEffectListTransformPlain, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnUpdateEffectListBounds, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnUpdateAllDustFXObjectStructures, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnSampleVegetationHeight, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnQueueVegetationRect, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnStoreDustFXLights, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnSnapshotParticles, kEffects),
            KOVA_ENTRY(WOR_st_EffectsCalls, m_pfnForgetDeflector, kEffects),
        }));
    a.push_back(KOVA_TABLE(WOR, MenuCalls,
        {
            KOVA_ENTRY(WOR_st_MenuCalls, m_pfnDiscardMenuCommands, kMenus),
            KOVA_ENTRY(WOR_st_MenuCalls, m_pfnFlushMenuCommands, kMenus),
            KOVA_ENTRY(WOR_st_MenuCalls, m_pfnLoadWorldMenus, kMenus),
            KOVA_ENTRY(WOR_st_MenuCalls, m_pfnReleaseImageTextures, kMenus),
        }));
    // As with the effects table, one library fills every row. The rows need not follow the
    // struct's order, so a new member's row can go beside its relatives.
    a.push_back(KOVA_TABLE(WOR, PhysicsCalls,
        {
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnResetAfterWorldChange, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnClothWorldReset, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnGetShapeCell, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnNearestShapeEdge, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnResolveShapeReferences, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnShapeContainsPoint, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnShapeHasCells, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnShapePassesPathTest, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnGetShapeGraph, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnGetShapeObject, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnGetShapeMask, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnShapeCellsAtPoint, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnAssignSubShape, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnBuildWorldNavigation, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnClearObstacle, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnCopyNavBlock, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnDetachNavObject, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnPrepareNavShapes, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnFreeShapeCollision, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnInitNavBlock, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnInitShapePaths, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnResetGraphVisits, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnCopyGraphVisits, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnResetPathQueue, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnResetShapeGraph, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnRegisterNavBlock, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnReleaseNavShape, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnCreateNavShape, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnCopyNavShape, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnRestartNavBlock, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnRestartSubShapes, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnUnregisterNavBlock, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnGetMaterialFilterWords, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnAddCommand, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnCloneDynamics, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnGetGameMaterial, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnGetCommandQueue, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnNewZoneDynamics, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnCreatePatchShape, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnFreeDynamics, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnForgetQueuedPointer, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnFreeWorldPhysics, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnPrepareDynamics, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnReleaseActors, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnResetWorld, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnSetBodiesKinematic, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnSetDynamicsMatrix, kPhysics),
            KOVA_ENTRY(WOR_st_PhysicsCalls, m_pfnSetDynamicsPosition, kPhysics),
        }));
    // The queries are asked by world code but answered by the AI library, so the table's name
    // alone does not tell the filler.
    a.push_back(KOVA_TABLE(WOR, QueryCalls,
        {
            KOVA_ENTRY(WOR_st_QueryCalls, m_pfnArrayFindFrom, kAI),
            KOVA_ENTRY(WOR_st_QueryCalls, m_pfnArrayAppend, kAI),
            KOVA_ENTRY(WOR_st_QueryCalls, m_pfnFindTrackOfModel, kAI),
            KOVA_ENTRY(WOR_st_QueryCalls, m_pfnFindModel, kAI),
        }));
    // Render, effects, physics, the menus and the program's own library all take part here, and
    // the last four rows keep the world library's own functions. The first row is filled last,
    // since the program's own library is at the end of kLibraries.
    a.push_back(KOVA_TABLE(WOR, ReinitCalls,
        {
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnResetModulesForWorld, kShell),
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnRefreshOcclusion, kRender),
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnWriteDefaultEnvironment, kEffects),
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnResetNavShape, kPhysics),
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnResetCameraBlend, kRender),
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnRebuildDisplayCommands, kRender),
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnResetViews, kRender),
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnClearDisplayLists, kRender),
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnCloseAllMenus, kMenus),
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnLoadWorld, kOwnDefault),
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnWaitForLoads, kOwnDefault),
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnRemoveIncludedWorld, kOwnDefault),
            KOVA_ENTRY(WOR_st_ReinitCalls, m_pfnFreeWorld, kOwnDefault),
        }));
    // One row differs from its twenty-nine neighbours: the occlusion world box stays at its "no
    // module" answer. A render connect call that began to fill it would fail both the expected
    // filler and the comparison with the answer after reset.
    a.push_back(KOVA_TABLE(WOR, RenderCalls,
        {
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnCreateCamera, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnCreateViewportInRect, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnGetRenderer, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnGetRendererState, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnGetViewCamera, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnGetViewportFlags, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnAddObjectView, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnRemoveAllObjectViews, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnClearDisplayCommands, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnApplyViewport, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnForgetEffectRequests, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnMoveEffectPlacement, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnFreeViewport, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnReleaseCamera, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnReleaseViewHistory, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnReleaseSharedViewHistory, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnMoveViewTransform, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnResetViewTransformStack, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnSetViewCamera, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnSetViewportCameraPosition, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnUpdateView, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnClearPendingOcclusionLists, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnTestBoxFrustumLimited, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnTestNodeInFrustum, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnTestVisualFrustum, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnGetOcclusionList, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnReadOcclusionQueries, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnSetOcclusionWorldBox, kNone),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnBlendCameraToSetting, kRender),
            KOVA_ENTRY(WOR_st_RenderCalls, m_pfnBlendCameraBack, kRender),
        }));
    // Ten of the eleven entries keep the world library's own functions, and only
    // m_pfnAfterLoadInit comes from the program's library. The kOwnDefault rows are checked
    // against the answers after reset, so they fail as soon as a connect call puts something else
    // there.
    a.push_back(KOVA_TABLE(WOR, RequestCalls,
        {
            KOVA_ENTRY(WOR_st_RequestCalls, m_pfnFreeWorld, kOwnDefault),
            KOVA_ENTRY(WOR_st_RequestCalls, m_pfnAfterLoadInit, kShell),
            KOVA_ENTRY(WOR_st_RequestCalls, m_pfnAddIncludedWorld, kOwnDefault),
            KOVA_ENTRY(WOR_st_RequestCalls, m_pfnRemoveIncludedWorld, kOwnDefault),
            KOVA_ENTRY(WOR_st_RequestCalls, m_pfnReinitializeWorldState, kOwnDefault),
            KOVA_ENTRY(WOR_st_RequestCalls, m_pfnDeinitMatchTable, kOwnDefault),
            KOVA_ENTRY(WOR_st_RequestCalls, m_pfnNextLoadTracker, kOwnDefault),
            KOVA_ENTRY(WOR_st_RequestCalls, m_pfnWaitForAllLoads, kOwnDefault),
            KOVA_ENTRY(WOR_st_RequestCalls, m_pfnCreatePendingShaders, kOwnDefault),
            KOVA_ENTRY(WOR_st_RequestCalls, m_pfnReleaseGroupShaders, kOwnDefault),
            KOVA_ENTRY(WOR_st_RequestCalls, m_pfnSetCurrentWorldGroup, kOwnDefault),
        }));
    a.push_back(KOVA_TABLE(WOR, SoundCalls,
        {
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnIsSoundContextRunning, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnIsSoundRunning, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnPlayObjectExclusiveSound, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnPlayObjectSound, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnPlaySoundEvent, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnStopAllVolumeLines, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnGetComponentSlotSound, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnGetVolumetricSound, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnCreateObjectSoundComponent, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnGetSoundContext, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnGetSlotUseCounter, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnGetSlotEnable, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnStopSoundRequest, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnApplyMixPreset, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnCopyObjectSoundComponent, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnReleaseObjectSoundComponent, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnReleaseBankGroup, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnRemoveObjectVolumetricSound, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnResetObjectSoundActions, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnResetSoundContext, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnSetWorldEntry, kSound),
            KOVA_ENTRY(WOR_st_SoundCalls, m_pfnStopObjectSounds, kSound),
        }));
    return a;
}

// Runs a test on the real tables of this process. The snapshot taken in SetUp is written back in
// TearDown, so a test may reset and reconnect as it likes. The vectors run in step: index i means
// the same table in m_aTables, in m_aConnected and in each result of ReadAll.
class WiringMapTest : public ::testing::Test {
protected:
    // Has to run before anything is reset, as this is the only record of what start-up connected.
    // The test body starts with ResetAll.
    void SetUp() override
    {
        // Pushed in the order of m_aTables, which is the order TearDown relies on when it pairs
        // snapshots with tables by index.
        for (const Table& t : m_aTables)
            m_aConnected.push_back(t.m_fnRead());
    }
    // The tables go back to what the binary's start-up connected.
    void TearDown() override
    {
        // Runs even when an ASSERT leaves the test body early, so a half-connected state does not
        // reach the tests that follow. Tables are written whole, filled and unfilled entries
        // alike.
        for (std::size_t i = 0; i < m_aTables.size(); ++i)
            m_aTables[i].m_fnWrite(m_aConnected[i]);
    }
    // A snapshot of every table, addressed as [table][slot]. Two snapshots can be compared slot by
    // slot because the map does not change during a test.
    std::vector<Slots> ReadAll() const
    {
        std::vector<Slots> a;
        for (const Table& t : m_aTables)
            a.push_back(t.m_fnRead());
        return a;
    }
    // Puts back the mapped tables only. The hand-overs of kHandOvers are not touched here, nor by
    // TearDown, and keep whatever the last connect call gave them.
    void ResetAll() const
    {
        for (const Table& t : m_aTables)
            t.m_fnReset();
    }

    // googletest makes a new fixture object for each test, so each test gets a map of its own. The
    // tables behind it are still the one set the process has.
    std::vector<Table> m_aTables = WiringMap();
    std::vector<Slots> m_aConnected;
};

// Looks for the pair of names and not for the entry alone, since the same entry name occurs in
// several tables. The list is short enough for a plain walk, and a pair that is not found simply
// gives false.
bool IsAbsence(const char* szTable, const char* szEntry)
{
    for (const Absence& a : kAbsences)
        if (std::string(a.m_szTable) == szTable && std::string(a.m_szEntry) == szEntry)
            return true;
    return false;
}

// Works in three passes. The first connects the libraries one at a time and credits each changed
// slot to the library whose call changed it. The second resets the tables and lets the root
// connect everything. The third holds both results against the map's rows, then counts the rows of
// each slot.
TEST_F(WiringMapTest, EveryEntryIsFilledByTheLibraryTheMapNamesOrIsANamedAbsence)
{
    // Without this the tables would already hold what start-up connected. Libraries writing the
    // same pointers again would then change nothing, and no entry would have a filler.
    ResetAll();
    // The reference for "no module": what the setters really leave when given null. Later
    // comparisons use these values and not null, because an entry with a default function is just
    // as unfilled.
    const std::vector<Slots> aNone = ReadAll();
    // Who changed each entry last, connecting the libraries one at a time.
    std::vector<std::vector<const char*>> aFiller(m_aTables.size());
    // Slots start as "none", the very text of kNone, so an entry that no connect call changes
    // compares equal to a kNone row without a special case.
    for (std::size_t i = 0; i < m_aTables.size(); ++i)
        aFiller[i].assign(m_aTables[i].m_ulSlots, kNone);
    // The state before the next connect call, moved forward after each library. It starts at the
    // answers after reset, so the first library is measured against empty tables.
    std::vector<Slots> aBefore = aNone;
    // Only a change of value is seen. A library that writes the pointer already there is not
    // credited, and one that clears another's entry is. If two libraries write different values
    // into one slot, the later of them is kept.
    for (const Library& lib : kLibraries) {
        lib.m_pfnConnect();
        const std::vector<Slots> aAfter = ReadAll();
        for (std::size_t i = 0; i < m_aTables.size(); ++i)
            for (std::size_t s = 0; s < m_aTables[i].m_ulSlots; ++s)
                if (aAfter[i][s] != aBefore[i][s])
                    aFiller[i][s] = lib.m_szName;
        // Without this step the comparison would stay with the answers after reset, and every
        // later library would be credited with what earlier ones filled. The material entries of
        // the shaders, for one, would end up under "exe", the last in the list.
        aBefore = aAfter;
    }
    // What the eleven separate calls add up to. It is kept apart because the tables themselves are
    // about to be reset for the root's pass.
    const std::vector<Slots> aStepwise = aBefore;

    // The composition root's own connect comes to the same tables.
    ResetAll();
    // Starts from reset tables for a reason: on top of the stepwise result, a library the root
    // forgot would go unnoticed, as its entries would still be there from the first pass.
    ENG_fn_vConnectModules();
    const std::vector<Slots> aRoot = ReadAll();

    for (std::size_t i = 0; i < m_aTables.size(); ++i) {
        const Table& t = m_aTables[i];
        // Counts the rows that name each slot. Rows only add to it, and the judgement comes after
        // the rows are done, so that a slot without any row is seen as well.
        std::vector<int> aNamed(t.m_ulSlots, 0);
        for (const Entry& e : t.m_aEntries) {
            // Stops the whole test and not just this row, since the slot is used as an index right
            // below. It is reached when a row was made with a larger struct than the table it is
            // listed under.
            ASSERT_LT(e.m_ulSlot, t.m_ulSlots) << t.m_szName << "." << e.m_szName;
            ++aNamed[e.m_ulSlot];
            const char* szActual = aFiller[i][e.m_ulSlot];
            // Asks whether the root left the slot as the reset left it. It uses the root's result
            // and not the stepwise one; the comparison at the end of the loop ties the two
            // together.
            const bool bAtNone = aRoot[i][e.m_ulSlot] == aNone[i][e.m_ulSlot];
            // An own default is judged by its value alone. The filler found is not compared, only
            // named in the message, so that a failure tells which library replaced the default.
            if (std::string(e.m_szLibrary) == kOwnDefault) {
                EXPECT_TRUE(bAtNone) << t.m_szName << "." << e.m_szName << " is filled by " << szActual;
            } else {
                // For example, GAO_st_BendCalls.m_pfnGetParameters must give "world". If render
                // cleared it later on, the filler would be "render" and this line would fail. A
                // kNone row passes here when no library touched the slot, as its filler is still
                // the "none" it began with.
                EXPECT_STREQ(szActual, e.m_szLibrary) << t.m_szName << "." << e.m_szName;
                // Both sides must be true or both false. A row that names a library needs a slot
                // that differs from the answer after reset, and a kNone row needs one that is
                // equal to it. A library's row therefore fails when the library installs the very
                // function that the reset gives.
                EXPECT_EQ(bAtNone, std::string(e.m_szLibrary) == kNone) << t.m_szName << "." << e.m_szName;
                // Keeps the map and kAbsences in step. A kNone row with no reason listed fails,
                // and so does a reason left behind after the entry found its library.
                EXPECT_EQ(std::string(e.m_szLibrary) == kNone, IsAbsence(t.m_szName, e.m_szName))
                    << t.m_szName << "." << e.m_szName << ": an absence is named in kAbsences with its reason";
            }
            // Catches a root that leaves a library out, or that connects in another order where
            // two libraries write the same slot. It covers own defaults and absences too, since it
            // stands outside the branch.
            EXPECT_EQ(aRoot[i][e.m_ulSlot], aStepwise[i][e.m_ulSlot]) << t.m_szName << "." << e.m_szName;
        }
        // Zero means a member was added without a row; two means a row was doubled, or copied
        // without changing its member. There is no name to print for a slot without a row, so the
        // message gives its number: slot 5 is the sixth pointer of the struct.
        for (std::size_t s = 0; s < t.m_ulSlots; ++s)
            EXPECT_EQ(aNamed[s], 1) << t.m_szName << " entry " << s << " is not named once in the map";
    }
}

// Tables a library keeps for itself and lets only tests (or fuzz drivers and
// benchmarks) replace: no module fills them, so they are no rows of the map.
// Seams are named …Seam and need no entry here.
struct OwnTable {
    // The type's name as the scan finds it. It must have a setter somewhere in the tree, or the
    // completeness test reports the row as stale.
    const char* m_szTable;
    const char* m_szWhy;
};
// The mirror image of the map: here a setter called from the product sources is the fault, and one
// that nobody calls there is right. A table that comes to be filled by a connect call has to move
// from this list to WiringMap().
const OwnTable kOwnTables[] = {
    {"ANI_st_ModuleStorage", "where the animation module's records come from; tests count and fail allocations"},
    {"ENG_st_ArrayStorage", "where array storage comes from; tests see the sizes asked for"},
    {"GAO_st_KeySorts", "the keyed table's two sorts; tests see which one ran"},
    {"NAV_st_ShapeFinder", "where navigation requests find their shapes; tests and the benchmark give a grid"},
    {"REN_st_ShadowSetUps", "the shadow maps' own set-ups; tests see which one a bucket entry asks for"},
    {"SAV_st_FileHooks", "the save file's system calls; tests fail a disk, a write or a step"},
    {"SND_st_BankStreamHooks", "the streams the sound bank reads through; tests and fuzz drivers read from memory"},
    {"SND_st_PlayerFactories", "how the sound engine makes each kind of player; tests refuse or count creation"},
    {"SND_st_MapFileHooks", "the files the sound maps reader reads through; tests and fuzz drivers read from memory"},
    {"WOR_st_LightHooks", "where a light meets a visual; tests see the hooks made"},
};

// Reads the file in one go through the stream's buffer. A file that is empty or does not open
// gives an empty string and no error, so to the scan it is a file without tables, setters or
// calls.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every source file the engine and its tools are built from (tests,
// benchmarks and fuzz drivers, which may set seams and own tables, are not).
std::map<std::string, std::string> ProductSources()
{
    std::map<std::string, std::string> a;
    const std::filesystem::path root(KOVA_SOURCE_DIR);
    // The folder list is what decides who counts as the product. A new top-level folder with code
    // in it is not scanned until it is named here. The walk goes down through all subfolders, and
    // a folder that does not exist makes the iterator throw, which fails the test.
    for (const char* szFolder : {"engine", "trov", "ExternLibs", "platform", "tools"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(root / szFolder)) {
            // Only these four endings are read, compared with case. The key is the path relative
            // to the root, which is what the fault messages show as the calling file. As the
            // result is a sorted map, the order in which the directory is walked does not matter.
            const std::string szExt = e.path().extension().string();
            if (e.is_regular_file() && (szExt == ".h" || szExt == ".cpp" || szExt == ".hpp" || szExt == ".c"))
                a[std::filesystem::relative(e.path(), root).string()] = ReadText(e.path());
        }
    return a;
}

// The length is tested first because the subtraction is unsigned: for a text shorter than the tail
// it would wrap to a huge position, and compare would throw. For "NEW_st_LampSeam" and "Seam" the
// comparison starts at 15 - 4 = 11 and finds a match.
bool EndsWith(const std::string& s, const char* szTail)
{
    return s.size() >= std::strlen(szTail) && s.compare(s.size() - std::strlen(szTail), std::string::npos, szTail) == 0;
}

// What is wrong with the tables a scan found: a table set by a file of the
// tree that the map does not list (nor a named hand-over), a table whose
// setter nobody calls that is no seam nor a named own table, and a seam or
// own table that the engine itself sets.
std::vector<std::string> WiringFaults(const kova_test::SetterScan& scan, const std::vector<Table>& aTables)
{
    // Three sets of names for quick lookup. Note the keys: mapped tables and own tables go by the
    // table's type, hand-overs by the setter's name.
    std::set<std::string> aMapped;
    for (const Table& t : aTables)
        aMapped.insert(t.m_szName);
    std::set<std::string> aHandOvers;
    for (const HandOver& h : kHandOvers)
        aHandOvers.insert(h.m_szSetter);
    std::set<std::string> aOwn;
    for (const OwnTable& o : kOwnTables)
        aOwn.insert(o.m_szTable);

    std::vector<std::string> a;
    // Every setter the scan found falls into one of four cases: mapped or handed over, replaced by
    // tests only, set by somebody without a row, or set by nobody. The order of the tests matters,
    // since a table in the map is judged as mapped even if its name would also fit a later case.
    for (const auto& [szSetter, szTable] : scan.m_aSetters) {
        const auto it = scan.m_aCallers.find(szSetter);
        // A setter may be missing from the callers or be there with an empty list; both count as
        // not called. The test also guards the line below, which takes the first caller and must
        // not do so from an empty list.
        const bool bCalled = it != scan.m_aCallers.end() && !it->second.empty();
        // One file is enough to find the place, so the message names the first caller even where
        // several files call the setter.
        const std::string szWhere = bCalled ? *it->second.begin() : std::string("no file");
        // Either sign is enough: the name ends in Seam, or the type is listed in kOwnTables. The
        // first needs no entry anywhere, which is why the name of a seam carries a rule and is not
        // a matter of taste.
        const bool bTestOnly = EndsWith(szTable, "Seam") || aOwn.count(szTable);
        if (aMapped.count(szTable) || aHandOvers.count(szSetter)) {
            // A row of the map promises a filler. If no call is left in the tree, the row is stale
            // or the connect call was lost.
            if (!bCalled)
                a.push_back(szTable + " (" + szSetter + "): mapped, but nothing in the tree sets it");
        } else if (bTestOnly) {
            // The sources scanned are those of the product, so any caller found means that the
            // engine itself replaces something meant for tests.
            if (bCalled)
                a.push_back(szTable + " (" + szSetter + "): a table only tests replace, set by " + szWhere);
        } else if (bCalled) {
            a.push_back(szTable + " (" + szSetter + ") is set by " + szWhere +
                        ": map it in WiringMap() or name its setter in kHandOvers");
        } else {
            a.push_back(szTable + " (" + szSetter + ") is set by nobody: fill it from a connect call, or name it in "
                        "kOwnTables with the reason only tests replace it");
        }
    }
    return a;
}

// Checks the lists against the sources in both directions. First, each setter in the tree must be
// accounted for by one of the lists; then each name in the map and in kOwnTables must really be
// found by the scan. The second half keeps the first honest, as a scan that saw too little would
// find no faults.
TEST(WiringMapCompleteness, EveryTableSetAnywhereIsMappedAHandOverASeamOrANamedOwnTable)
{
    const std::vector<Table> aTables = WiringMap();
    // Reads the sources as text and calls no connect function, so this test needs no fixture and
    // leaves the tables alone.
    const kova_test::SetterScan scan = kova_test::ScanSetters(ProductSources());
    // The two counts show in the log how much the scan saw. A sudden drop hints at a scan that no
    // longer recognises a spelling, even while nothing fails.
    std::printf("[ wiring ] %zu tables with a setter, %zu setter calls read in the tree\n", scan.m_aSetters.size(),
                scan.m_ulCallsRead);
    // Each fault is a failure of its own and none ends the test, so one run lists them all.
    for (const std::string& szFault : WiringFaults(scan, aTables))
        ADD_FAILURE() << szFault;

    // The scan sees every table the map lists and every named hand-over made.
    std::set<std::string> aTypes;
    // The scan is keyed by setter, so the types are gathered here for the lookups below. A type
    // with two setters ends up in the set once.
    for (const auto& [szSetter, szTable] : scan.m_aSetters)
        aTypes.insert(szTable);
    // Type and setter are looked up separately, which tells the two causes apart: a struct the
    // scan does not take for a table, or a setter it does not recognise.
    for (const Table& t : aTables) {
        EXPECT_TRUE(aTypes.count(t.m_szName)) << t.m_szName << " is not found as a table by the scan";
        EXPECT_TRUE(scan.m_aSetters.count(t.m_szSetter)) << t.m_szSetter << " is not found as a setter by the scan";
    }
    // A row whose table has gone, or has lost its setter, must be removed from the list. Otherwise
    // it would excuse a later table of the same name.
    for (const OwnTable& o : kOwnTables)
        EXPECT_TRUE(aTypes.count(o.m_szTable)) << o.m_szTable << " is named in kOwnTables but has no setter";
    // Only hand-overs that the scan takes for setters of a table can be held to having a caller.
    // The others are passed over, as the scan has no setter recorded for them.
    for (const HandOver& h : kHandOvers) {
        const auto it = scan.m_aCallers.find(h.m_szSetter);
        const bool bTable = scan.m_aSetters.count(h.m_szSetter) != 0;
        // A hand-over of one function or object is no table; the scan sees its
        // call only when it is one.
        if (bTable) {
            EXPECT_TRUE(it != scan.m_aCallers.end() && !it->second.empty()) << "nothing calls " << h.m_szSetter;
        }
    }
}

// The check itself, on a small tree of its own: a table the engine's root
// sets with no row, a table whose setter nobody calls, a setter of another
// spelling, a seam the engine sets, and a call only named in a comment or a
// string, beside a mapped table and a seam set by tests only.
TEST(WiringMapCompleteness, ATableSetWithNoRowOrSetByNobodyIsFound)
{
    // The real map is used, so the small tree borrows one real name, WOR_st_AICalls, to have a
    // mapped table. The NEW_ names appear in neither the map nor the other lists and are judged by
    // the rules alone.
    const std::vector<Table> aTables = WiringMap();
    // The structs vary in what they hold. NEW_st_ShinyCalls mixes a function pointer with a data
    // pointer, and NEW_st_OddCalls hides its function behind a type name and has a default.
    // NEW_st_Record has a count, and NEW_st_Label has only data pointers; these two must not be
    // taken for tables. The two declarations at the end must not be counted as calls.
    const std::string szHeader =
        "struct NEW_st_ShinyCalls {\n    void (*m_pfnShine)(int iHow);\n    int* m_piLevel;\n};\n"
        "struct NEW_st_IdleCalls { bool (*m_pfnIdle)(); };\n"
        "struct NEW_st_OddCalls { NEW_tdpfnOdd m_pfnOdd = nullptr; };\n"
        "struct NEW_st_LampSeam { void (*m_pfnLamp)(); };\n"
        "struct NEW_st_Record { int (*m_pfnRead)(); unsigned m_ulCount; };\n"
        "struct WOR_st_AICalls { void (*m_pfnA)(); };\n"
        "struct NEW_st_RefCalls { void (*m_pfnRef)(); };\n"
        "struct NEW_st_QuietCalls { void (*m_pfnQuiet)(); };\n"
        "struct NEW_st_OpenCalls { void (*m_pfnOpen)(); };\n"
        "struct NEW_st_AskCalls { void (*m_pfnAsk)(); };\n"
        "struct NEW_st_Label { const char* m_text; void* m_owner; };\n"
        "void NEW_fn_vSetShinyCalls(const NEW_st_ShinyCalls* p);\n"
        "bool NEW_fn_bSetAskCalls(const NEW_st_AskCalls* p);\n";
    // Each setter keeps its argument in another way: by a copy with a fallback for null, by a
    // plain copy, by keeping the pointer, member by member from a reference, or after an early
    // return. NEW_fn_vInstallOdd has no "Set" in its name, so a search by name would miss it. The
    // last two functions take a table but store nothing.
    const std::string szLower =
        "static NEW_st_ShinyCalls s; static NEW_st_IdleCalls i; static NEW_st_OddCalls o;\n"
        "static const NEW_st_LampSeam* l; static NEW_st_Record r; static WOR_st_AICalls w;\n"
        "void NEW_fn_vSetShinyCalls(const NEW_st_ShinyCalls* p)\n{\n    s = p ? *p : NEW_st_ShinyCalls{};\n}\n"
        "void NEW_fn_vSetIdleCalls(const NEW_st_IdleCalls* p) { i = *p; }\n"
        "void NEW_fn_vInstallOdd(const NEW_st_OddCalls* pCalls) { if (pCalls) o = *pCalls; }\n"
        "void NEW_fn_vSetLampSeam(const NEW_st_LampSeam* p) { l = p; }\n"
        "void NEW_fn_vSetRecord(const NEW_st_Record* p) { r = *p; }\n"
        "void WOR_fn_vSetAICalls(const WOR_st_AICalls* p) { w = p ? *p : WOR_st_AICalls{}; }\n"
        "static NEW_st_RefCalls rc; static NEW_st_QuietCalls q; static NEW_st_OpenCalls* op; static NEW_st_AskCalls a;\n"
        "static NEW_st_Label lb;\n"
        "void NEW_fn_vSetRefCalls(const NEW_st_RefCalls& roCalls)\n{\n    rc.m_pfnRef = roCalls.m_pfnRef;\n}\n"
        "void NEW_fn_vSetQuietCalls(const NEW_st_QuietCalls* p) noexcept { q = *p; }\n"
        "void NEW_fn_vSetOpenCalls(NEW_st_OpenCalls* p) { op = p; }\n"
        "bool NEW_fn_bSetAskCalls(const NEW_st_AskCalls* p)\n{\n    if (!p)\n        return false;\n    a = *p;\n"
        "    return true;\n}\n"
        "void NEW_fn_vSetLabel(const NEW_st_Label& ro) { lb = ro; }\n"
        "bool NEW_fn_bSameAsk(const NEW_st_AskCalls* p) { return p->m_pfnAsk == a.m_pfnAsk; }\n"
        "void NEW_fn_vLookAtRef(const NEW_st_RefCalls& ro) { const NEW_st_RefCalls* pAt = &ro; (void)pAt; }\n";
    // The calls are spelled awkwardly on purpose: a space before the bracket, a braced list as
    // argument, and a call inside a condition. NEW_fn_vSetIdleCalls appears only in a comment and
    // in a string, so it must come out as never called.
    const std::string szRoot =
        "void ENG_fn_vStart()\n{\n    NEW_fn_vSetShinyCalls(&kShiny);\n    NEW_fn_vInstallOdd (&kOdd);\n"
        "    NEW_fn_vSetLampSeam(&kLamp);\n    WOR_fn_vSetAICalls(&kAI);\n"
        "    // NEW_fn_vSetIdleCalls(&kIdle) went\n    Log(\"NEW_fn_vSetIdleCalls(&kIdle)\");\n"
        "    NEW_fn_vSetRefCalls({&Ref});\n    NEW_fn_vSetQuietCalls(&kQuiet);\n    NEW_fn_vSetOpenCalls(&s_open);\n"
        "    if (!NEW_fn_bSetAskCalls(&kAsk))\n        return;\n    NEW_fn_vSetLabel(kLabel);\n}\n";
    // The file names are invented and nothing is read from disk. The path of the third is what the
    // fault messages are expected to quote. The nine setters counted below are those for Shiny,
    // Idle, Odd, LampSeam, AICalls, Ref, Quiet, Open and Ask.
    const kova_test::SetterScan scan =
        kova_test::ScanSetters({{"new.h", szHeader}, {"new.cpp", szLower}, {"engine/exe/root.cpp", szRoot}});
    // A record with a count, or one of data a library keeps for itself (a
    // label), is no table; a function that compares or looks at a table
    // keeps nothing.
    EXPECT_EQ(scan.m_aSetters.size(), 9u);
    // These four are checked by name because the total alone could hide a swap, with one setter
    // missed and another function wrongly taken in. They cover a reference argument, noexcept, a
    // pointer that is not const, and a bool result.
    for (const char* szSetter : {"NEW_fn_vSetRefCalls", "NEW_fn_vSetQuietCalls", "NEW_fn_vSetOpenCalls",
                                 "NEW_fn_bSetAskCalls"})
        EXPECT_TRUE(scan.m_aSetters.count(szSetter)) << szSetter << " is a setter whatever its signature";
    // The eight are the calls in the root for Shiny, Odd, LampSeam, AICalls, Ref, Quiet, Open and
    // Ask. The call that sets the label is left out, since a label is no table and its function no
    // setter.
    EXPECT_EQ(scan.m_ulCallsRead, 8u) << "calls named in a comment or a string, and declarations, are none";
    const std::vector<std::string> aFaults = WiringFaults(scan, aTables);
    // Joins the faults into one text, so the checks below can search for a fault without knowing
    // its place in the list, and a failing check can print the whole of it.
    const std::string szAll = [&] {
        std::string s;
        for (const std::string& f : aFaults)
            s += f + "\n";
        return s;
    }();
    // Nine setters less the mapped one make eight faults: six tables set with no row, the idle one
    // that nobody sets, and the seam set by the engine.
    EXPECT_EQ(aFaults.size(), 8u) << szAll;
    // The table and the setter are searched for together with the file, so a fault that named the
    // right table but the wrong caller would not pass.
    for (const char* szTable : {"NEW_st_RefCalls (NEW_fn_vSetRefCalls)", "NEW_st_QuietCalls (NEW_fn_vSetQuietCalls)",
                                "NEW_st_OpenCalls (NEW_fn_vSetOpenCalls)", "NEW_st_AskCalls (NEW_fn_bSetAskCalls)"})
        EXPECT_NE(szAll.find(std::string(szTable) + " is set by engine/exe/root.cpp"), std::string::npos)
            << szTable << "\n" << szAll;
    EXPECT_NE(szAll.find("NEW_st_ShinyCalls (NEW_fn_vSetShinyCalls) is set by engine/exe/root.cpp"), std::string::npos)
        << szAll;
    EXPECT_NE(szAll.find("NEW_st_OddCalls (NEW_fn_vInstallOdd) is set by engine/exe/root.cpp"), std::string::npos)
        << szAll;
    // The proof that the comment and the string were passed over: had either counted as a call,
    // the message would say that the root sets the table.
    EXPECT_NE(szAll.find("NEW_st_IdleCalls (NEW_fn_vSetIdleCalls) is set by nobody"), std::string::npos) << szAll;
    // The seam gets the wording for tables that only tests replace, and not the advice to map it,
    // because the ending of its name is tested before the general case of a table with a caller.
    EXPECT_NE(szAll.find("NEW_st_LampSeam (NEW_fn_vSetLampSeam): a table only tests replace, set by engine/exe/root.cpp"),
              std::string::npos)
        << szAll;
    // Here the text must not be found. The root of the small tree sets this table just as it sets
    // the others, and its row in the map is the only thing that makes the difference.
    EXPECT_EQ(szAll.find("WOR_st_AICalls"), std::string::npos) << "a mapped table set from anywhere passes";
}

}  // namespace
