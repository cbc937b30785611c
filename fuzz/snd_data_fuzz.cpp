// Arbitrary bytes as the sound data the decoders and the multitrack splitter
// read: the first byte picks IMA ADPCM, the sound engine's ADPCM, Ogg Vorbis
// or an MTT file and the channel or track count (from 0xF0 on: plain 16-bit
// frames), the second seeds the request sizes; the rest is the data, a sound
// data object served by a memory source. Each decoder is sought once after
// its first play; with an odd second byte the reads of a decoder or the
// splitter come short, as a file stream's answer with the bytes that have
// arrived. Every path must end
// in data or a clean refusal, never outside a buffer, and never hang.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mtt_splitter.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_sources.h"
#include "tools/lib/vusk_object_writer.h"
#include "fuzz/fuzz_outcome.h"

namespace {

constexpr u32 kDataId = 0x30000001;

// A reader that only gives the splitter a caller to tell the tracks apart.
class Reader : public CTool {
public:
    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
};

struct Sizes {
    u32 m_ulState;
    u32 Next(u32 ulMax)
    {
        m_ulState = m_ulState * 1103515245u + 12345u;
        return 1 + (m_ulState >> 8) % ulMax;
    }
};

// A source whose reads deliver at most a few bytes each.
class ShortReads : public CTool {
public:
    ShortReads(CTool* pSource, Sizes* pSizes) : m_pSource(pSource), m_pSizes(pSizes)
    {
        m_stFormat = {SND_C_ulSampleEncoded, 1, 0};
    }
    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    void Seek(u32 ulPosition) override { m_pSource->Seek(ulPosition); }
    s32 Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool* pReader, u32 ulSelector) override
    {
        const u32 ulCap = m_pSizes->Next(64);
        SToolReadRequest stShort = {pRequest->m_ulSize < ulCap ? pRequest->m_ulSize : ulCap, pRequest->m_pBytes};
        return m_pSource->Read(&stShort, pulDelivered, pReader, ulSelector);
    }

private:
    CTool* m_pSource;
    Sizes* m_pSizes;
};

bool Continues(s32 lAnswer)
{
    return lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEndNear || lAnswer == SND_C_lToolNotReady;
}

void Decode(CTool* pSource, u32 ulKind, u32 ulChannels, Sizes* pSizes)
{
    using Create = s32 (*)(CDecoderTool**, const SToolFormat&, const SNDObjectHandle&);
    const Create create[] = {&SND_fn_lCreateImaDecoder, &SND_fn_lCreateAdpcmDecoder, &SND_fn_lCreateOggDecoder,
                             &SND_fn_lCreatePcmDecoder};
    CDecoderTool* pDecoder = nullptr;
    if (create[ulKind](&pDecoder, {SND_C_ulSamplePcm16, ulChannels, 22050}, SNDObjectHandle()) != 0)
        return;
    if (pDecoder->Connect(pSource) == 0) {
        std::vector<s16> buffer(700 * ulChannels);
        // Played, then sought anywhere from a second before the start to
        // a few past it, as a voice's seek does, and played again.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass)
                pDecoder->SeekTime(static_cast<SndReal>(pSizes->Next(4 * SND_C_rOne)) - SND_C_rOne);
            s32 lAnswer = SND_C_lToolData;
            for (int i = 0; i < 4000 && Continues(lAnswer); ++i) {
                SToolBuffer stBuffer = {pSizes->Next(700), buffer.data()};
                u32 ulFrames = 0;
                lAnswer = pDecoder->Process(&stBuffer, &ulFrames, nullptr);
            }
        }
    }
    pDecoder->m_pfnRelease(&pDecoder);
}

void Split(CTool* pSource, u32 ulTracks, Sizes* pSizes)
{
    TMttSplitter* pSplitter = nullptr;
    if (SND_fn_lCreateMttSplitter(&pSplitter, ulTracks) != 0)
        return;
    Reader readers[4];
    pSplitter->Connect(pSource);
    for (u32 t = 0; t < ulTracks; ++t)
        SND_fn_bAttachMttTrack(pSplitter, &readers[t], t);
    std::vector<u8> buffer(900);
    bool abRunning[4] = {true, true, true, true};
    for (int i = 0; i < 4000; ++i) {
        const u32 t = static_cast<u32>(i) % ulTracks;
        if (!abRunning[t])
            continue;
        SToolReadRequest stRequest = {pSizes->Next(900), buffer.data()};
        u32 ulGot = 0;
        abRunning[t] = Continues(pSplitter->Read(&stRequest, &ulGot, &readers[t], 1));
    }
    SND_fn_vDestroyTool(&pSplitter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_bStarted = (Init(), true);
    (void)s_bStarted;
    if (size < 2)
        return 0;
    const u32 ulSelect = data[0];
    Sizes sizes = {data[1] + 1u};
    // The data is the sound engine's sound data object, as a loaded one is.
    const KovaTools::Bytes image =
        KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, KovaTools::Bytes(data + 2, data + size));
    const SNDObjectHandle hData = SND_fn_hLoadAtomicObject(kDataId, image.data(), static_cast<u32>(image.size()));
    CStreamSource* pSource = nullptr;
    const SND_tdstStreamDesc stDesc = {0, hData.GetId(), 0, 0, 0, 0, 22050, static_cast<u32>(size - 2), 0};
    const bool bSource = SND_fn_lCreateMemorySource(&pSource, stDesc, SNDObjectHandle()) == 0;
    FuzzOutcome("memory source", bSource);
    if (!bSource) {
        SND_fn_vUnloadAtomicObject(kDataId);
        return 0;
    }
    ShortReads shortReads(pSource, &sizes);
    CTool* pInput = data[1] & 1 ? static_cast<CTool*>(&shortReads) : pSource;
    const u32 ulKind = ulSelect % 4;
    if (ulSelect >= 0xF0)
        Decode(pInput, 3, 1 + ulSelect % 2, &sizes);
    else if (ulKind == 3)
        Split(pInput, 2 + (ulSelect >> 2) % 3, &sizes);
    else if (ulKind == 1)
        Decode(pInput, ulKind, (ulSelect >> 2) % 3 == 2 ? 4 : 1 + (ulSelect >> 2) % 3, &sizes);
    else
        Decode(pInput, ulKind, 1 + (ulSelect >> 2) % 2, &sizes);
    pSource->m_pfnRelease(&pSource);
    SND_fn_vUnloadAtomicObject(kDataId);
    return 0;
}
