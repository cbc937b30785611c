// Arbitrary bytes, after a selector byte, as a sound bank entry (selector
// 0), a bank group entry beside the game objects its references can name
// (1), or a bank list file (2), read as the engine reads them: entries
// through the loader into a ready sound context, lists through the file
// system. A read must end in a resource or a clean refusal; the entries a
// group took go back to their pool, and its bank request goes with it.
#include <cstdint>
#include <cstdlib>

#include "engine/exe/eng_module_calls.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/sound/snd_banks.h"
#include "engine/sound/snd_context.h"
#include "engine/world/eng_state.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/sound_binding_writer.h"
#include "tools/lib/world_writer.h"
#include "fuzz/fuzz_outcome.h"

namespace {

constexpr BIG_Key kObject = 0x10;  // game objects 0x10..0x13
constexpr BIG_Key kEntry = 0x1000;

void Check(bool b)
{
    if (!b)
        std::abort();
}

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-sound-banks-fuzz")
    {
        ENG_fn_vConnectModules();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitWorldLoaders();
        SND_fn_vReserveBankEntryPools();
        static const SND_st_BankObjectSeam kNoObjects{[](u32) { return false; }, [](u32) { return false; }};
        SND_fn_vSetBankObjectSeam(&kNoObjects);
        stContext.m_ucReady = 1;
        stContext.m_pstBankList = SND_fn_pstNewBankList();
        g_pstSoundContext = &stContext;
        LOA_fn_lRegisterType(&SND_fn_pLoadSoundBankList, SND_C_uwTypeBankGroup);
        LOA_fn_lRegisterType(&SND_fn_pLoadSoundBank, SND_C_uwTypeSoundBank);
    }
    SND_st_SoundContext stContext{};
};

KovaTools::Bytes Archive(uint16_t type, const uint8_t* data, size_t size)
{
    KovaTools::BigFileWriter w;
    for (BIG_Key k = 0; k < 4; ++k)
        w.Add(kObject + k, KovaTools::kTypeGameObject, KovaTools::MakeGameObject({}));
    w.Add(kEntry, type, KovaTools::Bytes(data, data + size));
    return w.Build();
}

void ReadEntry(Harness& h, uint16_t type, const uint8_t* data, size_t size)
{
    if (h.OpenArchive(Archive(type, data, size))) {
        void* p = FuzzLoad(kEntry, 1);
        if (type == SND_C_uwTypeSoundBank) {
            if (auto* pBank = static_cast<SND_st_SoundBank*>(p)) {
                Check(pBank->m_ulSourceCount <= SND_C_ulSoundBankSourceCount);
                Check((pBank->m_ulFormat >> 16) != 0);
            }
            SND_fn_vReleaseBankResource(p);
        } else {
            if (auto* pGroup = static_cast<SND_st_BankGroup*>(p)) {
                for (u32 i = 0; SND_st_BankGroupEntry* e = SND_fn_pstGetBankGroupEntry(pGroup, i); ++i)
                    Check(e->m_pstEvent != nullptr && e->m_szName[SND_C_ulBankEntryNameSize - 1] == '\0');
            }
            SND_fn_vReleaseBankGroup(p);
            Check(SND_fn_ulGetBankEntryCount() == 0);
        }
    }
    FuzzDrive::CloseArchive();
    // What a bank or group asked for went with its release, or was refused.
    u32 ulQueued = SND_fn_ulGetQueuedBankLoads(nullptr, 0);
    Check(ulQueued == 0);
    SND_fn_vResetBankRequests();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static Harness h;
    switch (data[0] % 3) {
    case 0:
        ReadEntry(h, SND_C_uwTypeSoundBank, data + 1, size - 1);
        break;
    case 1:
        ReadEntry(h, SND_C_uwTypeBankGroup, data + 1, size - 1);
        break;
    default: {
        if (!KovaTools::WriteFileBytes(h.dir + "/C/list.dat", KovaTools::Bytes(data + 1, data + size)))
            std::abort();
        SND_st_BankList* pList = SND_fn_pstNewBankList();
        FuzzOutcome("bank list", SND_fn_bReadBankList("C:\\list.dat", pList));
        for (u32 i = 0; i < pList->m_ulCount; ++i) {
            Check(pList->m_pstNodes[i].m_ulCount > 0);
            Check(i == 0 || pList->m_pstNodes[i - 1].m_ulKey < pList->m_pstNodes[i].m_ulKey);
        }
        SND_fn_vFreeBankList(pList);
        break;
    }
    }
    return 0;
}
