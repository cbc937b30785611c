// The sound component block of a game object's record passed over by the
// object loader, for each combination of the flags that shape it. Each block
// is followed by a marker word and a marker reference, which the skip must
// leave next in line.
#include "engine/sound/snd_sound.h"
#include "tools/lib/big_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova_test {
namespace {

using namespace KovaTools;

constexpr u32 kMarkerWord = 0xC0FFEE22u;
constexpr u32 kMarkerKey = 0x6161u;

struct Parsed {
    Bytes entry;
    LOA_st_EntryHeader header;
    LOA_st_LoadBuffer buffer;
};

bool Attach(Parsed* p, const Bytes& payload, std::vector<u32> references)
{
    EntryOptions options;
    options.references = std::move(references);
    options.forceReferenceTable = true;
    p->entry = MakeEntry(payload, options);
    if (!LOA_fn_bParseEntryHeader(p->entry.data(), 0, u32(p->entry.size()), &p->header))
        return false;
    p->buffer.vAttach(&p->header);
    return true;
}

// The block as the component's reader takes it, and its reference count.
Bytes SoundBlock(u32 flags, std::size_t* pReferences)
{
    ByteWriter w;
    w.F32(10.0f).F32(15.0f).F32(-3.0f).U32(flags);
    std::size_t references = (flags & 0x40) ? 10 : 1;
    if (flags & 0x2)
        references += (flags & 0x8) ? 2 : 1;
    else if (flags & 0x8) {
        w.U8(1);
        references += 1;
    }
    if (flags & 0x80)
        w.U32(1).U32(2).U32(3).U32(4).U8(0);
    *pReferences = references;
    return w.Take();
}

TEST(SoundComponentSkip, EveryShapeOfTheBlock)
{
    for (u32 flags : {0x0u, 0x2u, 0x8u, 0xAu, 0x40u, 0x80u, 0xCAu, 0x1u | 0x10u | 0x20u}) {
        SCOPED_TRACE(flags);
        std::size_t references = 0;
        ByteWriter w;
        w.Raw(SoundBlock(flags, &references)).U32(kMarkerWord);
        std::vector<u32> keys(references, 0x33);
        keys.push_back(kMarkerKey);
        Parsed p;
        ASSERT_TRUE(Attach(&p, w.Data(), keys));
        SND_fn_vSkipObjectSoundComponent(&p.buffer);
        EXPECT_FALSE(LOA_fn_bIsOverrun(&p.buffer));
        EXPECT_EQ(LOA_fn_ulReadInt(&p.buffer), kMarkerWord);
        EXPECT_EQ(LOA_fn_ulReadReference(&p.buffer), kMarkerKey);
    }
}

TEST(SoundComponentSkip, ABlockLongerThanItsEntryOverruns)
{
    std::size_t references = 0;
    const Bytes whole = SoundBlock(0x40 | 0x80, &references);
    Parsed fewKeys;
    ASSERT_TRUE(Attach(&fewKeys, whole, std::vector<u32>(references - 1, 0x33)));
    SND_fn_vSkipObjectSoundComponent(&fewKeys.buffer);
    EXPECT_TRUE(LOA_fn_bIsOverrun(&fewKeys.buffer));
    Parsed cut;
    ASSERT_TRUE(Attach(&cut, Bytes(whole.begin(), whole.end() - 1), std::vector<u32>(references, 0x33)));
    SND_fn_vSkipObjectSoundComponent(&cut.buffer);
    EXPECT_TRUE(LOA_fn_bIsOverrun(&cut.buffer));
}

}  // namespace
}  // namespace kova_test
