// Arbitrary bytes as a timeline entry (type 19633) beside a game object, a mix
// preset, an animation, a camera setting, a bank group and a sound bank its
// references can name (each loaded and released through its own module's
// calls, as in the game), loaded through the loader with every engine
// container and key type registered, then played by a sequence of a fresh
// owner:
// forwards, by jumps and backwards, so that each key type meets each event.
// Every entry must end in a timeline or a clean refusal, and everything the
// keys and containers took must be given back when the sequences and the
// timeline go.
#include <cstdint>
#include <cstdlib>

#include "engine/ai/ai_resources.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_connect.h"
#include "engine/exe/eng_module_calls.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "engine/sound/snd_bank_groups.h"
#include "engine/sound/snd_mix_presets.h"
#include "engine/sound/snd_sound_banks.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/seq_frame_work.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_sequence.h"
#include "engine/world/seq_timeline.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/animation_writer.h"
#include "tools/lib/sound_binding_writer.h"
#include "tools/lib/timeline_writer.h"
#include "tools/lib/view_settings_writer.h"
#include "tools/lib/world_writer.h"

namespace {

// Keys of the archive: a resource of each type a key can name, and the fuzzed
// timeline (which its own nested keys may name).
constexpr BIG_Key kObject = 0x10;
constexpr BIG_Key kMixPreset = 0x20;
constexpr BIG_Key kAnimation = 0x21;
constexpr BIG_Key kCameraSetting = 0x22;
constexpr BIG_Key kBankGroup = 0x23;
constexpr BIG_Key kSoundBank = 0x24;
constexpr BIG_Key kTimeline = 0x1000;

struct Resource {
    BIG_Key m_ulKey;
    LOA_TypeId m_uwType;
    const char* m_szWhat;
};
constexpr Resource kResources[] = {
    {kMixPreset, SND_C_uwTypeMixPreset, "its mix preset 0x00000020"},
    {kAnimation, ANI_C_uwTypeAnimation, "its animation 0x00000021"},
    {kCameraSetting, REN_C_uwTypeViewSettings, "its camera setting 0x00000022"},
    {kBankGroup, SND_C_uwTypeBankGroup, "its bank group 0x00000023"},
    {kSoundBank, SND_C_uwTypeSoundBank, "its sound bank 0x00000024"},
};

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-timeline-fuzz")
    {
        ENG_fn_vConnectModules();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitEngineState();
        ENG_fn_vInitWorldLoaders();
        SEQ_fn_vInitTimelineModule();
        // The sound module's loaders and releases, as its initialisation
        // registers them, without the sound context (whose thread would
        // outlive the run).
        SND_fn_vReserveBankEntryPools();
        LOA_fn_lRegisterType(&SND_fn_pLoadSoundBankList, SND_C_uwTypeBankGroup);
        LOA_fn_lRegisterType(&SND_fn_pLoadMixPreset, SND_C_uwTypeMixPreset);
        LOA_fn_lRegisterType(&SND_fn_pLoadSoundBank, SND_C_uwTypeSoundBank);
        AI_fn_vSetResourceRelease(AI_C_uwTypeMixPreset, &SND_fn_vReleaseMixPreset);
        AI_fn_vSetResourceRelease(AI_C_uwTypeBankList, &SND_fn_vReleaseBankGroup);
        AI_fn_vSetResourceRelease(AI_C_uwTypeBank, &SND_fn_vReleaseBankResource);
        ANI_fn_vRegisterAnimationType();
        LOA_fn_lRegisterType(&REN_fn_pstLoadViewSettings, REN_C_uwTypeViewSettings);
        GAO_fn_vSetNextPlaceholderCorner(50000.0f);
    }
};

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::BigFileWriter w;
    w.Add(kObject, KovaTools::kTypeGameObject, KovaTools::MakeGameObject({}));
    w.Add(kMixPreset, SND_C_uwTypeMixPreset, KovaTools::MakeEntry(KovaTools::WriteMixPreset({})));
    KovaTools::Animation animation;
    animation.frameCount = 4;
    w.Add(kAnimation, ANI_C_uwTypeAnimation, KovaTools::AnimationEntry(animation));
    w.Add(kCameraSetting, REN_C_uwTypeViewSettings, KovaTools::MakeViewSettings({}));
    w.Add(kBankGroup, SND_C_uwTypeBankGroup, KovaTools::MakeBankGroupEntry({}));
    w.Add(kSoundBank, SND_C_uwTypeSoundBank, KovaTools::MakeEntry(KovaTools::WriteSoundBank({})));
    w.Add(kTimeline, SEQ_C_uwTimelineType, KovaTools::Bytes(data, data + size));
    return w.Build();
}

void Play(SEQ_st_Timeline* pTimeline)
{
    GAO_st_GameObject* pOwner = GAO_fn_pstNewGameObject();
    if (!pOwner)
        return;
    pOwner->m_uwRefCount = 1;
    const s32 hSequence = SEQ_fn_lAddSequence(pTimeline, pOwner);
    if (SEQ_st_Sequence* pSequence = SEQ_fn_pstGetSequence(hSequence)) {
        const f32 afSteps[] = {0.25f, 0.5f, 0.5f, 0.75f, 1.1f};
        for (f32 fTo : afSteps)
            SEQ_fn_vMoveTimelineTo(fTo, pSequence);
        SEQ_fn_vJumpTimelineTo(0.3f, pSequence);
        SEQ_fn_vJumpTimelineTo(0.9f, pSequence);
        SEQ_fn_vMoveTimelineTo(-0.1f, pSequence);
        SEQ_fn_vPlayTimeline(0, pSequence);
        for (int i = 0; i < 4; ++i) {
            SEQ_fn_vAdvanceTimeline(0.3f, pSequence);
            SEQ_fn_vUpdateSequences();
        }
    }
    // Every sequence goes (the nested ones too), then every key is reset.
    SEQ_fn_vReinit();
    GAO_fn_lRelease(pOwner, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Harness h;
    ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
    if (h.OpenArchive(Archive(data, size))) {
        auto* pTimeline = static_cast<SEQ_st_Timeline*>(FuzzLoad(kTimeline, 1));
        if (pTimeline) {
            // The resources are loaded only by keys naming them: each the
            // timeline holds is said, so that a key that stops reaching its
            // resource fails its seed's row.
            for (const Resource& r : kResources)
                if (BIG_fn_pGetObjectOfKey(r.m_ulKey, r.m_uwType))
                    FuzzOutcome(r.m_szWhat, true);
            Play(pTimeline);
        }
        SEQ_fn_vReleaseTimeline(pTimeline);
    }
    ENG_fn_vSetEngineState(nullptr);
    FuzzDrive::CloseArchive();
    return 0;
}
