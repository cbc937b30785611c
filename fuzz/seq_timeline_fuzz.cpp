// Arbitrary bytes as a timeline entry (type 19633) beside a game object its
// references can name, loaded through the loader with every engine container
// and key type registered, then played by a sequence of a fresh owner:
// forwards, by jumps and backwards, so that each key type meets each event.
// Every entry must end in a timeline or a clean refusal, and everything the
// keys and containers took must be given back when the sequences and the
// timeline go.
#include <cstdint>
#include <cstdlib>

#include "engine/exe/eng_module_calls.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/seq_frame_work.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_sequence.h"
#include "engine/world/seq_timeline.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/timeline_writer.h"
#include "tools/lib/world_writer.h"

namespace {

// Keys of the archive: a game object, and the fuzzed timeline (which its own
// nested keys may name).
constexpr BIG_Key kObject = 0x10;
constexpr BIG_Key kTimeline = 0x1000;

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-timeline-fuzz")
    {
        ENG_fn_vConnectModules();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitEngineState();
        ENG_fn_vInitWorldLoaders();
        SEQ_fn_vInitTimelineModule();
        GAO_fn_vSetNextPlaceholderCorner(50000.0f);
    }
};

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::BigFileWriter w;
    w.Add(kObject, KovaTools::kTypeGameObject, KovaTools::MakeGameObject({}));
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
        if (pTimeline)
            Play(pTimeline);
        SEQ_fn_vReleaseTimeline(pTimeline);
    }
    ENG_fn_vSetEngineState(nullptr);
    FuzzDrive::CloseArchive();
    return 0;
}
