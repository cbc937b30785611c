// Arbitrary bytes, after a selector byte, as an entry read through the load
// buffer by one of the sound binding's readers: 0 a game object's sound
// component block, 1 an event action, 2 a mix-preset action, 3 a volumetric
// action, 4 an action list. The entry sits beside game objects 0x10..0x13,
// a bank group 0x20, a sound bank 0x21 and an event action 0x30 that its
// references can name. A read ends in a record or a clean refusal, and what
// it took goes with its release.
#include <cstdint>
#include <cstdlib>

#include "engine/exe/eng_module_calls.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/sound/snd_banks.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_sound.h"
#include "engine/sound/snd_sound_actions.h"
#include "engine/world/eng_state.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/sound_binding_writer.h"
#include "tools/lib/world_writer.h"

namespace {

constexpr BIG_Key kObject = 0x10, kGroup = 0x20, kBank = 0x21, kAction = 0x30, kEntry = 0x1000;
// The component block has no resource type of its own: the harness reads it
// as the entry of a type it registers.
constexpr LOA_TypeId kComponentHolder = 0x7FF0;

void Check(bool b)
{
    if (!b)
        std::abort();
}

bool g_bComponentRead = false;

void* LoadComponent(s32 lIndex, void*, u32, u32)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    SND_st_ObjectSoundComponent* c = SND_fn_pstCreateObjectSoundComponent();
    g_bComponentRead = SND_fn_bLoadObjectSoundComponent(c, BIG_fn_pGetLoadBuffer());
    return c;
}

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-sound-actions-fuzz")
    {
        ENG_fn_vConnectModules();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitWorldLoaders();
        SND_fn_vReserveBankEntryPools();
        static const SND_st_BankObjectSeam kNoObjects{[](u32) { return false; }, [](u32) { return false; }};
        SND_fn_vSetBankObjectSeam(&kNoObjects);
        g_pstSoundContext = &stContext;
        LOA_fn_lRegisterType(&SND_fn_pLoadSoundBankList, SND_C_uwTypeBankGroup);
        LOA_fn_lRegisterType(&SND_fn_pLoadSoundBank, SND_C_uwTypeSoundBank);
        LOA_fn_lRegisterType(&SND_fn_pLoadEventAction, SND_C_uwTypeEventAction);
        LOA_fn_lRegisterType(&SND_fn_pLoadMixPresetAction, SND_C_uwTypeMixPresetAction);
        LOA_fn_lRegisterType(&SND_fn_pLoadVolumetricAction, SND_C_uwTypeVolumetricAction);
        LOA_fn_lRegisterType(&SND_fn_pLoadActionList, SND_C_uwTypeActionList);
        LOA_fn_lRegisterType(&LoadComponent, kComponentHolder);
    }
    SND_st_SoundContext stContext{};
};

KovaTools::Bytes Archive(uint16_t type, const uint8_t* data, size_t size)
{
    KovaTools::BigFileWriter w;
    for (BIG_Key k = 0; k < 4; ++k)
        w.Add(kObject + k, KovaTools::kTypeGameObject, KovaTools::MakeGameObject({}));
    w.Add(kGroup, SND_C_uwTypeBankGroup, KovaTools::MakeBankGroupEntry(KovaTools::BankGroup{}));
    w.Add(kBank, SND_C_uwTypeSoundBank, KovaTools::MakeEntry(KovaTools::WriteSoundBank(KovaTools::SoundBank{})));
    KovaTools::EventAction a;
    a.target = kObject;
    w.Add(kAction, SND_C_uwTypeEventAction, KovaTools::MakeEventAction(a));
    w.Add(kEntry, type, KovaTools::Bytes(data, data + size));
    return w.Build();
}

void CheckAndRelease(uint16_t type, void* p)
{
    if (type == kComponentHolder) {
        auto* c = static_cast<SND_st_ObjectSoundComponent*>(p);
        if (c && (c->m_ulFlags & SND_C_ulComponentBankLoaded))
            Check(!(c->m_ulFlags & SND_C_ulComponentActions));
        SND_fn_vReleaseObjectSoundComponent(c);
        return;
    }
    if (type == SND_C_uwTypeActionList) {
        auto* l = static_cast<SND_st_SoundActionList*>(p);
        if (l)
            Check(l->m_ucCount <= SND_C_ulActionListSize);
        SND_fn_vReleaseSoundActionList(l);
        return;
    }
    auto* a = static_cast<SND_st_SoundAction*>(p);
    if (a) {
        const u8 ucKind = type == SND_C_uwTypeEventAction      ? SND_C_ucActionEvent
                          : type == SND_C_uwTypeMixPresetAction ? SND_C_ucActionMixPreset
                                                                : SND_C_ucActionVolumetric;
        Check(a->m_ucKind == ucKind);
        if (ucKind == SND_C_ucActionVolumetric)
            Check(static_cast<SND_st_VolumetricAction*>(a)->m_ulLevel == SND_C_ulVolumetricActionLevel);
    }
    SND_fn_vReleaseSoundAction(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static Harness h;
    static const uint16_t kTypes[] = {kComponentHolder, SND_C_uwTypeEventAction, SND_C_uwTypeMixPresetAction,
                                      SND_C_uwTypeVolumetricAction, SND_C_uwTypeActionList};
    const uint16_t type = kTypes[data[0] % 5];
    // The holder's record is no counted resource: the loader adds no
    // reference to it (its first word is the component's flags).
    if (h.OpenArchive(Archive(type, data + 1, size - 1)))
        CheckAndRelease(type, FuzzLoad(kEntry, type == kComponentHolder ? 0 : 1));
    FuzzDrive::CloseArchive();
    SND_fn_vResetBankRequests();
    return 0;
}
