#pragma once
// One Process of a decoder into a request of that many frames, for the
// decoders' tests: the frames delivered are appended to *pOut, and the test
// fails when the decoder reports more than asked or writes past the request.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

#include <vector>

namespace snd_fake {

s32 PullFrames(CTool* pDecoder, u32 ulChannels, u32 ulFrames, std::vector<s16>* pOut, u32* pulFrames = nullptr);

}  // namespace snd_fake
