// Arbitrary bytes as a movie file, opened streamed and preloaded: a refused
// file must say why; an accepted one decodes its frames in turn (looping
// once past the end), copies each into a buffer of its own size and reports
// a read buffer no fuller than its size. Nothing may be read past the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <vector>

#include "fuzz/fuzz_outcome.h"
#include "platform/bink/bink.h"

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
};
Input g_stInput;

void* Open(const char*)
{
    return &g_stInput;
}
u64 Size(void* p)
{
    return static_cast<Input*>(p)->size;
}
bool Read(void* p, u64 ullOffset, void* pBuffer, u32 ulBytes)
{
    const Input* in = static_cast<Input*>(p);
    if (ullOffset > in->size || ulBytes > in->size - ullOffset)
        std::abort();  // the reader must check lengths before it reads
    if (ulBytes)
        std::memcpy(pBuffer, in->data + ullOffset, ulBytes);
    return true;
}
void Close(void*) {}

u64 g_ullNow = 0;
u64 Clock()
{
    return g_ullNow;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const BINKFILECALLS kCalls = {&Open, &Size, &Read, &Close};
    BinkSetFileCalls(&kCalls);
    BinkSetClock(&Clock);
    g_stInput = {data ? data : reinterpret_cast<const std::uint8_t*>(""), size};
    for (u32 flags : {0x8004000u, 0x8006000u}) {
        HBINK h = BinkOpen("fuzz.kmv", flags);
        FuzzOutcome(flags & 0x2000u ? "preloaded" : "streamed", h != nullptr, h ? nullptr : BinkGetError());
        if (!h) {
            if (!BinkGetError()[0])
                std::abort();
            continue;
        }
        // Big pictures are legal; a few frames of them are enough.
        const u64 ullFrameBytes = u64(h->Width) * h->Height * 4;
        const u32 ulSteps = ullFrameBytes > (1u << 20) ? 2 : (h->Frames < 64 ? h->Frames + 1 : 64);
        std::vector<u8> picture(ullFrameBytes);
        // The movie is what its frames decode to: the steps' frames are an
        // outcome of their own, so a file that opens and then decodes nothing
        // does not pass as loaded.
        u32 ulDecoded = 0;
        for (u32 i = 0; i < ulSteps; ++i) {
            if (BinkDoFrame(h) != 0)
                break;
            ++ulDecoded;
            if (BinkCopyToBuffer(h, picture.data(), s32(h->Width * 4), h->Height, 0, 0, BINKSURFACE32A) != 0)
                std::abort();
            BINKREALTIME rt;
            if (BinkGetRealtime(h, &rt, 0) != 0 || rt.ReadBufferUsed > rt.ReadBufferSize)
                std::abort();
            g_ullNow += 7;
            while (!BinkWait(h))
                BinkNextFrame(h);
        }
        if (FuzzOutcomeListenerSlot()) {
            char szFrames[48];
            std::snprintf(szFrames, sizeof szFrames, "frames: %u of %u decoded", ulDecoded, ulSteps);
            FuzzOutcome(szFrames, ulDecoded == ulSteps, ulDecoded == ulSteps ? nullptr : BinkGetError());
        }
        BinkClose(h);
    }
    BinkSetFileCalls(nullptr);
    return 0;
}
