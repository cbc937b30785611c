// Arbitrary bytes as a resource's disk block (the first 128 bytes) and its
// data area (the rest) through the load steps of samples, multitracks,
// silences and synths, then the queries on what was loaded and the unload.
// The data area is also the sound data of key 0x30000001. Every path must
// end in a loaded block or a clean refusal, never outside the data.
#include <cstdint>
#include <cstring>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"

#include "platform/dsound/dsound.h"
#include "tools/lib/vusk_object_writer.h"
#include "fuzz/fuzz_sound_outcome.h"

namespace {

constexpr u32 kDataKey = 0x30000001;
constexpr u32 kMaxPolls = 100000;

u8* g_pData = nullptr;
u32 g_ulSize = 0;

// The engine on a device without sound of its own.
void Start()
{
    Init();
    DS_st_Machine stMachine;
    stMachine.m_eKind = DS_te_DeviceKind::Scripted;
    DS_fn_vSetMachine(stMachine);
    SND_fn_bToolStart(nullptr);
}

void Query(const _tdstBlockResourceMem* pRes)
{
    u32 ulFlags = 0;
    SND_fn_vToolGetStreamFlags(pRes, &ulFlags);
    SND_fn_lToolGetChannelCount(pRes);
    SND_fn_lToolGetVoiceCount(pRes);
    SND_fn_fToolGetSampleDuration(pRes);
    SND_fn_bToolIsLooping(pRes);
}

// The loader's answer, reported as the input's outcome.
bool Loaded(const char* szWhat, bool bLoaded)
{
    FuzzSoundOutcome(szWhat, bLoaded);
    return bLoaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_bStarted = (Start(), true);
    (void)s_bStarted;
    FuzzSoundListen();
    _tdstBlockResourceDisk stDisk = {};
    if (size)
        std::memcpy(&stDisk, data, size < sizeof stDisk ? size : sizeof stDisk);
    g_ulSize = size > sizeof stDisk ? static_cast<u32>(size - sizeof stDisk) : 0;
    // Below 4 GB, as the engine's data areas are.
    g_pData = static_cast<u8*>(SND_fn_pAlloc(g_ulSize ? g_ulSize : 1));
    if (!g_pData)
        return 0;
    if (g_ulSize)
        std::memcpy(g_pData, data + sizeof stDisk, g_ulSize);
    // The sound data of the key, as the object table holds a loaded one.
    const KovaTools::Bytes image = KovaTools::WriteVuskObject(
        KovaTools::kVuskSoundDataKind, KovaTools::Bytes(data + (size > sizeof stDisk ? sizeof stDisk : size), data + size));
    SND_fn_hLoadAtomicObject(kDataKey, image.data(), static_cast<u32>(image.size()));
    _tdstBlockResourceMem stRes = {};
    stRes.m_ulLoaded = 1;
    switch (stDisk.m_ulType) {
    case SND_C_ulResourceSample: {
        const s32 lRequest = SND_fn_lToolLoadSample(&stDisk, &stRes, g_pData, g_ulSize, 0);
        s32 lStatus = lRequest == -1 ? 1 : 2;
        for (u32 i = 0; i < kMaxPolls && lStatus == 2; ++i)
            lStatus = SND_fn_lToolGetLoadStatus(lRequest);
        FuzzSoundOutcome("sample", lStatus == 3);
        if (lStatus == 3) {
            stRes.m_ulLoaded = 1;
            Query(&stRes);
            SND_fn_vToolUnloadResource(&stRes);
        }
        break;
    }
    case SND_C_ulResourceMultitrack:
        if (Loaded("multitrack", SND_fn_bToolLoadMultitrack(&stDisk, &stRes, g_pData, g_ulSize)))
            Query(&stRes);
        break;
    case SND_C_ulResourceSilence:
        if (Loaded("silence", SND_fn_bToolLoadSilence(&stDisk, &stRes)))
            Query(&stRes);
        break;
    case SND_C_ulResourceType9:
        if (Loaded("synth", SND_fn_bToolLoadSynth(&stDisk, &stRes, g_pData, g_ulSize)))
            Query(&stRes);
        break;
    default:
        FuzzOutcome("resource", false, "a type no loader reads");
        break;
    }
    SND_fn_vUnloadAtomicObject(kDataKey);
    SND_fn_vFree(g_pData);
    g_pData = nullptr;
    return 0;
}
