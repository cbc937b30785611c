/*
 * Sums the 16-bit blocks of several input tools into one output block. Process pulls the inputs in
 * list order through PullInput, folds their answers into one code with FoldCode, and adds the
 * samples on the path ChooseVariant picked from the input count. A stop or pause with fade pulls
 * the input's next frames at once and stores them faded, in the mixer's fade-out block or in the
 * input's record, for later Process calls to mix. The scratch block is shared by Process and
 * FadeNextFrames, so its content does not outlast the call that filled it.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// What the mixer answers after an input's answer, and whether that input's
// frames count.
s32 FoldCode(s32 lMixer, s32 lInput, bool* pbMixed)
{
    *pbMixed = true;
    // Process folds the inputs one after another, starting from Paused, which every case replaces.
    // Data outranks Finished, End and NotReady whichever comes first: End, Data, Finished folds to
    // End, Data, Data. EndNear and Error outrank Data, and the later of those two stands.
    switch (lInput) {
    case SND_C_lToolSilence:
        // A silent input must not wipe out another input's error or end
        // notice.
        *pbMixed = false;
        [[fallthrough]];
    case SND_C_lToolData:
    case SND_C_lToolPaused:
        return lMixer == SND_C_lToolEndNear || lMixer == SND_C_lToolError ? lMixer : SND_C_lToolData;
    case SND_C_lToolFinished:
        return lMixer == SND_C_lToolPaused ? SND_C_lToolFinished : lMixer;
    case SND_C_lToolEnd:
        return lMixer == SND_C_lToolPaused || lMixer == SND_C_lToolFinished ? SND_C_lToolEnd : lMixer;
    case SND_C_lToolEndNear:
        return SND_C_lToolEndNear;
    case SND_C_lToolNotReady:
        return lMixer == SND_C_lToolPaused ? SND_C_lToolNotReady : lMixer;
    case SND_C_lToolSilenceEnd:
        *pbMixed = false;
        return lMixer == SND_C_lToolPaused || lMixer == SND_C_lToolFinished ? SND_C_lToolEnd : lMixer;
    case SND_C_lToolSilenceEndNear:
        *pbMixed = false;
        return SND_C_lToolEndNear;
    case SND_C_lToolError:
        return SND_C_lToolError;
    default:  // not an answer any tool gives
        *pbMixed = false;
        return SND_C_lToolError;
    }
}

// Four 16-bit samples sign-extended to 32 bits.
inline __m128i Load4Widened(const s16* ps)
{
    // Reads just 8 bytes, so the last four samples of a block can be loaded without touching
    // memory behind it. Unpacking v with itself puts each sample in the upper half of a 32-bit
    // lane, and the arithmetic shift brings it down with its sign: -2 is 0xFFFE, becomes
    // 0xFFFEFFFE, then 0xFFFFFFFE.
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ps));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

}  // namespace

// ---- sample loops ----

void SND_fn_vAddSaturate16(s16* psDestination, const s16* psSource, u32 ulSamples)
{
    u32 i = 0;
    // Eight samples at a time while eight are left. The unaligned loads and stores let callers
    // start at any frame of a block.
    for (; i + 8 <= ulSamples; i += 8) {
        auto* pDestination = reinterpret_cast<__m128i*>(psDestination + i);
        const __m128i a = _mm_loadu_si128(pDestination);
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(psSource + i));
        // Saturates per sample: 30000 + 10000 gives 32767, where a plain 16-bit add would wrap to
        // -25536.
        _mm_storeu_si128(pDestination, _mm_adds_epi16(a, b));
    }
    // The last 0 to 7 samples. The clamp has to give the same result as the vector add, or the end
    // of a block would sound different from the rest.
    for (; i < ulSamples; ++i)
        psDestination[i] = static_cast<s16>(std::clamp(s32(psDestination[i]) + psSource[i], -32768, 32767));
}

// Adds without clamping: 65536 inputs at full scale still fit in 32 bits. The limit to 16 bits
// comes once, in SND_fn_vClamp32To16, after the last input.
void SND_fn_vAdd16To32(s32* plDestination, const s16* psSource, u32 ulSamples)
{
    u32 i = 0;
    for (; i + 4 <= ulSamples; i += 4) {
        auto* pDestination = reinterpret_cast<__m128i*>(plDestination + i);
        _mm_storeu_si128(pDestination, _mm_add_epi32(_mm_loadu_si128(pDestination), Load4Widened(psSource + i)));
    }
    for (; i < ulSamples; ++i)
        plDestination[i] += psSource[i];
}

void SND_fn_vClamp32To16(s16* psDestination, const s32* plSource, u32 ulSamples)
{
    u32 i = 0;
    for (; i + 8 <= ulSamples; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plSource + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plSource + i + 4));
        // The pack narrows with signed saturation, so 40000 becomes 32767, and keeps the order: a
        // fills the lower four samples, b the upper four.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(psDestination + i), _mm_packs_epi32(a, b));
    }
    for (; i < ulSamples; ++i)
        psDestination[i] = static_cast<s16>(std::clamp(plSource[i], -32768, 32767));
}

// Overwrites the accumulator instead of adding to it, so the first input of a block needs no
// clearing beforehand.
void SND_fn_vWiden16To32(s32* plDestination, const s16* psSource, u32 ulSamples)
{
    u32 i = 0;
    for (; i + 4 <= ulSamples; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plDestination + i), Load4Widened(psSource + i));
    for (; i < ulSamples; ++i)
        plDestination[i] = psSource[i];
}

// ---- the mixer ----

CMixerTool::~CMixerTool()
{
    // The list holds bare pointers to records, so their memory is freed before Clear drops the
    // nodes. The pause fade goes first because its pointer is read from the record. The input
    // tools themselves are not freed here.
    for (sndCListNode* pNode = m_Inputs.GetHead(); pNode; pNode = pNode->m_pNext) {
        SND_fn_vFree(static_cast<Input*>(pNode->m_pData)->m_psPauseFade);
        SND_fn_vFree(pNode->m_pData);
    }
    m_Inputs.Clear();
    SND_fn_vFree(m_psScratch);
    SND_fn_vFree(m_plAccumulator);
    SND_fn_vFree(m_psFadeOut);
}

bool CMixerTool::IsInputFormatCompatible(const SToolFormat& stFormat)
{
    // The channel count is not compared, so an input with another count can be connected. Process
    // then answers Error for as long as that input's channels differ from the mixer's.
    return stFormat.m_ulSampleType == m_stFormat.m_ulSampleType && stFormat.m_ulFrequency == m_stFormat.m_ulFrequency;
}

bool CMixerTool::SetFormat(const SToolFormat& stFormat)
{
    if (!CTool::SetFormat(stFormat))
        return false;
    // Two bytes for each 16-bit sample, set only once the base class has taken the format.
    m_ulBytesPerFrame = stFormat.m_ulChannels * 2;
    return true;
}

void CMixerTool::ChooseVariant()
{
    const u32 ulCount = m_Inputs.GetCount();
    // Must run after every change of the list, because Process sizes its buffers and picks its
    // sums by this value. One input needs no sum, two can be added in 16 bits, and three or more
    // need the 32-bit accumulator.
    m_eVariant = ulCount <= 1 ? E_Single : ulCount == 2 ? E_Pair : E_Accumulate;
}

s32 CMixerTool::Connect(CTool* pInput)
{
    if (!pInput)
        return -1;
    SToolFormat stFormat;
    pInput->GetFormat(&stFormat);
    if (!IsInputFormatCompatible(stFormat))
        return -1;
    auto* pRecord = static_cast<Input*>(SND_fn_pAlloc(sizeof(Input)));
    if (!pRecord)
        return -1;
    *pRecord = Input{pInput, stFormat, nullptr, 0, 0, 0};
    const u32 ulId = m_ulNextId;
    // Ids are handed out as s32 with -1 for failure, so an id above 0x7FFFFFFF could not be told
    // from an error. Until the list has taken the record it still belongs to this method, which
    // frees it on failure.
    if (ulId > 0x7FFFFFFFu || !m_Inputs.AddTail(ulId, pRecord)) {
        SND_fn_vFree(pRecord);
        return -1;
    }
    // Counted up only on success and never down, so the id of a removed input is not given to a
    // later one.
    ++m_ulNextId;
    ++m_ulInputCount;
    ChooseVariant();
    return static_cast<s32>(ulId);
}

sndCListNode* CMixerTool::FindInput(s32 lId)
{
    // The sign is tested before the cast: -1 would otherwise be looked up as key 0xFFFFFFFF.
    return lId < 0 ? nullptr : SND_fn_pFindListNodeByKey(&m_Inputs, u32(lId), nullptr);
}

s32 CMixerTool::Reconnect(CTool* pInput, s32 lId)
{
    sndCListNode* pNode = FindInput(lId);
    if (!pNode || !pInput)
        return 0;
    SToolFormat stFormat;
    pInput->GetFormat(&stFormat);
    if (!IsInputFormatCompatible(stFormat))
        return 0;
    // Only the tool and its format are replaced. The id, the place in the list and a pause fade or
    // rise in progress stay, so the new tool continues them. A refused tool leaves the record as
    // it was.
    auto* pRecord = static_cast<Input*>(pNode->m_pData);
    pRecord->m_pTool = pInput;
    pRecord->m_stFormat = stFormat;
    return 1;
}

s32 CMixerTool::Disconnect(s32 lId)
{
    sndCListNode* pNode = FindInput(lId);
    if (!pNode)
        return 0;
    // The same order as in the destructor: the fade, the record that points to it, then the node.
    // After this, no pointer to the record may be used.
    SND_fn_vFree(static_cast<Input*>(pNode->m_pData)->m_psPauseFade);
    SND_fn_vFree(pNode->m_pData);
    m_Inputs.Remove(pNode);
    --m_ulInputCount;
    ChooseVariant();
    return 1;
}

// A voice cut at once jumps from wherever its wave is to 0: a click. Its
// next frames are faded out instead, with a raised cosine, whose slope is 0
// at both ends: no step it makes is larger than the wave's own.
u32 CMixerTool::FadeNextFrames(const Input& stInput, s16* psOut)
{
    // Pulls up to one fade length from the tool and adds it, faded, to psOut. The tool really
    // moves on by these frames, so the caller has to play them. Returns the frames added, 0 when
    // there is nothing to fade.
    const u32 ulChannels = m_stFormat.m_ulChannels;
    const u32 ulFrames = SND_fn_ulStopFadeFrames(m_stFormat.m_ulFrequency);
    if (!stInput.m_pTool || stInput.m_stFormat.m_ulChannels != ulChannels || !ulChannels ||
        !SND_fn_bGrowToolBuffer(&m_psScratch, &m_ulScratchCapacity, u64(ulFrames) * ulChannels))
        return 0;
    SToolBuffer stRequest = {ulFrames, m_psScratch};
    u32 ulGot = 0;
    // The tool may point stRequest at a block of its own, so the samples are read from
    // stRequest.m_pSamples afterwards and not from m_psScratch.
    const s32 lCode = stInput.m_pTool->Process(&stRequest, &ulGot, this);
    const bool bFrames = lCode == SND_C_lToolData || lCode == SND_C_lToolFinished || lCode == SND_C_lToolEnd ||
                         lCode == SND_C_lToolEndNear;
    // An answer without usable frames counts as 0, and a count above the request is cut so that
    // psOut, sized for ulFrames, is not overrun.
    ulGot = bFrames ? std::min(ulGot, ulFrames) : 0;
    const auto* psGot = static_cast<const s16*>(stRequest.m_pSamples);
    if (!psGot)
        return 0;
    for (u32 f = 0; f < ulGot; ++f) {
        // Dividing by ulFrames + 1 keeps both 1 and 0 out of the curve, since the frames around
        // the fade supply them. With 3 frames the gains are about 0.85, 0.5 and 0.15.
        f32 fGain = 0.5f + 0.5f * std::cos(3.14159265f * f32(f + 1) / f32(ulFrames + 1));
        // Still rising after a pause, it falls from the level it has risen
        // to, not from its full level: the frames go on rising under the fade.
        if (f < stInput.m_ulRiseFrames && stInput.m_ulRiseFrames <= ulFrames)
            fGain *= 0.5f - 0.5f * std::cos(3.14159265f * f32(ulFrames - stInput.m_ulRiseFrames + f + 1) /
                                             f32(ulFrames + 1));
        for (u32 c = 0; c < ulChannels; ++c) {
            s16& rOut = psOut[u64(f) * ulChannels + c];
            const s32 lFaded = s32(std::lrint(fGain * f32(psGot[u64(f) * ulChannels + c])));
            // Adds to what psOut already holds, so that several stopped inputs can share one
            // block. The caller must have zeroed the part not in use.
            rOut = static_cast<s16>(std::clamp(s32(rOut) + lFaded, -32768, 32767));
        }
    }
    return ulGot;
}

s32 CMixerTool::DisconnectWithFade(s32 lId)
{
    sndCListNode* pNode = FindInput(lId);
    if (!pNode)
        return 0;
    auto* pInput = static_cast<Input*>(pNode->m_pData);
    const u32 ulChannels = m_stFormat.m_ulChannels;
    const u32 ulFrames = SND_fn_ulStopFadeFrames(m_stFormat.m_ulFrequency);
    const u64 ullSamples = u64(ulFrames) * ulChannels;
    // Without a channel count or memory for the block the fade is skipped, but the input is still
    // disconnected. Frames behind an earlier fade are zeroed because both branches below add to
    // the block.
    if (ulChannels && SND_fn_bGrowToolBuffer(&m_psFadeOut, &m_ulFadeOutCapacity, ullSamples)) {
        // What an earlier stop left to mix goes on from the start.
        if (m_ulFadeOutFrames < ulFrames)
            std::memset(m_psFadeOut + u64(m_ulFadeOutFrames) * ulChannels, 0,
                        (ullSamples - u64(m_ulFadeOutFrames) * ulChannels) * sizeof(s16));
        u32 ulFaded = 0;
        if (pInput->m_psPauseFade) {
            // Stopped while its pause's fade is heard: the rest of that fade
            // is its end; the paused tool gives nothing more.
            ulFaded = std::min(pInput->m_ulPauseFadeFrames - pInput->m_ulPauseFadeMixed, ulFrames);
            SND_fn_vAddSaturate16(m_psFadeOut, pInput->m_psPauseFade + u64(pInput->m_ulPauseFadeMixed) * ulChannels,
                                  ulFaded * ulChannels);
        } else {
            ulFaded = FadeNextFrames(*pInput, m_psFadeOut);
        }
        // Overlapping fades share the block from its start, so the longer one sets the length: 100
        // frames left and 240 new ones make 240, not 340.
        m_ulFadeOutFrames = std::max(m_ulFadeOutFrames, ulFaded);
    }
    // Comes last because it frees the record and the pause fade read above.
    return Disconnect(lId);
}

// Pulls the frames to fade from the tool, so it has to be called before the tool itself is paused.
// Returns 0 only for an unknown id; an input that gets no fade still answers 1.
s32 CMixerTool::PauseInputWithFade(s32 lId)
{
    sndCListNode* pNode = FindInput(lId);
    if (!pNode)
        return 0;
    auto* pInput = static_cast<Input*>(pNode->m_pData);
    const u32 ulChannels = m_stFormat.m_ulChannels;
    const u32 ulFrames = SND_fn_ulStopFadeFrames(m_stFormat.m_ulFrequency);
    // Paused again before its last pause's fade was mixed: that fade goes on.
    if (pInput->m_psPauseFade || !ulChannels)
        return 1;
    auto* psFade = static_cast<s16*>(SND_fn_pAlloc(u64(ulFrames) * ulChannels * sizeof(s16)));
    if (!psFade)
        return 1;
    // FadeNextFrames adds to its target, so the new block has to start at zero.
    std::memset(psFade, 0, u64(ulFrames) * ulChannels * sizeof(s16));
    const u32 ulFaded = FadeNextFrames(*pInput, psFade);
    if (!ulFaded) {
        // Nothing more to fade (paused already, or at its end): nothing to
        // rise from either.
        SND_fn_vFree(psFade);
        return 1;
    }
    // The record owns the block from here on. PullInput frees it after its last frame, or
    // Disconnect or the destructor does.
    pInput->m_psPauseFade = psFade;
    pInput->m_ulPauseFadeFrames = ulFaded;
    pInput->m_ulPauseFadeMixed = 0;
    // Set after FadeNextFrames, which still needed the old count for a rise cut short by this
    // pause. PullInput uses the new count to fade in the tool's next frames.
    pInput->m_ulRiseFrames = ulFrames;
    return 1;
}

s32 CMixerTool::PullInput(Input* pInput, s16* psTarget, u32 ulFrames, u32* pulGot, const s16** ppsGot)
{
    const u32 ulChannels = m_stFormat.m_ulChannels;
    u32 ulLead = 0;
    if (pInput->m_psPauseFade) {
        // What is left of the pause fade goes ahead of the tool's frames. With 240 fade frames and
        // blocks of 128, the first call takes 128 and the second 112, which leaves 16 frames to
        // ask the tool for.
        ulLead = std::min(pInput->m_ulPauseFadeFrames - pInput->m_ulPauseFadeMixed, ulFrames);
        std::memcpy(psTarget, pInput->m_psPauseFade + u64(pInput->m_ulPauseFadeMixed) * ulChannels,
                    u64(ulLead) * ulChannels * sizeof(s16));
        pInput->m_ulPauseFadeMixed += ulLead;
        if (pInput->m_ulPauseFadeMixed >= pInput->m_ulPauseFadeFrames) {
            SND_fn_vFree(pInput->m_psPauseFade);
            pInput->m_psPauseFade = nullptr;
        }
    }
    *pulGot = ulLead;
    *ppsGot = psTarget;
    // The fade fills the whole block, so the tool is not asked and does not move on. A request for
    // 0 frames also ends here.
    if (ulLead == ulFrames)
        return SND_C_lToolData;
    s16* psRest = psTarget + u64(ulLead) * ulChannels;
    SToolBuffer stRequest = {ulFrames - ulLead, psRest};
    u32 ulGot = 0;
    const s32 lCode = pInput->m_pTool->Process(&stRequest, &ulGot, this);
    ulGot = std::min(ulGot, ulFrames - ulLead);
    const auto* psGot = static_cast<const s16*>(stRequest.m_pSamples);
    // Unlike in FadeNextFrames, frames that come with NotReady or Paused count too.
    const bool bFrames = lCode == SND_C_lToolData || lCode == SND_C_lToolFinished || lCode == SND_C_lToolEnd ||
                         lCode == SND_C_lToolEndNear || lCode == SND_C_lToolNotReady || lCode == SND_C_lToolPaused;
    if (!bFrames || !psGot)
        ulGot = 0;
    // The usual case, with no fade and no rise: the tool's own block is passed on uncopied, with
    // its answer unchanged.
    if (!ulLead && !pInput->m_ulRiseFrames) {
        *pulGot = ulGot;
        *ppsGot = psGot ? psGot : psTarget;
        return lCode;
    }
    // The frames are shaped in a block of the mixer's own.
    if (ulGot && psGot != psRest)
        std::memmove(psRest, psGot, u64(ulGot) * ulChannels * sizeof(s16));
    const u32 ulFadeFrames = SND_fn_ulStopFadeFrames(m_stFormat.m_ulFrequency);
    // The count runs down across blocks, so a rise can span several calls. With 240 fade frames
    // the index passed runs from 0, while 240 are left, to 239 at the last one.
    for (u32 f = 0; f < ulGot && pInput->m_ulRiseFrames; ++f, --pInput->m_ulRiseFrames)
        RD_fn_vFadeInFrame(psRest + u64(f) * ulChannels, ulChannels, ulFadeFrames - pInput->m_ulRiseFrames,
                           ulFadeFrames);
    *pulGot = ulLead + ulGot;
    if (!ulLead)
        return lCode;
    // Its fade is heard whatever the tool answers after it; the rest of the
    // block is silence.
    std::memset(psRest + u64(ulGot) * ulChannels, 0, u64(ulFrames - ulLead - ulGot) * ulChannels * sizeof(s16));
    *pulGot = ulFrames;
    // FoldCode tells the caller to drop the frames of silent answers, which would lose the fade in
    // front. SilenceEnd therefore becomes End, and Silence becomes Data.
    switch (lCode) {
    case SND_C_lToolError:
    case SND_C_lToolEndNear:
        return lCode;
    case SND_C_lToolFinished:
    case SND_C_lToolEnd:
    case SND_C_lToolSilenceEnd:
        return SND_C_lToolEnd;
    case SND_C_lToolSilenceEndNear:
        return SND_C_lToolEndNear;
    default:
        return SND_C_lToolData;
    }
}

// psOutput holds ulValid good frames; those from there to the end of the mixed part are zeroed
// before the add. Returns how many frames now carry a fade, which may be more than ulValid.
u32 CMixerTool::MixFadeOuts(s16* psOutput, u32 ulValid, u32 ulFrames)
{
    const u32 ulChannels = m_stFormat.m_ulChannels;
    const u32 ulMixed = std::min(m_ulFadeOutFrames, ulFrames);
    if (!ulMixed)
        return 0;
    if (ulValid < ulMixed)
        std::memset(psOutput + u64(ulValid) * ulChannels, 0, u64(ulMixed - ulValid) * ulChannels * sizeof(s16));
    SND_fn_vAddSaturate16(psOutput, m_psFadeOut, ulMixed * ulChannels);
    m_ulFadeOutFrames -= ulMixed;
    // Moves the rest to the front, where DisconnectWithFade expects it when it adds another fade.
    // From 240 frames and a block of 128, 112 stay for the next call.
    std::memmove(m_psFadeOut, m_psFadeOut + u64(ulMixed) * ulChannels,
                 u64(m_ulFadeOutFrames) * ulChannels * sizeof(s16));
    return ulMixed;
}

s32 CMixerTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    const u32 ulWanted = pBuffer->m_ulFrameCount;
    // With the last input gone, its fade may still be waiting and is played over a zeroed block.
    // Otherwise Silence is answered and the samples are not written.
    if (m_Inputs.GetCount() == 0) {
        *pulProduced = ulWanted;
        if (!m_ulFadeOutFrames)
            return SND_C_lToolSilence;
        std::memset(pBuffer->m_pSamples, 0, u64(ulWanted) * m_stFormat.m_ulChannels * sizeof(s16));
        MixFadeOuts(static_cast<s16*>(pBuffer->m_pSamples), ulWanted, ulWanted);
        return SND_C_lToolData;
    }
    *pulProduced = 0;
    const u32 ulChannels = m_stFormat.m_ulChannels;
    // Tested for all inputs before the first is pulled, so an Error here leaves no input ahead of
    // the others.
    for (sndCListNode* pNode = m_Inputs.GetHead(); pNode; pNode = pNode->m_pNext)
        if (static_cast<Input*>(pNode->m_pData)->m_stFormat.m_ulChannels != ulChannels)
            return SND_C_lToolError;
    const u64 ullSamples = u64(ulWanted) * ulChannels;
    if ((m_eVariant != E_Single && !SND_fn_bGrowToolBuffer(&m_psScratch, &m_ulScratchCapacity, ullSamples)) ||
        (m_eVariant == E_Accumulate && !SND_fn_bGrowToolBuffer(&m_plAccumulator, &m_ulAccumulatorCapacity, ullSamples)))
        return SND_C_lToolError;
    const u32 ulSamples = static_cast<u32>(ullSamples);

    auto* psOutput = static_cast<s16*>(pBuffer->m_pSamples);
    s32 lCode = SND_C_lToolPaused;
    bool bDelivered = false;
    u32 ulProduced = 0;
    for (sndCListNode* pNode = m_Inputs.GetHead(); pNode; pNode = pNode->m_pNext) {
        // The first input that delivers writes the output itself, except
        // when three or more are summed in 32 bits.
        const bool bDirect = m_eVariant == E_Single || (m_eVariant == E_Pair && !bDelivered);
        u32 ulGot = 0;
        bool bMixed;
        // A converter in front may answer with a block of its own.
        const s16* psGot = nullptr;
        // bMixed is set by FoldCode from the answer, so it may be read only after this call. A
        // silent input leaves bDelivered false, and the next one then takes the role of the first.
        lCode = FoldCode(lCode,
                         PullInput(static_cast<Input*>(pNode->m_pData), bDirect ? psOutput : m_psScratch, ulWanted,
                                   &ulGot, &psGot),
                         &bMixed);
        if (!bMixed)
            continue;
        ulGot = std::min(ulGot, ulWanted);
        const u32 ulGotSamples = ulGot * ulChannels;
        if (bDirect) {
            // Nothing to copy when the input wrote straight into the output.
            if (psGot != psOutput && ulGotSamples)
                std::memmove(psOutput, psGot, ulGotSamples * sizeof(s16));
            // A later input may be longer than this one. If the first gives 100 of 128 frames and
            // the second 128, the last 28 are added to these zeros instead of to old buffer
            // content.
            std::memset(psOutput + ulGotSamples, 0, (ulSamples - ulGotSamples) * sizeof(s16));
        } else if (m_eVariant == E_Pair) {
            SND_fn_vAddSaturate16(psOutput, psGot, ulGotSamples);
        } else if (!bDelivered) {
            SND_fn_vWiden16To32(m_plAccumulator, psGot, ulGotSamples);
            std::memset(m_plAccumulator + ulGotSamples, 0, (ulSamples - ulGotSamples) * sizeof(s32));
        } else {
            SND_fn_vAdd16To32(m_plAccumulator, psGot, ulGotSamples);
        }
        bDelivered = true;
        // The longest input sets the length; shorter ones count as silent from their end on.
        ulProduced = std::max(ulProduced, ulGot);
    }
    if (!bDelivered) {
        *pulProduced = ulWanted;
        if (!m_ulFadeOutFrames)
            return SND_C_lToolSilence;
        std::memset(psOutput, 0, ulSamples * sizeof(s16));
        MixFadeOuts(psOutput, ulWanted, ulWanted);
        return SND_C_lToolData;
    }
    if (m_eVariant == E_Accumulate) {
        // Clamping once after the last sum keeps the result exact: 30000 + 30000 - 30000 gives
        // 30000, where clamping at each step would give 2767. Waiting fades are added afterwards,
        // in 16 bits.
        SND_fn_vClamp32To16(psOutput, m_plAccumulator, ulProduced * ulChannels);
        std::memset(psOutput + ulProduced * ulChannels, 0, (ulSamples - ulProduced * ulChannels) * sizeof(s16));
    }
    *pulProduced = std::max(ulProduced, MixFadeOuts(psOutput, ulProduced, ulWanted));
    return lCode;
}

s32 SND_fn_lCreateMixerTool(CMixerTool** ppHolder, const SToolFormat& stFormat)
{
    return SND_fn_lCreateTool(ppHolder, stFormat);
}
