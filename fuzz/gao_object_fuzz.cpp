// Arbitrary bytes as one game-object entry (type 7215), beside a well-formed
// template object, a child object, a collision mesh list, a blob, a
// generator, an effect list and a timeline that its references can name, loaded through
// the loader with the readers the game runs (the navigation block, the light
// block with its object list, the generator and effect-list references, the
// environment holder and the camera lens) and the AI block's skip, then
// released with everything it holds.
// Every entry must end in an object or a clean refusal: no read outside the
// entry, nothing asked of the loader for a refused object, no record freed
// twice.
#include <cstdint>

#include "engine/ai/ai_object.h"
#include "engine/effects/env_connect.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/lgt_light.h"
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_generator.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_particles.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/physics/nav_block.h"
#include "engine/sound/snd_sound.h"
#include "engine/world/col_module.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_store.h"
#include "engine/world/seq_timeline.h"
#include "engine/world/wor_match_table.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/collision_writer.h"
#include "tools/lib/effects_writer.h"
#include "tools/lib/timeline_writer.h"
#include "tools/lib/world_writer.h"

namespace {

// Keys of the archive; the seeds' reference tables name them.
constexpr BIG_Key kTemplate = 0x10;
constexpr BIG_Key kChild = 0x11;
constexpr BIG_Key kMeshList = 0x12;
constexpr BIG_Key kMesh = 0x13;
constexpr BIG_Key kBlob = 0x20;
constexpr BIG_Key kGenerator = 0x21;
constexpr BIG_Key kEffectList = 0x22;
constexpr BIG_Key kTimeline = 0x23;
constexpr BIG_Key kFuzzed = 0x1000;
constexpr u16 kTypeBlob = 3001;

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-object-fuzz")
    {
        // The effects module's calls (lights made and read, the object blocks'
        // readers) as the engine connects them; the loader's calls are then
        // set whole below.
        ENV_fn_vConnect();
        PAR_fn_vRegisterEffectTypes();
        ENG_fn_vInitGameObjectStore();
        SEQ_fn_vInitTimelineModule();
        LOA_fn_lRegisterType(&COL_fn_pstLoadCollisionMeshList, COL_C_uwTypeCollisionMeshList);
        LOA_fn_lRegisterType(&COL_fn_pstLoadCollisionMesh, COL_C_uwTypeCollisionMesh);
        LOA_fn_lRegisterType(&FuzzLoadPlaceholder, kTypeBlob);
        GAO_fn_vSetNextPlaceholderCorner(50000.0f);
        GAO_st_LoadCalls calls;
        calls.m_pfnLoadNavBlock = &NAV_fn_pstLoadNavBlock;
        calls.m_pfnReadNavBlock = &NAV_fn_vReadNavBlock;
        calls.m_pfnSkipNavBlock = &NAV_fn_vSkipNavBlock;
        calls.m_pfnSkipAI = &AI_fn_vSkipObjectAI;
        calls.m_pfnSkipLight = &LGT_fn_bSkipLight;
        calls.m_pfnSkipSound = &SND_fn_vSkipObjectSoundComponent;
        calls.m_pfnSkipDust = &PAR_fn_vSkipGeneratorRef;
        calls.m_pfnSkipEffectList = &PAR_fn_vSkipEffectListRef;
        calls.m_pfnSkipEnvironmentSettings = &ENV_fn_ucSkipEnvironment;
        calls.m_pfnSkipEnvironmentBlock = &ENV_fn_vSkipEnvironmentBlock;
        calls.m_pfnReadDust = &PAR_fn_bReadObjectGeneratorRef;
        calls.m_pfnReadEffectList = &PAR_fn_bReadEffectListRef;
        calls.m_pfnCompleteLight = &LGT_fn_vRequestCubeMapSet;
        calls.m_pfnReadEnvironmentSettings = [](ENV_st_Environment* pEnvironment) {
            u8 ucVersion = 0;
            ENV_fn_vReadEnvironment(pEnvironment, &ucVersion);
            return ucVersion;
        };
        calls.m_pfnReadEnvironmentBlock = &ENV_fn_bReadObjectCameraLens;
        GAO_fn_vSetLoadCalls(&calls);
    }
};

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::BigFileWriter w;
    w.Add(kTemplate, KovaTools::kTypeGameObject, KovaTools::MakeGameObject({}));
    w.Add(kChild, KovaTools::kTypeGameObject, KovaTools::MakeGameObject({}));
    w.Add(kMeshList, COL_C_uwTypeCollisionMeshList, KovaTools::CollisionMeshListEntry({kMesh}));
    w.Add(kMesh, COL_C_uwTypeCollisionMesh, KovaTools::CollisionMeshEntry(KovaTools::CollisionMesh{}));
    w.Add(kBlob, kTypeBlob, KovaTools::MakeEntry(KovaTools::Bytes(4, 0x11)));
    w.Add(kGenerator, PAR_C_uwTypeGenerator, KovaTools::MakeGeneratorEntry(KovaTools::Generator{}));
    KovaTools::EffectList list;
    list.elements.resize(2);
    list.elements[0].kind = 1;  // an emitter and a light
    list.elements[1].kind = 2;
    w.Add(kEffectList, PAR_C_uwTypeEffectList, KovaTools::MakeEffectListEntry(list));
    w.Add(kTimeline, SEQ_C_uwTimelineType, KovaTools::MakeTimeline(KovaTools::Timeline{}));
    w.Add(kFuzzed, KovaTools::kTypeGameObject, KovaTools::Bytes(data, data + size));
    return w.Build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Harness h;
    ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
    WOR_fn_vInitMatchTable(ENG_fn_pstGetEngineState());
    if (h.OpenArchive(Archive(data, size))) {
        if (auto* o = static_cast<GAO_st_GameObject*>(FuzzLoad(kFuzzed, 1))) {
            // The timeline is loaded only by an object naming it: said when so.
            if (BIG_fn_pGetObjectOfKey(kTimeline, SEQ_C_uwTimelineType))
                FuzzOutcome("its timeline 0x00000023", true);
            GAO_fn_lRelease(o, 0);
        }
    }
    ENG_fn_vReleaseEngineState(ENG_fn_pstGetEngineState());
    ENG_fn_vSetEngineState(nullptr);
    FuzzDrive::CloseArchive();
    return 0;
}
