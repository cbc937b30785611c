/*
 * Runs a decoder once on a buffer with one guard sample behind the request.
 */
#include "ExternLibs/Vusk/support/snd_decoder_pull.h"

#include <gtest/gtest.h>

namespace snd_fake {

s32 PullFrames(CTool* pDecoder, u32 ulChannels, u32 ulFrames, std::vector<s16>* pOut, u32* pulFrames)
{
    constexpr s16 kGuard = 0x5a5a;
    std::vector<s16> buffer(ulFrames * ulChannels + 1, kGuard);
    SToolBuffer stBuffer = {ulFrames, buffer.data()};
    u32 ulGot = 0;
    const s32 lAnswer = pDecoder->Process(&stBuffer, &ulGot, nullptr);
    EXPECT_LE(ulGot, ulFrames);
    EXPECT_EQ(buffer.back(), kGuard);
    // Cut down after the check, because a failed EXPECT goes on and the insert must not read past
    // the buffer.
    ulGot = ulGot < ulFrames ? ulGot : ulFrames;
    pOut->insert(pOut->end(), buffer.begin(), buffer.begin() + ulGot * ulChannels);
    if (pulFrames)
        *pulFrames = ulGot;
    return lAnswer;
}

}  // namespace snd_fake
