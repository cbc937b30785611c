#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_composite_resources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"

#include "trov/core/trov_system.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr u32 kMaxLayers = 16;
constexpr u32 kSwitchValuesOffset = offsetof(_SoundParam, m_alGameParams);
// What a sequence keeps of the object's parameters while the new ones have
// none: the read flag and the values after it.
constexpr u32 kObjectParamsOffset = offsetof(_SoundParam, m_ulObjectParamsRead);
constexpr u32 kObjectParamsSize = 128;

u32 Mem(const _tdstBlockResourceMem* pMem, u32 ulOffset)
{
    return SND_fn_ulResourceWord(pMem, ulOffset);
}

// The block of a resource of the given type.
_tdstBlockResourceMem* BlockOf(u32 ulResource, u32 ulType)
{
    _tdstBlockResourceMem* pMem = SND_fn_pstGetResourceBlock(ulResource);
    return pMem && pMem->m_ulType == ulType ? pMem : nullptr;
}

// The list item of a composite (its list word holds the list's offset in
// the data area, checked at load); null past the data.
u8* Item(const _tdstBlockResourceMem* pMem, u32 ulListWord, u32 ulIndex, u32 ulItemSize)
{
    u32 ulSize = 0;
    u8* pData = SND_fn_pGetResourceData(pMem, &ulSize);
    const u64 ullOffset = Mem(pMem, ulListWord) + u64(ulIndex) * ulItemSize;
    return pData && ullOffset + ulItemSize <= ulSize ? pData + ullOffset : nullptr;
}

bool HasBlock(u32 ulResource)
{
    return ulResource && SND_fn_pstGetResourceBlock(ulResource);
}

template <class T>
T* New()
{
    void* pMemory = SND_fn_pAlloc(sizeof(T), alignof(T));
    return pMemory ? new (pMemory) T{} : nullptr;
}

template <class T>
void Delete(T* p)
{
    p->~T();
    SND_fn_vFree(p);
}

// Plays a part on a copy of the parameters (the play adds the part's volume
// offset to it).
s32 PlayPart(u32 ulPart, s32 lOwner, const _SoundParam* pParams, u32 ulOption1, s32 lOption2,
             const SND_st_GameParameters* pGame, const SND_st_EffectChainDescription* pInstance)
{
    _SoundParam stCopy = *pParams;
    return SND_fn_lPlayResource(ulPart, lOwner, &stCopy, ulOption1, lOption2, pGame, pInstance);
}

s32 UpdatePart(s32 lVoice, const _SoundParam* pParams, const SND_st_GameParameters* pGame,
               const SND_st_EffectChainDescription* pInstance)
{
    _SoundParam stCopy = *pParams;
    return SND_fn_lUpdateResourceVoice(lVoice, &stCopy, pGame, pInstance);
}

// ---- sequences ----

// Parts started ahead are voices held from the budget before they sound.
// The chain reaches two of the sequence's steps past the current part (the
// next step may come a frame late), by the longest time between its steps
// seen lately: a game stepping fast holds few voices, one stepping slowly
// as many as its parts need. A sequence that has not stepped yet reaches
// as far as the last one that did.
//
// Never more than kMostPartsAhead voices: half the renderer's default
// budget of 64, enough for parts of 16 ms over two frames of a game
// stepping at 4 per second (kLongestStep, the slowest the sequence has to
// outlast; a longer wait, as a pause, counts as that), and a bound on what
// one sequence of tiny parts asks of the budget (under a smaller one the
// chain's tail that does not fit ends waiting, and the chain is cut short
// there). Shorter parts or a slower game run the chain dry: its last part
// falls into the silence after it and the next, started at the next step,
// rises from it (a hole faded on both edges, never a cut).
constexpr u32 kMostPartsAhead = 32;
constexpr f32 kLongestStep = 0.25f;
// The longest step seen decays by this much a step, so that one slow frame
// is outlasted for some frames after it, not for ever.
constexpr f32 kStepDecay = 0.875f;
// However fast the game steps, the chain outlasts one frame of the slowest
// game: a frame that stalls now and then (a world loading) leaves no hole.
constexpr f32 kLeastAheadSeconds = kLongestStep;
// The longest step between any sequence's steps seen last.
f32 g_fLastStepSeconds = kLongestStep;

struct SequenceAhead {
    s32 m_lVoice;
    u32 m_ulSerial;
    u32 m_ulPart;
    u32 m_ulLoops;
    u32 m_ulLoopFinished;
};

struct SequenceVoice {
    u32 m_ulResource;
    u32 m_ulOption1;
    s32 m_lOption2;
    s32 m_lPartVoice;
    u32 m_ulPart;
    u32 m_ulLoops;
    u32 m_ulLoopFinished;
    u32 m_ulPlaying;
    // The parts started while the current one plays, each following the
    // last frame of the one before on its output, and where the sequence
    // stands once each is the current one. Parts shorter than a game frame
    // would leave a hole after each but the first started ahead.
    SequenceAhead m_astAhead[kMostPartsAhead];
    u32 m_ulAhead;
    // A part started ahead that ended first: the next is started after the
    // current one's end, as the parts that cannot follow.
    u32 m_ulNoAhead;
    // The follow serial of the part played last: each part's voice follows
    // the voice of the serial before under the sequence's key. The current
    // part's own serial, which the chain goes on from when it is cut back.
    u32 m_ulSerial;
    u32 m_ulPartSerial;
    // When the sequence stepped last (the performance counter), and the
    // longest time between two of its steps seen lately.
    u64 m_ullLastStep;
    f32 m_fStepSeconds;
    _SoundParam m_stParams;
    u32 m_ulHasGame;
    SND_st_GameParameters m_stGame;
    // The instance's own data: it outlives the voices it plays.
    const SND_st_EffectChainDescription* m_pInstance;
    SequenceVoice* m_pPrevious;
    SequenceVoice* m_pNext;
};

SequenceVoice* g_pSequences = nullptr;

void Link(SequenceVoice* pVoice)
{
    pVoice->m_pPrevious = nullptr;
    pVoice->m_pNext = g_pSequences;
    if (g_pSequences)
        g_pSequences->m_pPrevious = pVoice;
    g_pSequences = pVoice;
}

void UnlinkAndFree(SequenceVoice* pVoice)
{
    // The last first: a part stopped ahead of its followers would let them
    // sound on their own for a moment.
    for (u32 i = pVoice->m_ulAhead; i-- > 0;)
        SND_fn_vStopResourceVoice(pVoice->m_astAhead[i].m_lVoice);
    pVoice->m_ulAhead = 0;
    // Another sequence made at the same place starts its serials afresh.
    SND_fn_vToolForgetFollowKey(pVoice);
    if (pVoice->m_pPrevious)
        pVoice->m_pPrevious->m_pNext = pVoice->m_pNext;
    else if (g_pSequences == pVoice)
        g_pSequences = pVoice->m_pNext;
    if (pVoice->m_pNext)
        pVoice->m_pNext->m_pPrevious = pVoice->m_pPrevious;
    Delete(pVoice);
}

SequenceVoice* Sequence(SND_tdhTypeVoice hVoice)
{
    return reinterpret_cast<SequenceVoice*>(hVoice);
}

// A part that can follow another's last frame, or be followed.
bool CanFollow(u32 ulResource)
{
    return SND_fn_bToolCanFollow(SND_fn_pstGetResourceBlock(ulResource));
}

// The resource of the sequence's part at that index; 0 past its list.
u32 PartResource(const SequenceVoice* pVoice, u32 ulPart)
{
    const _tdstBlockResourceMem* pMem = SND_fn_pstGetResourceBlock(pVoice->m_ulResource);
    const u8* pItem = pMem ? Item(pMem, SND_C_ulSeqListOffset, ulPart, SND_C_ulSeqPartSize) : nullptr;
    return pItem ? SND_fn_ulDataWord(pItem, 0) : 0;
}

// Played under the sequence's key and its next serial: a part started while
// the one before it sounds follows that one's last frame.
s32 PlaySequencePart(SequenceVoice* pVoice, u32 ulPart)
{
    const u32 ulResource = PartResource(pVoice, ulPart);
    if (!ulResource)
        return SND_C_lNoResVoice;
    ++pVoice->m_ulSerial;
    // Only a part that plays one voice of the device's is keyed: the layers
    // of a part that sounds several at once do not follow one another.
    const bool bKeyed = CanFollow(ulResource);
    if (bKeyed)
        SND_fn_vToolSetFollowTag(pVoice, pVoice->m_ulSerial);
    const s32 lVoice = PlayPart(ulResource, -1, &pVoice->m_stParams, pVoice->m_ulOption1, pVoice->m_lOption2,
                                pVoice->m_ulHasGame ? &pVoice->m_stGame : nullptr, pVoice->m_pInstance);
    if (bKeyed)
        SND_fn_vToolSetFollowTag(nullptr, 0);
    return lVoice;
}

struct SequenceStep {
    u32 m_ulPart;
    u32 m_ulLoops;
    u32 m_ulLoopFinished;
};

// Where the sequence stands after its last part played or started ahead,
// through the loop region; false when it ends there.
bool NextStep(const SequenceVoice* pVoice, const _tdstBlockResourceMem* pMem, SequenceStep* pStep)
{
    if (pVoice->m_ulAhead) {
        const SequenceAhead& stLast = pVoice->m_astAhead[pVoice->m_ulAhead - 1];
        *pStep = {stLast.m_ulPart, stLast.m_ulLoops, stLast.m_ulLoopFinished};
    } else {
        *pStep = {pVoice->m_ulPart, pVoice->m_ulLoops, pVoice->m_ulLoopFinished};
    }
    const u32 ulCount = Mem(pMem, SND_C_ulSeqPartCountOffset);
    const u32 ulLoopCount = Mem(pMem, SND_C_ulSeqLoopCountOffset);
    ++pStep->m_ulPart;
    if (Mem(pMem, SND_C_ulSeqLoopFlagOffset) && !pStep->m_ulLoopFinished &&
        pStep->m_ulPart == u64(Mem(pMem, SND_C_ulSeqLoopEndOffset)) + 1) {
        if (ulLoopCount != 0)
            ++pStep->m_ulLoops;
        if (ulLoopCount != 0 && pStep->m_ulLoops == u64(ulLoopCount) + 1)
            pStep->m_ulLoopFinished = 1;
        else
            pStep->m_ulPart = Mem(pMem, SND_C_ulSeqLoopStartOffset);
    }
    return pStep->m_ulPart < ulCount;
}

// Starts the next parts while the current one plays, all one-shots the
// output device plays: the renderer queues each behind the last frame of
// the one before, so that nothing is heard between them wherever an end
// falls among the device's mixes, and the game's frame that finds parts
// ended only takes the first still sounding as current.
void StartAhead(SequenceVoice* pVoice)
{
    const _tdstBlockResourceMem* pMem = BlockOf(pVoice->m_ulResource, SND_C_ulResourceSequence);
    if (!pMem || pVoice->m_lPartVoice == SND_C_lNoResVoice || !CanFollow(PartResource(pVoice, pVoice->m_ulPart)))
        return;
    const f32 fReach = std::max(2.0f * pVoice->m_fStepSeconds, kLeastAheadSeconds);
    // A part of no stated length counts as a long one.
    const auto Seconds = [&](u32 ulPart) {
        const f32 f = SND_fn_fToolGetSampleDuration(SND_fn_pstGetResourceBlock(PartResource(pVoice, ulPart)));
        return f >= 0.0f ? f : fReach;
    };
    f32 fAhead = 0.0f;
    for (u32 i = 0; i < pVoice->m_ulAhead; ++i)
        fAhead += Seconds(pVoice->m_astAhead[i].m_ulPart);
    SequenceStep stStep;
    while (pVoice->m_ulAhead < kMostPartsAhead && fAhead < fReach && !pVoice->m_ulNoAhead &&
           NextStep(pVoice, pMem, &stStep) && CanFollow(PartResource(pVoice, stStep.m_ulPart))) {
        const u32 ulKeyed = SND_fn_ulToolKeyedVoicesMade();
        const s32 lVoice = PlaySequencePart(pVoice, stStep.m_ulPart);
        if (lVoice == SND_C_lNoResVoice)
            return;
        // A part that is not a voice of the device's (mixed, as a sample
        // played flat is) would sound at once: it is stopped before any mix,
        // and the next part starts after the current one's end.
        if (SND_fn_ulToolKeyedVoicesMade() == ulKeyed) {
            SND_fn_vStopResourceVoice(lVoice);
            pVoice->m_ulNoAhead = 1;
            return;
        }
        pVoice->m_astAhead[pVoice->m_ulAhead++] = {lVoice, pVoice->m_ulSerial, stStep.m_ulPart, stStep.m_ulLoops,
                                                   stStep.m_ulLoopFinished};
        fAhead += Seconds(stStep.m_ulPart);
    }
}

// The time since the sequence's last step, as the longest lately seen.
void MeasureStep(SequenceVoice* pVoice)
{
    const u64 ullNow = Trov::GetPerformanceCounter();
    const u64 ullFrequency = Trov::GetPerformanceFrequency();
    const f32 fStep = ullFrequency ? static_cast<f32>(static_cast<f64>(ullNow - pVoice->m_ullLastStep) /
                                                      static_cast<f64>(ullFrequency))
                                   : kLongestStep;
    pVoice->m_ullLastStep = ullNow;
    pVoice->m_fStepSeconds = std::max(std::min(fStep, kLongestStep), pVoice->m_fStepSeconds * kStepDecay);
    g_fLastStepSeconds = pVoice->m_fStepSeconds;
}

// The first ulCount parts started ahead leave the chain, the rest move up.
void DropAhead(SequenceVoice* pVoice, u32 ulCount)
{
    for (u32 i = ulCount; i < pVoice->m_ulAhead; ++i)
        pVoice->m_astAhead[i - ulCount] = pVoice->m_astAhead[i];
    pVoice->m_ulAhead -= ulCount;
}

// The next part after the current one ended, through the loop region; false
// once the sequence has ended.
bool AdvanceSequence(SequenceVoice* pVoice)
{
    if (pVoice->m_ulAhead) {
        const SequenceAhead stNext = pVoice->m_astAhead[0];
        DropAhead(pVoice, 1);
        pVoice->m_lPartVoice = stNext.m_lVoice;
        pVoice->m_ulPartSerial = stNext.m_ulSerial;
        pVoice->m_ulPart = stNext.m_ulPart;
        pVoice->m_ulLoops = stNext.m_ulLoops;
        pVoice->m_ulLoopFinished = stNext.m_ulLoopFinished;
        pVoice->m_ulNoAhead = 0;
        StartAhead(pVoice);
        return true;
    }
    const _tdstBlockResourceMem* pMem = BlockOf(pVoice->m_ulResource, SND_C_ulResourceSequence);
    bool bEnded = !pMem;
    if (pMem) {
        SequenceStep stStep;
        bEnded = !NextStep(pVoice, pMem, &stStep);
        pVoice->m_ulPart = stStep.m_ulPart;
        pVoice->m_ulLoops = stStep.m_ulLoops;
        pVoice->m_ulLoopFinished = stStep.m_ulLoopFinished;
        if (!bEnded) {
            pVoice->m_lPartVoice = PlaySequencePart(pVoice, pVoice->m_ulPart);
            pVoice->m_ulPartSerial = pVoice->m_ulSerial;
            bEnded = pVoice->m_lPartVoice == SND_C_lNoResVoice;
        }
    }
    if (bEnded) {
        pVoice->m_lPartVoice = SND_C_lNoResVoice;
        pVoice->m_ulPlaying = 0;
        return false;
    }
    pVoice->m_ulNoAhead = 0;
    StartAhead(pVoice);
    return true;
}

// The chain keeps its first ulKept parts: those after them that still play
// are stopped. The next part started follows the last one kept (the serial
// after it), not one that went: started under a serial whose voice is gone,
// it would sound at once over the parts before it, or after a hole without
// rising from it.
void CutChain(SequenceVoice* pVoice, const s32* pAheadPlays, u32 ulKept)
{
    for (u32 i = pVoice->m_ulAhead; i-- > ulKept;)
        if (pAheadPlays[i])
            SND_fn_vStopResourceVoice(pVoice->m_astAhead[i].m_lVoice);
    pVoice->m_ulAhead = std::min(pVoice->m_ulAhead, ulKept);
    pVoice->m_ulSerial = ulKept ? pVoice->m_astAhead[ulKept - 1].m_ulSerial : pVoice->m_ulPartSerial;
}

// The sequence's step on what its parts' voices answered (pAheadPlays for
// the parts started ahead, in their order). A part started ahead that ended
// while the current one still plays was never heard (its leader went
// without it): it and those behind it are forgotten, and the next part
// starts after the current one's end. Of those that ended with the current
// one, the parts the device took on were heard behind it, as parts shorter
// than the time between two of the sequence's steps are: the sequence goes
// on after the last of them, not from them again. One that ended waiting
// (the budget or a stop took it with its leader in one pass) was never
// heard: when nothing behind it plays on, the sequence goes on from it;
// behind one that plays on, it and those after it leave the chain, which
// goes on after the last part kept. False once the sequence has ended.
bool StepParts(SequenceVoice* pVoice, const s32* pAheadPlays, s32 lCurrentPlays)
{
    if (lCurrentPlays) {
        u32 ulHeld = 0;
        while (ulHeld < pVoice->m_ulAhead && pAheadPlays[ulHeld])
            ++ulHeld;
        if (ulHeld < pVoice->m_ulAhead) {
            pVoice->m_ulNoAhead = 1;
            CutChain(pVoice, pAheadPlays, ulHeld);
        }
        // The steps may have grown apart since the chain was started.
        StartAhead(pVoice);
        return true;
    }
    u32 ulEnded = 0;
    while (ulEnded < pVoice->m_ulAhead && !pAheadPlays[ulEnded])
        ++ulEnded;
    const bool bAllEnded = ulEnded == pVoice->m_ulAhead;
    u32 ulKept = ulEnded;
    if (bAllEnded) {
        while (ulEnded && !SND_fn_bToolFollowReached(pVoice, pVoice->m_astAhead[ulEnded - 1].m_ulSerial))
            --ulEnded;
        ulKept = ulEnded;
    } else {
        // Behind the first part that plays on, one that ended went while it
        // waited (the budget took it): the chain ends before it.
        while (ulKept < pVoice->m_ulAhead && pAheadPlays[ulKept])
            ++ulKept;
    }
    if (ulKept < pVoice->m_ulAhead)
        CutChain(pVoice, pAheadPlays, ulKept);
    if (ulEnded) {
        const SequenceAhead& stLast = pVoice->m_astAhead[ulEnded - 1];
        pVoice->m_ulPart = stLast.m_ulPart;
        pVoice->m_ulLoops = stLast.m_ulLoops;
        pVoice->m_ulLoopFinished = stLast.m_ulLoopFinished;
        DropAhead(pVoice, ulEnded);
    }
    return AdvanceSequence(pVoice);
}

// Each part started ahead, asked in turn whether it plays on.
template <typename Ask>
void AskAhead(const SequenceVoice* pVoice, s32* pAheadPlays, Ask ask)
{
    for (u32 i = 0; i < pVoice->m_ulAhead; ++i)
        pAheadPlays[i] = ask(pVoice->m_astAhead[i].m_lVoice);
}

// ---- switches and randoms ----

struct ChoiceVoice {
    s32 m_lPartVoice;
    u32 m_ulPart;
    u32 m_ulResource;
    u32 m_ulOption1;
    s32 m_lOption2;
    u32 m_ulSilent;
};

ChoiceVoice* Choice(SND_tdhTypeVoice hVoice)
{
    return reinterpret_cast<ChoiceVoice*>(hVoice);
}

SND_tdhTypeVoice Handle(const void* pVoice)
{
    return reinterpret_cast<SND_tdhTypeVoice>(pVoice);
}

// A part without block gives a voice that plays nothing.
SND_tdhTypeVoice PlayChoice(u32 ulPart, s32 lOwner, u32 ulResource, const _SoundParam* pParams, u32 ulOption1,
                            s32 lOption2, const SND_st_GameParameters* pGame,
                            const SND_st_EffectChainDescription* pInstance)
{
    ChoiceVoice* pVoice = New<ChoiceVoice>();
    if (!pVoice)
        return SND_C_hNoTypeVoice;
    *pVoice = ChoiceVoice{SND_C_lNoResVoice, ulPart, ulResource, ulOption1, lOption2, 0};
    if (!HasBlock(ulPart)) {
        pVoice->m_ulSilent = 1;
        return Handle(pVoice);
    }
    pVoice->m_lPartVoice = PlayPart(ulPart, lOwner, pParams, ulOption1, lOption2, pGame, pInstance);
    if (pVoice->m_lPartVoice == SND_C_lNoResVoice) {
        Delete(pVoice);
        return SND_C_hNoTypeVoice;
    }
    return Handle(pVoice);
}

s32 EndChoice(ChoiceVoice* pVoice)
{
    Delete(pVoice);
    return 0;
}

// ---- multilayers ----

struct MultiLayerVoice {
    s32* m_plLayerVoices;
    u32 m_ulResource;
    u32 m_ulOption1;
};

MultiLayerVoice* MultiLayer(SND_tdhTypeVoice hVoice)
{
    return reinterpret_cast<MultiLayerVoice*>(hVoice);
}

u32 LayerCount(const _tdstBlockResourceMem* pMem)
{
    return Mem(pMem, SND_C_ulLayerCountOffset);
}

const u8* Layer(const _tdstBlockResourceMem* pMem, u32 ulIndex)
{
    return Item(pMem, SND_C_ulLayerListOffset, ulIndex, SND_C_ulLayerSize);
}

bool ConditionHolds(const u8* pLayer, const SND_st_GameParameters* pGame)
{
    const s32 lBit = static_cast<s32>(SND_fn_ulDataWord(pLayer, 12));
    if (lBit == -1 || !pGame)
        return true;
    const bool bSet = (pGame->m_ulConditionMask >> (static_cast<u32>(lBit) % 32)) & 1;
    return SND_fn_ulDataWord(pLayer, 16) ? !bSet : bSet;
}

// The layer's parameters: shaped by its curves when its condition holds,
// else silent. False when a curve refuses.
bool LayerParams(const _tdstBlockResourceMem* pMem, const u8* pLayer, _SoundParam* pParams,
                 const SND_st_GameParameters* pGame)
{
    if (!ConditionHolds(pLayer, pGame)) {
        pParams->m_rVolume = SND_C_rSilenceDb;
        return true;
    }
    return fn_bModifyMultiLayerParams(pMem, pLayer, pParams, pGame) != 0;
}

void StopLayers(MultiLayerVoice* pVoice, u32 ulCount)
{
    for (u32 i = 0; i < ulCount; ++i)
        if (pVoice->m_plLayerVoices[i] != SND_C_lNoResVoice)
            SND_fn_vStopResourceVoice(pVoice->m_plLayerVoices[i]);
}

void FreeMultiLayer(MultiLayerVoice* pVoice)
{
    SND_fn_vFree(pVoice->m_plLayerVoices);
    Delete(pVoice);
}

const char* const kBelowRange =
    "MULTILAYER : The parameter value you try to send is lower than the minimum range value set in the "
    "multilayer.\nThe sound designer should lower the minimum range in sound editor or a programmer should fix the "
    "bug in the game.\n(Note : the current param value will be set to the minimum range value to prevent a crash)";
const char* const kAboveRange =
    "MULTILAYER : The parameter value you try to send is higher than the maximum range value set in the "
    "multilayer.\nThe sound designer should higher the maximum range in sound editor or a programmer should fix the "
    "bug in the game.\n(Note : the current param value will be set to the maximum range value to prevent a crash)";

// The faults a multilayer's curves meet at every update of each of its
// voices: each is said once for the multilayer, naming it.
enum : u32 {
    kLayerParameterTooBig = 1,
    kLayerTooFewPoints,
    kLayerBelowRange,
    kLayerAboveRange,
    kLayerNone,
};

// Level 0: said without a level.
void SayMultiLayer(u32 ulError, u32 ulLevel, u32 ulMultiLayer, u32 ulFault, const char* szText)
{
    if (!SND_fn_bFirstReport(SND_C_ulReportMultiLayer, ulMultiLayer, ulFault))
        return;
    char szLine[512];
    std::snprintf(szLine, sizeof szLine, "%s\n(multilayer 0x%08x)", szText, ulMultiLayer);
    if (ulLevel)
        SND_fn_vDisplayErrorEx(ulError, szLine, ulLevel);
    else
        SND_fn_vDisplayError(ulError, szLine);
}

// The curve's value at x (clamped into its points' range).
f32 CurveValue(const u8* pPoints, u32 ulPoints, f32 x, u32 ulMultiLayer)
{
    const f32 fFirst = SND_fn_fDataFloat(pPoints, 0);
    const f32 fLast = SND_fn_fDataFloat(pPoints, u64(ulPoints - 1) * SND_C_ulCurvePointSize);
    if (x < fFirst) {
        SayMultiLayer(29, SND_C_ulErrorLevelError, ulMultiLayer, kLayerBelowRange, kBelowRange);
        x = fFirst;
    } else if (x > fLast) {
        SayMultiLayer(29, SND_C_ulErrorLevelError, ulMultiLayer, kLayerAboveRange, kAboveRange);
        x = fLast;
    }
    u32 j = 0;
    while (j + 1 < ulPoints && SND_fn_fDataFloat(pPoints, u64(j) * SND_C_ulCurvePointSize) < x)
        ++j;
    const f32 fQx = SND_fn_fDataFloat(pPoints, u64(j) * SND_C_ulCurvePointSize);
    const f32 fQy = SND_fn_fDataFloat(pPoints, u64(j) * SND_C_ulCurvePointSize + 4);
    if (j == 0 || x == fQx)
        return fQy;
    const f32 fPx = SND_fn_fDataFloat(pPoints, u64(j - 1) * SND_C_ulCurvePointSize);
    const f32 fPy = SND_fn_fDataFloat(pPoints, u64(j - 1) * SND_C_ulCurvePointSize + 4);
    if (fPy == fQy || std::fabs(fQy - fPy) < 0.001f || std::fabs(fQx - fPx) < 0.001f)
        return fPy;
    const f32 fSlope = (fQy - fPy) / (fQx - fPx);
    return fSlope * x + (fPy - fPx * fSlope);
}

}  // namespace

bool SND_fn_bGetLayerParams(const _tdstBlockResourceMem* pMem, u32 ulLayer, _SoundParam* pParams,
                            const SND_st_GameParameters* pGame)
{
    const u8* pLayer = pMem && pMem->m_ulType == SND_C_ulResourceMultiLayer ? Layer(pMem, ulLayer) : nullptr;
    return pLayer && LayerParams(pMem, pLayer, pParams, pGame);
}

// ---- sequences ----

SND_tdhTypeVoice SND_fn_lPlaySequence(u32 ulResource, const _SoundParam* pParams, u32 ulOption1, s32 lOption2,
                                      const SND_st_GameParameters* pGame,
                                      const SND_st_EffectChainDescription* pInstance)
{
    // A sequence without parts has nothing to start on.
    const _tdstBlockResourceMem* pMem = BlockOf(ulResource, SND_C_ulResourceSequence);
    if (!pMem || Mem(pMem, SND_C_ulSeqPartCountOffset) == 0)
        return SND_C_hNoTypeVoice;
    SequenceVoice* pVoice = New<SequenceVoice>();
    if (!pVoice)
        return SND_C_hNoTypeVoice;
    Link(pVoice);
    pVoice->m_ulResource = ulResource;
    pVoice->m_ulOption1 = ulOption1;
    pVoice->m_lOption2 = lOption2;
    pVoice->m_lPartVoice = SND_C_lNoResVoice;
    pVoice->m_stParams = *pParams;
    pVoice->m_pInstance = pInstance;
    if (pGame) {
        pVoice->m_stGame = *pGame;
        pVoice->m_ulHasGame = 1;
    }
    pVoice->m_ullLastStep = Trov::GetPerformanceCounter();
    pVoice->m_fStepSeconds = g_fLastStepSeconds;
    // A part of a sequence made here before may have been noted after that
    // one forgot its key (its voice freed later): none of it is this one's.
    SND_fn_vToolForgetFollowKey(pVoice);
    pVoice->m_lPartVoice = PlaySequencePart(pVoice, pVoice->m_ulPart);
    pVoice->m_ulPartSerial = pVoice->m_ulSerial;
    if (pVoice->m_lPartVoice == SND_C_lNoResVoice) {
        UnlinkAndFree(pVoice);
        return SND_C_hNoTypeVoice;
    }
    pVoice->m_ulPlaying = 1;
    StartAhead(pVoice);
    return Handle(pVoice);
}

void SND_fn_vResetSequenceVoices()
{
    // The sequences dropped here never forget their keys themselves.
    SND_fn_vToolForgetFollowKeys();
    g_pSequences = nullptr;
    g_fLastStepSeconds = kLongestStep;
}

u32 SND_fn_ulGetSequenceVoiceCount()
{
    u32 ulCount = 0;
    for (const SequenceVoice* p = g_pSequences; p; p = p->m_pNext)
        ++ulCount;
    return ulCount;
}

// The current part first, then the chain in its order: each part started
// ahead follows the one before again once that sounds.
void SND_st_SequenceOps::Pause(SND_tdhTypeVoice hVoice)
{
    const SequenceVoice* pVoice = Sequence(hVoice);
    if (pVoice->m_lPartVoice != SND_C_lNoResVoice)
        SND_fn_vPauseResourceVoice(pVoice->m_lPartVoice);
    for (u32 i = 0; i < pVoice->m_ulAhead; ++i)
        SND_fn_vPauseResourceVoice(pVoice->m_astAhead[i].m_lVoice);
}

void SND_st_SequenceOps::Resume(SND_tdhTypeVoice hVoice)
{
    const SequenceVoice* pVoice = Sequence(hVoice);
    if (pVoice->m_lPartVoice != SND_C_lNoResVoice)
        SND_fn_vResumeResourceVoice(pVoice->m_lPartVoice);
    for (u32 i = 0; i < pVoice->m_ulAhead; ++i)
        SND_fn_vResumeResourceVoice(pVoice->m_astAhead[i].m_lVoice);
}

s32 SND_st_SequenceOps::Update(SND_tdhTypeVoice hVoice, _SoundParam* pParams, const void* pGame,
                               const SND_st_EffectChainDescription* pInstance)
{
    SequenceVoice* pVoice = Sequence(hVoice);
    if (pVoice->m_ulPlaying) {
        MeasureStep(pVoice);
        if (pVoice->m_stParams.m_ulObjectParamsRead != 0 && pParams->m_ulObjectParamsRead == 0)
            std::memcpy(reinterpret_cast<u8*>(pParams) + kObjectParamsOffset,
                        reinterpret_cast<const u8*>(&pVoice->m_stParams) + kObjectParamsOffset, kObjectParamsSize);
        pVoice->m_stParams = *pParams;
        pVoice->m_pInstance = pInstance;
        pVoice->m_ulHasGame = pGame != nullptr;
        if (pGame)
            pVoice->m_stGame = *static_cast<const SND_st_GameParameters*>(pGame);
        const SND_st_GameParameters* pStored = pVoice->m_ulHasGame ? &pVoice->m_stGame : nullptr;
        s32 alAheadPlays[kMostPartsAhead];
        AskAhead(pVoice, alAheadPlays,
                 [&](s32 lVoice) { return UpdatePart(lVoice, &pVoice->m_stParams, pStored, pInstance); });
        if (StepParts(pVoice, alAheadPlays,
                      UpdatePart(pVoice->m_lPartVoice, &pVoice->m_stParams, pStored, pInstance)))
            return 1;
    }
    UnlinkAndFree(pVoice);
    return 0;
}

void SND_st_SequenceOps::Stop(SND_tdhTypeVoice hVoice)
{
    SequenceVoice* pVoice = Sequence(hVoice);
    pVoice->m_ulPlaying = 0;
    if (pVoice->m_lPartVoice != SND_C_lNoResVoice)
        SND_fn_vStopResourceVoice(pVoice->m_lPartVoice);
    // The part started ahead goes in UnlinkAndFree.
    UnlinkAndFree(pVoice);
}

f32 SND_st_SequenceOps::Time(SND_tdhTypeVoice)
{
    return -1.0f;
}

s32 SND_st_SequenceOps::EndStep(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers)
{
    SequenceVoice* pVoice = Sequence(hVoice);
    if (pVoice->m_ulPlaying) {
        MeasureStep(pVoice);
        s32 alAheadPlays[kMostPartsAhead];
        AskAhead(pVoice, alAheadPlays, [](s32 lVoice) { return SND_fn_lResourceVoiceEndStep(lVoice, nullptr); });
        if (StepParts(pVoice, alAheadPlays, SND_fn_lResourceVoiceEndStep(pVoice->m_lPartVoice, pMarkers)))
            return 1;
    }
    UnlinkAndFree(pVoice);
    return 0;
}

s32 SND_st_SequenceOps::MarkerSync(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers)
{
    const SequenceVoice* pVoice = Sequence(hVoice);
    if (!pVoice->m_ulPlaying || pVoice->m_lPartVoice == SND_C_lNoResVoice)
        return 1;
    return SND_fn_lResourceTypeOp6(pVoice->m_lPartVoice, pMarkers);
}

// ---- switches ----

u32 SND_fn_lChooseSwitchCase(u32 ulResource, const _SoundParam* pParams)
{
    const _tdstBlockResourceMem* pMem = BlockOf(ulResource, SND_C_ulResourceSwitch);
    if (!pMem || !pParams)
        return 0;
    const u64 ullValueAt = kSwitchValuesOffset + u64(Mem(pMem, SND_C_ulSwitchIndexOffset)) * 4;
    const u32 ulCount = Mem(pMem, SND_C_ulSwitchCaseCountOffset);
    const auto find = [&](u32 ulValue) -> u32 {
        for (u32 i = 0; i < ulCount; ++i) {
            const u8* pCase = Item(pMem, SND_C_ulSwitchListOffset, i, SND_C_ulSwitchCaseSize);
            if (pCase && SND_fn_ulDataWord(pCase, 4) == ulValue)
                return SND_fn_ulDataWord(pCase, 0);
        }
        return 0;
    };
    // An index past the parameters names no game value.
    if (ullValueAt + 4 <= sizeof(_SoundParam))
        if (const u32 ulPart = find(SND_fn_ulDataWord(reinterpret_cast<const u8*>(pParams), ullValueAt)))
            return ulPart;
    const u32 ulDefault = Mem(pMem, SND_C_ulSwitchDefaultOffset);
    return ulDefault != 0xFFFFFFFFu ? find(ulDefault) : 0;
}

SND_tdhTypeVoice SND_fn_lPlaySwitch(s32 lOwner, u32 ulResource, const _SoundParam* pParams, u32 ulOption1,
                                    s32 lOption2, const SND_st_GameParameters* pGame,
                                    const SND_st_EffectChainDescription* pInstance)
{
    return PlayChoice(SND_fn_lChooseSwitchCase(ulResource, pParams), lOwner, ulResource, pParams, ulOption1,
                      lOption2, pGame, pInstance);
}

s32 SND_st_ChoiceOps::UpdateSwitch(SND_tdhTypeVoice hVoice, _SoundParam* pParams, const void* pGame,
                                   const SND_st_EffectChainDescription* pInstance)
{
    ChoiceVoice* pVoice = Choice(hVoice);
    const _tdstBlockResourceMem* pMem = BlockOf(pVoice->m_ulResource, SND_C_ulResourceSwitch);
    if (pVoice->m_ulSilent || !pMem)
        return EndChoice(pVoice);
    const auto* pGameParams = static_cast<const SND_st_GameParameters*>(pGame);
    const u32 ulPart = Mem(pMem, SND_C_ulSwitchReevaluateOffset)
                           ? SND_fn_lChooseSwitchCase(pVoice->m_ulResource, pParams)
                           : pVoice->m_ulPart;
    if (ulPart == pVoice->m_ulPart)
        return UpdatePart(pVoice->m_lPartVoice, pParams, pGameParams, pInstance) ? 1 : EndChoice(pVoice);
    SND_fn_vStopResourceVoice(pVoice->m_lPartVoice);
    pVoice->m_lPartVoice = SND_C_lNoResVoice;
    pVoice->m_ulPart = ulPart;
    if (!HasBlock(ulPart))
        return EndChoice(pVoice);
    pVoice->m_lPartVoice =
        PlayPart(ulPart, -1, pParams, pVoice->m_ulOption1, pVoice->m_lOption2, pGameParams, pInstance);
    return pVoice->m_lPartVoice != SND_C_lNoResVoice ? 1 : EndChoice(pVoice);
}

// ---- randoms ----

u32 SND_fn_lChooseRandomPart(u32 ulResource)
{
    _tdstBlockResourceMem* pMem = BlockOf(ulResource, SND_C_ulResourceRandom);
    if (!pMem)
        return 0;
    const u32 ulCount = Mem(pMem, SND_C_ulRandomPartCountOffset);
    auto part = [&](u32 i) { return Item(pMem, SND_C_ulRandomListOffset, i, SND_C_ulRandomPartSize); };
    const auto set = [&](u32 ulOffset, u32 ulValue) { SND_fn_vSetResourceWord(pMem, ulOffset, ulValue); };
    const SndReal rDraw = SND_fn_rRandomReal(SND_C_rOne);

    if (Mem(pMem, SND_C_ulRandomShuffleOffset)) {
        if (Mem(pMem, SND_C_ulRandomRestartOffset)) {
            for (u32 i = 0; i < ulCount; ++i)
                if (u8* pPart = part(i))
                    SND_fn_vSetDataWord(pPart, 12, 0);
            set(SND_C_ulRandomRestartOffset, 0);
            set(SND_C_ulRandomPartsLeftOffset, ulCount);
        }
        const u32 ulLeft = Mem(pMem, SND_C_ulRandomPartsLeftOffset);
        u32 k = static_cast<u32>((u64(ulLeft) * static_cast<u32>(rDraw)) >> 16);
        if (rDraw == SND_C_rOne && k > 0)
            --k;
        const s32 lLast = static_cast<s32>(Mem(pMem, SND_C_ulRandomLastPartOffset));
        // A new cycle never opens with the part the last one closed on.
        if (ulLeft == ulCount && lLast != -2 && k == static_cast<u32>(lLast))
            k = k + 1 < ulCount ? k + 1 : 0;
        for (u32 i = 0; i < ulCount; ++i) {
            u8* pPart = part(i);
            if (!pPart || SND_fn_ulDataWord(pPart, 12) != 0)
                continue;
            if (k-- != 0)
                continue;
            SND_fn_vSetDataWord(pPart, 12, 1);
            set(SND_C_ulRandomPartsLeftOffset, ulLeft - 1);
            if (ulLeft == 1) {
                set(SND_C_ulRandomLastPartOffset, i);
                set(SND_C_ulRandomRestartOffset, 1);
            }
            return SND_fn_ulDataWord(pPart, 0);
        }
        return 0;
    }

    const auto repeatAllowed = [&](s32 l) {
        const u8* pPart = l >= 0 ? part(static_cast<u32>(l)) : nullptr;
        return !pPart || SND_fn_ulDataWord(pPart, 8) != 0;
    };
    const s32 lLast = static_cast<s32>(Mem(pMem, SND_C_ulRandomLastPartOffset));
    const s32 lChoice = static_cast<s32>(Mem(pMem, SND_C_ulRandomPreviousOffset));
    const s32 lExcluded = lLast >= 0 && !repeatAllowed(lLast) ? lLast : -2;
    s32 lPrevious = -2;
    if (lChoice >= 0 && !repeatAllowed(lChoice))
        lPrevious = lChoice;
    else if (lChoice == -1 && !Mem(pMem, SND_C_ulRandomSilenceAfterSilenceOffset))
        lPrevious = -1;
    const s64 llSilence = Mem(pMem, SND_C_ulRandomSilenceOffset);
    s32 lChosen = -1;
    if (!(rDraw < llSilence && lPrevious != -1)) {
        s64 llRest = rDraw - llSilence;
        for (u32 i = 0; i < ulCount && lChosen == -1; ++i) {
            const u8* pPart = part(i);
            if (!pPart)
                break;
            const u32 ulWeight = SND_fn_ulDataWord(pPart, 4);
            if (ulWeight >= llRest && static_cast<s32>(i) != lExcluded)
                lChosen = static_cast<s32>(i);
            else
                llRest -= ulWeight;
        }
        // Without parts there is nothing to fall back on: silence.
        if (lChosen == -1 && lPrevious != 0 && ulCount > 0)
            lChosen = 0;
    }
    set(SND_C_ulRandomPreviousOffset, static_cast<u32>(lChosen));
    if (lChosen < 0)
        return 0;
    set(SND_C_ulRandomLastPartOffset, static_cast<u32>(lChosen));
    const u8* pPart = part(static_cast<u32>(lChosen));
    return pPart ? SND_fn_ulDataWord(pPart, 0) : 0;
}

SND_tdhTypeVoice SND_fn_lPlayRandom(s32 lOwner, u32 ulResource, const _SoundParam* pParams, u32 ulOption1,
                                    s32 lOption2, const SND_st_GameParameters* pGame,
                                    const SND_st_EffectChainDescription* pInstance)
{
    return PlayChoice(SND_fn_lChooseRandomPart(ulResource), lOwner, ulResource, pParams, ulOption1, lOption2,
                      pGame, pInstance);
}

s32 SND_st_ChoiceOps::UpdateRandom(SND_tdhTypeVoice hVoice, _SoundParam* pParams, const void* pGame,
                                   const SND_st_EffectChainDescription* pInstance)
{
    ChoiceVoice* pVoice = Choice(hVoice);
    if (pVoice->m_ulSilent ||
        !UpdatePart(pVoice->m_lPartVoice, pParams, static_cast<const SND_st_GameParameters*>(pGame), pInstance))
        return EndChoice(pVoice);
    return 1;
}

// ---- what switches and randoms share ----

void SND_st_ChoiceOps::Pause(SND_tdhTypeVoice hVoice)
{
    if (!Choice(hVoice)->m_ulSilent)
        SND_fn_vPauseResourceVoice(Choice(hVoice)->m_lPartVoice);
}

void SND_st_ChoiceOps::Resume(SND_tdhTypeVoice hVoice)
{
    if (!Choice(hVoice)->m_ulSilent)
        SND_fn_vResumeResourceVoice(Choice(hVoice)->m_lPartVoice);
}

void SND_st_ChoiceOps::Stop(SND_tdhTypeVoice hVoice)
{
    if (!Choice(hVoice)->m_ulSilent)
        SND_fn_vStopResourceVoice(Choice(hVoice)->m_lPartVoice);
    EndChoice(Choice(hVoice));
}

f32 SND_st_ChoiceOps::Time(SND_tdhTypeVoice hVoice)
{
    return Choice(hVoice)->m_ulSilent ? -1.0f : SND_fn_fGetResourceVoiceTime(Choice(hVoice)->m_lPartVoice);
}

s32 SND_st_ChoiceOps::EndStep(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers)
{
    ChoiceVoice* pVoice = Choice(hVoice);
    if (!pVoice->m_ulSilent && SND_fn_lResourceVoiceEndStep(pVoice->m_lPartVoice, pMarkers))
        return 1;
    return EndChoice(pVoice);
}

s32 SND_st_ChoiceOps::MarkerSync(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers)
{
    return Choice(hVoice)->m_ulSilent ? 1 : SND_fn_lResourceTypeOp6(Choice(hVoice)->m_lPartVoice, pMarkers);
}

// ---- multilayers ----

u32 fn_bModifyMultiLayerParams(const _tdstBlockResourceMem* pMem, const u8* pLayer, _SoundParam* pParams,
                               const SND_st_GameParameters* pGame)
{
    u32 ulSize = 0;
    const u8* pData = SND_fn_pGetResourceData(pMem, &ulSize);
    const u32 ulCurves = SND_fn_ulDataWord(pLayer, 24);
    for (u32 c = 0; c < ulCurves; ++c) {
        // Lists and points were checked to lie in the data at load.
        const u8* pCurve = pData + SND_fn_ulDataWord(pLayer, 20) + u64(c) * SND_C_ulCurveSize;
        if (!pGame)
            return 0;
        const u32 ulParameter = SND_fn_ulDataWord(pCurve, 4);
        if (ulParameter >= 32) {
            SayMultiLayer(29, 0, pMem->m_ulEditorId, kLayerParameterTooBig,
                          "fn_bModifyMultiLayerParams: Probleme with multilayer, Parameter id is to big");
            return 0;
        }
        const u32 ulPoints = SND_fn_ulDataWord(pCurve, 20);
        if (ulPoints < 2) {
            SayMultiLayer(30, 0, pMem->m_ulEditorId, kLayerTooFewPoints,
                          "fn_bModifyMultiLayerParams: Number of coordinate should be 2 or greater");
            return 0;
        }
        const f32 y = CurveValue(pData + SND_fn_ulDataWord(pCurve, 16), ulPoints, pGame->m_afValues[ulParameter],
                                 pMem->m_ulEditorId);
        // A curve from data at a game value: NaN is no change, the ends hold.
        SndReal rY = 0;
        SND_fn_vFloatToReal(y, &rY);
        switch (SND_fn_ulDataWord(pCurve, 0)) {
        case 0: {
            const s64 llVolume = s64(pParams->m_rVolume) + rY;
            pParams->m_rVolume = llVolume < SND_C_rSilenceDb ? SND_C_rSilenceDb : static_cast<SndReal>(llVolume);
            break;
        }
        case 1:
            pParams->m_rPitch = SND_fn_rMulRealRealSnd(pParams->m_rPitch, rY);
            break;
        case 2:
            pParams->m_ucPan = static_cast<u8>(static_cast<s32>(y));
            pParams->m_ulFlags |= 1;
            break;
        default:
            return 0;
        }
    }
    return 1;
}

SND_tdhTypeVoice SND_fn_lPlayMultiLayer(u32 ulResource, const _SoundParam* pParams, u32 ulOption1, s32 lOption2,
                                        const SND_st_GameParameters* pGame,
                                        const SND_st_EffectChainDescription* pInstance)
{
    const _tdstBlockResourceMem* pMem = BlockOf(ulResource, SND_C_ulResourceMultiLayer);
    const u32 ulCount = pMem ? LayerCount(pMem) : 0;
    if (!pMem || ulCount > kMaxLayers)
        return SND_C_hNoTypeVoice;
    if (ulCount == 0) {
        SayMultiLayer(30, SND_C_ulErrorLevelError, pMem->m_ulEditorId, kLayerNone,
                      "\nMULTILAYER : Trying to play a MultiLayer with no layer.\n)");
        return SND_C_hNoTypeVoice;
    }
    MultiLayerVoice* pVoice = New<MultiLayerVoice>();
    s32* plVoices = static_cast<s32*>(SND_fn_pAlloc(ulCount * sizeof(s32)));
    if (!pVoice || !plVoices) {
        SND_fn_vFree(plVoices);
        if (pVoice)
            Delete(pVoice);
        SND_fn_vDisplayErrorEx(10, "\nMULTILAYER: Cannot allocate memory for multilayer.\n",
                               SND_C_ulErrorLevelError);
        return SND_C_hNoTypeVoice;
    }
    *pVoice = MultiLayerVoice{plVoices, ulResource, ulOption1};
    for (u32 i = 0; i < ulCount; ++i)
        plVoices[i] = SND_C_lNoResVoice;
    for (u32 i = 0; i < ulCount; ++i) {
        const u8* pLayer = Layer(pMem, i);
        if (!pLayer || !HasBlock(SND_fn_ulDataWord(pLayer, 0)))
            continue;
        _SoundParam stCopy = *pParams;
        if (!LayerParams(pMem, pLayer, &stCopy, pGame) ||
            (plVoices[i] = SND_fn_lPlayResource(SND_fn_ulDataWord(pLayer, 0), -1, &stCopy, ulOption1, lOption2, pGame,
                                                pInstance)) == SND_C_lNoResVoice) {
            StopLayers(pVoice, ulCount);
            FreeMultiLayer(pVoice);
            return SND_C_hNoTypeVoice;
        }
    }
    return Handle(pVoice);
}

void SND_st_MultiLayerOps::Pause(SND_tdhTypeVoice hVoice)
{
    const MultiLayerVoice* pVoice = MultiLayer(hVoice);
    const _tdstBlockResourceMem* pMem = BlockOf(pVoice->m_ulResource, SND_C_ulResourceMultiLayer);
    for (u32 i = 0; pMem && i < LayerCount(pMem); ++i)
        if (pVoice->m_plLayerVoices[i] != SND_C_lNoResVoice)
            SND_fn_vPauseResourceVoice(pVoice->m_plLayerVoices[i]);
}

void SND_st_MultiLayerOps::Resume(SND_tdhTypeVoice hVoice)
{
    const MultiLayerVoice* pVoice = MultiLayer(hVoice);
    const _tdstBlockResourceMem* pMem = BlockOf(pVoice->m_ulResource, SND_C_ulResourceMultiLayer);
    for (u32 i = 0; pMem && i < LayerCount(pMem); ++i)
        if (pVoice->m_plLayerVoices[i] != SND_C_lNoResVoice)
            SND_fn_vResumeResourceVoice(pVoice->m_plLayerVoices[i]);
}

s32 SND_st_MultiLayerOps::Update(SND_tdhTypeVoice hVoice, _SoundParam* pParams, const void* pGame,
                                 const SND_st_EffectChainDescription* pInstance)
{
    MultiLayerVoice* pVoice = MultiLayer(hVoice);
    const _tdstBlockResourceMem* pMem = BlockOf(pVoice->m_ulResource, SND_C_ulResourceMultiLayer);
    const auto* pGameParams = static_cast<const SND_st_GameParameters*>(pGame);
    bool bAlive = false;
    for (u32 i = 0; pMem && i < LayerCount(pMem); ++i) {
        s32& rLayerVoice = pVoice->m_plLayerVoices[i];
        const u8* pLayer = Layer(pMem, i);
        if (rLayerVoice == SND_C_lNoResVoice || !pLayer)
            continue;
        // A curve that refuses leaves the layer as the event plays.
        _SoundParam stCopy = *pParams;
        if (!LayerParams(pMem, pLayer, &stCopy, pGameParams))
            stCopy = *pParams;
        if (SND_fn_lUpdateResourceVoice(rLayerVoice, &stCopy, pGameParams, pInstance))
            bAlive = true;
        else
            rLayerVoice = SND_C_lNoResVoice;
    }
    if (bAlive)
        return 1;
    FreeMultiLayer(pVoice);
    return 0;
}

void SND_st_MultiLayerOps::Stop(SND_tdhTypeVoice hVoice)
{
    MultiLayerVoice* pVoice = MultiLayer(hVoice);
    const _tdstBlockResourceMem* pMem = BlockOf(pVoice->m_ulResource, SND_C_ulResourceMultiLayer);
    if (pMem)
        StopLayers(pVoice, LayerCount(pMem));
    FreeMultiLayer(pVoice);
}

f32 SND_st_MultiLayerOps::Time(SND_tdhTypeVoice hVoice)
{
    const MultiLayerVoice* pVoice = MultiLayer(hVoice);
    const _tdstBlockResourceMem* pMem = BlockOf(pVoice->m_ulResource, SND_C_ulResourceMultiLayer);
    if (!pMem || LayerCount(pMem) != 1 || pVoice->m_plLayerVoices[0] == SND_C_lNoResVoice)
        return -1.0f;
    return SND_fn_fGetResourceVoiceTime(pVoice->m_plLayerVoices[0]);
}

s32 SND_st_MultiLayerOps::EndStep(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers)
{
    MultiLayerVoice* pVoice = MultiLayer(hVoice);
    const _tdstBlockResourceMem* pMem = BlockOf(pVoice->m_ulResource, SND_C_ulResourceMultiLayer);
    for (u32 i = 0; pMem && i < LayerCount(pMem); ++i) {
        s32& rLayerVoice = pVoice->m_plLayerVoices[i];
        if (rLayerVoice == SND_C_lNoResVoice)
            continue;
        if (SND_fn_lResourceVoiceEndStep(rLayerVoice, pMarkers))
            return 1;
        rLayerVoice = SND_C_lNoResVoice;
    }
    FreeMultiLayer(pVoice);
    return 0;
}

s32 SND_st_MultiLayerOps::MarkerSync(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers)
{
    const MultiLayerVoice* pVoice = MultiLayer(hVoice);
    const _tdstBlockResourceMem* pMem = BlockOf(pVoice->m_ulResource, SND_C_ulResourceMultiLayer);
    for (u32 i = 0; pMem && i < LayerCount(pMem); ++i)
        if (pVoice->m_plLayerVoices[i] != SND_C_lNoResVoice &&
            !SND_fn_lResourceTypeOp6(pVoice->m_plLayerVoices[i], pMarkers))
            return 0;
    return 1;
}
