#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resources.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_composite_resources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_ops.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_resources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr u32 kResourceMemSize = sizeof(_tdstBlockResourceMem);
constexpr u32 kNone = 0xFFFFFFFFu;

u32 Disk(const _tdstBlockResourceDisk* pDisk, u32 ulOffset)
{
    return SND_fn_ulDiskWord(pDisk, ulOffset);
}

void Mem(_tdstBlockResourceMem* pMem, u32 ulOffset, u32 ulValue)
{
    SND_fn_vSetResourceWord(pMem, ulOffset, ulValue);
}

u32 Mem(const _tdstBlockResourceMem* pMem, u32 ulOffset)
{
    return SND_fn_ulResourceWord(pMem, ulOffset);
}

// ---- the type lists ----

// Where a composite's list sits: {list word, count word, item size}.
struct ListWords {
    u32 m_ulList;
    u32 m_ulCount;
    u32 m_ulItemSize;
};

bool GetListWords(u32 ulType, ListWords* pWords)
{
    switch (ulType) {
    case SND_C_ulResourceSequence:
        *pWords = {SND_C_ulSeqListOffset, SND_C_ulSeqListCountOffset, SND_C_ulSeqPartSize};
        return true;
    case SND_C_ulResourceSwitch:
        *pWords = {SND_C_ulSwitchListOffset, SND_C_ulSwitchCaseCountOffset, SND_C_ulSwitchCaseSize};
        return true;
    case SND_C_ulResourceRandom:
        *pWords = {SND_C_ulRandomListOffset, SND_C_ulRandomListCountOffset, SND_C_ulRandomPartSize};
        return true;
    case SND_C_ulResourceMultiLayer:
        *pWords = {SND_C_ulLayerListOffset, SND_C_ulLayerCountOffset, SND_C_ulLayerSize};
        return true;
    default:
        return false;
    }
}


// A composite's list inside its data area; each item's reference is its
// first word.
struct CompositeList {
    const u8* m_pData;
    u32 m_ulOffset;
    u32 m_ulCount;
    u32 m_ulItemSize;
    u32 Reference(u32 ulIndex) const { return SND_fn_ulDataWord(m_pData, m_ulOffset + u64(ulIndex) * m_ulItemSize); }
};

// False for a block of another type or a list reaching past the data.
bool GetCompositeList(const _tdstBlockResourceMem* pMem, CompositeList* pList)
{
    ListWords stWords{};
    if (!GetListWords(pMem->m_ulType, &stWords))
        return false;
    u32 ulSize = 0;
    const u8* pData = SND_fn_pGetResourceData(pMem, &ulSize);
    *pList = {pData, Mem(pMem, stWords.m_ulList), Mem(pMem, stWords.m_ulCount), stWords.m_ulItemSize};
    return pData && SND_fn_bDataHolds(ulSize, pList->m_ulOffset, pList->m_ulCount, pList->m_ulItemSize);
}

// The reference of each item of a loaded composite or theme, in list order
// (a theme's end part after its parts when asked for); the callback answers
// false to stop.
template <class F>
void ForEachPart(const _tdstBlockResourceMem* pMem, F fn, bool bWithEndPart = false)
{
    if (pMem->m_ulType == SND_C_ulResourceTheme) {
        u32 ulCount = 0;
        const SND_st_ThemePartRecord* pParts = SND_fn_pstGetThemeParts(pMem, &ulCount);
        for (u32 i = 0; i < ulCount; ++i)
            if (!fn(pParts[i].m_ulPart))
                return;
        const u32 ulEndPart = Mem(pMem, SND_C_ulThemeEndPartOffset);
        if (bWithEndPart && ulEndPart)
            fn(ulEndPart);
        return;
    }
    CompositeList stList{};
    if (!GetCompositeList(pMem, &stList))
        return;
    for (u32 i = 0; i < stList.m_ulCount; ++i)
        if (!fn(stList.Reference(i)))
            return;
}

// ---- loading ----

void CopyCommon(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem)
{
    pMem->m_ulEditorId = pDisk->m_ulEditorId;
    pMem->m_ulType = pDisk->m_ulType;
    pMem->m_rVolumeOffset = pDisk->m_rVolumeOffset;
    pMem->m_ulWord16 = pDisk->m_ulWord24;
}

// Binds the first word of each item of the list to its resource entry.
bool BindList(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, u8* pData, u32 ulDataSize,
              u32 ulCount, u32 ulItemSize)
{
    const u32 ulOffset = pDisk->m_ulListOffset;
    if (!pData || !SND_fn_bDataHolds(ulDataSize, ulOffset, ulCount, ulItemSize)) {
        SND_fn_vReportInvalidResource(pDisk->m_ulEditorId);
        return false;
    }
    ListWords stWords{};
    GetListWords(pDisk->m_ulType, &stWords);
    Mem(pMem, stWords.m_ulList, ulOffset);
    Mem(pMem, stWords.m_ulCount, ulCount);
    for (u32 i = 0; i < ulCount; ++i) {
        const u64 ullItem = ulOffset + u64(i) * ulItemSize;
        SND_fn_vSetDataWord(pData, ullItem, SND_fn_ulBindResource(SND_fn_ulDataWord(pData, ullItem)));
    }
    return true;
}

bool LoadSequence(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, u8* pData, u32 ulDataSize)
{
    const u32 ulCount = Disk(pDisk, 44);
    if (!BindList(pDisk, pMem, pData, ulDataSize, ulCount, SND_C_ulSeqPartSize))
        return false;
    Mem(pMem, SND_C_ulSeqLoopFlagOffset, Disk(pDisk, 28));
    Mem(pMem, SND_C_ulSeqLoopStartOffset, Disk(pDisk, 32));
    Mem(pMem, SND_C_ulSeqLoopEndOffset, Disk(pDisk, 36));
    Mem(pMem, SND_C_ulSeqLoopCountOffset, Disk(pDisk, 40));
    Mem(pMem, SND_C_ulSeqPartCountOffset, ulCount);
    Mem(pMem, SND_C_ulSeqDurationOffset, Disk(pDisk, 48));
    Mem(pMem, 44, Disk(pDisk, 52));
    return true;
}

bool LoadSwitch(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, u8* pData, u32 ulDataSize)
{
    const u32 ulCount = Disk(pDisk, 28);
    if (!BindList(pDisk, pMem, pData, ulDataSize, ulCount, SND_C_ulSwitchCaseSize))
        return false;
    Mem(pMem, 28, ulCount);
    Mem(pMem, SND_C_ulSwitchIndexOffset, Disk(pDisk, 32));
    Mem(pMem, SND_C_ulSwitchDefaultOffset, Disk(pDisk, 36));
    Mem(pMem, SND_C_ulSwitchReevaluateOffset, Disk(pDisk, 40));
    return true;
}

bool LoadRandom(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, u8* pData, u32 ulDataSize)
{
    const u32 ulCount = Disk(pDisk, 28);
    if (!BindList(pDisk, pMem, pData, ulDataSize, ulCount, SND_C_ulRandomPartSize))
        return false;
    Mem(pMem, SND_C_ulRandomPartCountOffset, ulCount);
    Mem(pMem, SND_C_ulRandomSilenceOffset, Disk(pDisk, 32));
    Mem(pMem, SND_C_ulRandomSilenceAfterSilenceOffset, Disk(pDisk, 36));
    Mem(pMem, SND_C_ulRandomShuffleOffset, Disk(pDisk, 40));
    Mem(pMem, SND_C_ulRandomRestartOffset, 1);
    Mem(pMem, SND_C_ulRandomPreviousOffset, u32(-2));
    Mem(pMem, SND_C_ulRandomLastPartOffset, u32(-2));
    Mem(pMem, SND_C_ulRandomPartsLeftOffset, ulCount);
    for (u32 i = 0; i < ulCount; ++i)
        SND_fn_vSetDataWord(pData, pDisk->m_ulListOffset + u64(i) * SND_C_ulRandomPartSize + 12, 0);
    return true;
}

// Each layer's curve list and each curve's points must lie inside the data;
// the layer and curve records get their list's place and count.
// Whether the spans [first, second) overlap, spans equal to one another
// aside (two layers may share one curve list).
bool SpansOverlap(std::vector<std::pair<u64, u64>>* pSpans)
{
    std::sort(pSpans->begin(), pSpans->end());
    for (size_t i = 1; i < pSpans->size(); ++i)
        if ((*pSpans)[i].first < (*pSpans)[i - 1].second && (*pSpans)[i] != (*pSpans)[i - 1])
            return true;
    return false;
}

bool LoadMultiLayer(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, u8* pData, u32 ulDataSize)
{
    const u32 ulCount = Disk(pDisk, 28);
    const u32 ulList = pDisk->m_ulListOffset;
    if (!pData || !SND_fn_bDataHolds(ulDataSize, ulList, ulCount, SND_C_ulLayerSize)) {
        SND_fn_vReportInvalidResource(pDisk->m_ulEditorId);
        return false;
    }
    // The load writes into the layers and their curves what it read from
    // them: a curve list lying over the layers or over another list would
    // change words after they were checked.
    std::vector<std::pair<u64, u64>> spans;
    spans.push_back({ulList, ulList + u64(ulCount) * SND_C_ulLayerSize});
    for (u32 i = 0; i < ulCount; ++i) {
        const u64 ullLayer = ulList + u64(i) * SND_C_ulLayerSize;
        const u32 ulCurves = SND_fn_ulDataWord(pData, ullLayer + 4);
        const u32 ulCurveList = SND_fn_ulDataWord(pData, ullLayer + 8);
        if (ulCurves)
            spans.push_back({ulCurveList, ulCurveList + u64(ulCurves) * SND_C_ulCurveSize});
        bool bOk = SND_fn_bDataHolds(ulDataSize, ulCurveList, ulCurves, SND_C_ulCurveSize);
        for (u32 c = 0; bOk && c < ulCurves; ++c) {
            const u64 ullCurve = ulCurveList + u64(c) * SND_C_ulCurveSize;
            bOk = SND_fn_bDataHolds(ulDataSize, SND_fn_ulDataWord(pData, ullCurve + 12),
                                    SND_fn_ulDataWord(pData, ullCurve + 8), SND_C_ulCurvePointSize);
        }
        if (!bOk) {
            SND_fn_vReportInvalidResource(pDisk->m_ulEditorId);
            return false;
        }
    }
    if (SpansOverlap(&spans)) {
        SND_fn_vReportInvalidResource(pDisk->m_ulEditorId);
        return false;
    }
    if (!BindList(pDisk, pMem, pData, ulDataSize, ulCount, SND_C_ulLayerSize))
        return false;
    Mem(pMem, 28, ulCount);
    for (u32 i = 0; i < ulCount; ++i) {
        const u64 ullLayer = ulList + u64(i) * SND_C_ulLayerSize;
        const u32 ulCurveList = SND_fn_ulDataWord(pData, ullLayer + 8);
        const u32 ulCurves = SND_fn_ulDataWord(pData, ullLayer + 4);
        SND_fn_vSetDataWord(pData, ullLayer + 20, ulCurveList);
        SND_fn_vSetDataWord(pData, ullLayer + 24, ulCurves);
        for (u32 c = 0; c < ulCurves; ++c) {
            const u64 ullCurve = ulCurveList + u64(c) * SND_C_ulCurveSize;
            SND_fn_vSetDataWord(pData, ullCurve + 16, SND_fn_ulDataWord(pData, ullCurve + 12));
            SND_fn_vSetDataWord(pData, ullCurve + 20, SND_fn_ulDataWord(pData, ullCurve + 8));
        }
    }
    return true;
}

// The loader of a type that is not a sample; its answer is the loaded word.
u32 LoadType(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, u8* pData, u32 ulDataSize)
{
    CopyCommon(pDisk, pMem);
    switch (pDisk->m_ulType) {
    case SND_C_ulResourceSequence:
        return LoadSequence(pDisk, pMem, pData, ulDataSize);
    case SND_C_ulResourceSwitch:
        return LoadSwitch(pDisk, pMem, pData, ulDataSize);
    case SND_C_ulResourceRandom:
        return LoadRandom(pDisk, pMem, pData, ulDataSize);
    case SND_C_ulResourceMultitrack:
        return SND_fn_bToolLoadMultitrack(pDisk, pMem, pData, ulDataSize);
    case SND_C_ulResourceMultiLayer:
        return LoadMultiLayer(pDisk, pMem, pData, ulDataSize);
    case SND_C_ulResourceSilence:
        return SND_fn_bToolLoadSilence(pDisk, pMem);
    case SND_C_ulResourceType9:
        return SND_fn_bToolLoadSynth(pDisk, pMem, pData, ulDataSize);
    case SND_C_ulResourceTheme:
        return SND_fn_bLoadThemeResource(pDisk, pMem, pData, ulDataSize);
    default:
        return 0;
    }
}

struct LoadStep {
    _tdstBlockResourceMem* m_pMem;
    s32 m_lHandle;  // the voice layer's load, -1 none
    u32 m_ulDone;
};

// ---- the voice layer's row under the table's voice type ----

SToolVoice* ToolVoice(SND_tdhTypeVoice hVoice)
{
    return reinterpret_cast<SToolVoice*>(hVoice);
}

template <u32 Type>
struct ToolRow {
    static const SND_st_ResourceOperations* Row() { return SND_fn_pstGetResourceOperations(Type); }
    static void Pause(SND_tdhTypeVoice h) { Row()->m_pfnPause(ToolVoice(h)); }
    static void Resume(SND_tdhTypeVoice h) { Row()->m_pfnResume(ToolVoice(h)); }
    static s32 Update(SND_tdhTypeVoice h, _SoundParam* pParams, const void* pExtra,
                      const SND_st_EffectChainDescription* pInstance)
    {
        return Row()->m_pfnApplyParams(ToolVoice(h), pParams, pExtra, pInstance);
    }
    static void Stop(SND_tdhTypeVoice h) { Row()->m_pfnStop(ToolVoice(h)); }
    static f32 Time(SND_tdhTypeVoice h) { return Row()->m_pfnGetTime(ToolVoice(h)); }
    static s32 EndStep(SND_tdhTypeVoice h, const SND_st_MarkerKey* p) { return Row()->m_pfnUpdate(ToolVoice(h), p); }
    static s32 Markers(SND_tdhTypeVoice h, const SND_st_MarkerKey* p)
    {
        return Row()->m_pfnUpdateMarkers(ToolVoice(h), p);
    }
    static constexpr SND_st_ResourceTypeOps Ops() { return {Pause, Resume, Update, Stop, Time, EndStep, Markers}; }
};

// ---- queries ----

const _tdstBlockResourceMem* LoadedBlock(u32 ulEntry)
{
    const _tdstBlockResourceMem* pMem = SND_fn_pstGetResourceBlock(ulEntry);
    return pMem && pMem->m_ulLoaded ? pMem : nullptr;
}

s32 LoopMode(u32 ulEntry, u32 ulDepth, SND_st_WalkBudget* pBudget)
{
    const _tdstBlockResourceMem* pMem = LoadedBlock(ulEntry);
    if (!pMem || !pBudget->Take() || ulDepth >= SND_C_ulMaxNesting)
        return 0;
    switch (pMem->m_ulType) {
    case SND_C_ulResourceSample:
    case SND_C_ulResourceMultitrack:
        return SND_fn_bResourceLoops(pMem) ? 2 : 1;
    case SND_C_ulResourceSilence:
    case SND_C_ulResourceType9:
        return 1;
    case SND_C_ulResourceSequence:
        return Mem(pMem, SND_C_ulSeqLoopFlagOffset) ? 2 : 1;
    case SND_C_ulResourceTheme:
        return Mem(pMem, SND_C_ulThemeEndFlagOffset) == 0 ? 2 : 1;
    case SND_C_ulResourceSwitch:
    case SND_C_ulResourceRandom:
    case SND_C_ulResourceMultiLayer: {
        s32 lResult = 1;
        ForEachPart(pMem, [&](u32 ulPart) {
            const s32 lMode = LoopMode(ulPart, ulDepth + 1, pBudget);
            if (lMode == 2) {
                lResult = 2;
                return false;
            }
            if (lMode != 1)
                lResult = 0;
            return !pBudget->Spent();
        });
        return lResult;
    }
    default:
        return 0;
    }
}

void StorageFlags(u32 ulEntry, u32* pulFlags, u32 ulDepth, SND_st_WalkBudget* pBudget)
{
    const _tdstBlockResourceMem* pMem = SND_fn_pstGetResourceBlock(ulEntry);
    if (!pMem || !pBudget->Take() || ulDepth >= SND_C_ulMaxNesting) {
        *pulFlags |= 0x80000000u;
        return;
    }
    if (!pMem->m_ulLoaded)
        *pulFlags |= 0x80000000u;
    switch (pMem->m_ulType) {
    case SND_C_ulResourceSample:
    case SND_C_ulResourceMultitrack:
        SND_fn_vToolGetStreamFlags(pMem, pulFlags);
        break;
    case SND_C_ulResourceSilence:
    case SND_C_ulResourceType9:
        break;
    case SND_C_ulResourceSequence:
    case SND_C_ulResourceSwitch:
    case SND_C_ulResourceRandom:
    case SND_C_ulResourceTheme:
    case SND_C_ulResourceMultiLayer:
        ForEachPart(pMem, [&](u32 ulPart) {
            StorageFlags(ulPart, pulFlags, ulDepth + 1, pBudget);
            return !pBudget->Spent();
        });
        break;
    default:
        *pulFlags |= 0x80000000u;
        break;
    }
}

s32 MTTChannel(u32 ulEntry, u32* pulConflict, u32 ulDepth, SND_st_WalkBudget* pBudget)
{
    const _tdstBlockResourceMem* pMem = LoadedBlock(ulEntry);
    if (!pMem || !pBudget->Take() || ulDepth >= SND_C_ulMaxNesting)
        return -2;
    if (pMem->m_ulType == SND_C_ulResourceMultitrack)
        return static_cast<s32>(Mem(pMem, SND_C_ulMultitrackChannelIdOffset));
    s32 lResult = -2;
    bool bConflict = false;
    ForEachPart(pMem, [&](u32 ulPart) {
        if (*pulConflict) {
            bConflict = true;
            return false;
        }
        const s32 lChannel = MTTChannel(ulPart, pulConflict, ulDepth + 1, pBudget);
        if (*pulConflict) {
            bConflict = true;
            return false;
        }
        if (lChannel == -2)
            return !pBudget->Spent();
        if (lResult == -2) {
            lResult = lChannel;
        } else if (lChannel != lResult) {
            *pulConflict = 1;
            bConflict = true;
            return false;
        }
        return !pBudget->Spent();
    }, true);
    return bConflict || pBudget->Spent() ? -2 : lResult;
}

// A layout in a growable list of its own; false when the resource has none.
struct Layout {
    static constexpr u32 kMax = 64;
    u32 m_aulEntries[kMax];
    u32 m_ulCount = 0;
};

bool TrackLayout(u32 ulEntry, Layout* pLayout, u32 ulDepth, SND_st_WalkBudget* pBudget)
{
    pLayout->m_ulCount = 0;
    const _tdstBlockResourceMem* pMem = LoadedBlock(ulEntry);
    if (!pMem || !pBudget->Take() || ulDepth >= SND_C_ulMaxNesting)
        return false;
    if (pMem->m_ulType == SND_C_ulResourceMultitrack) {
        for (u32 i = 0; const SND_st_TrackRecord* pTrack = SND_fn_pstGetTrackRecord(pMem, i); ++i)
            if (pLayout->m_ulCount < Layout::kMax)
                pLayout->m_aulEntries[pLayout->m_ulCount++] = pTrack->m_ulTrackKind == 2 ? 1 : 0;
        return true;
    }
    ListWords stWords{};
    if (pMem->m_ulType != SND_C_ulResourceTheme && !GetListWords(pMem->m_ulType, &stWords))
        return false;
    bool bResult = true;
    bool bFirst = true;
    ForEachPart(pMem, [&](u32 ulPart) {
        Layout stPart;
        if (!TrackLayout(ulPart, &stPart, ulDepth + 1, pBudget)) {
            bResult = false;
            return false;
        }
        if (bFirst) {
            *pLayout = stPart;
            bFirst = false;
        } else if (stPart.m_ulCount != pLayout->m_ulCount ||
                   std::memcmp(stPart.m_aulEntries, pLayout->m_aulEntries, stPart.m_ulCount * sizeof(u32)) != 0) {
            bResult = false;
            return false;
        }
        return true;
    }, true);
    return bResult;
}

}  // namespace

// ---- walks ----

namespace {
thread_local u32 t_ulWalkNodes = 0;
}  // namespace

bool SND_st_WalkBudget::Take()
{
    if (m_ulLeft == 0)
        return false;
    --m_ulLeft;
    ++t_ulWalkNodes;
    return true;
}

u32 SND_fn_ulGetWalkNodeCount()
{
    return t_ulWalkNodes;
}

// ---- the operation table ----

const SND_st_ResourceTypeOps g_aResourceTypeOps[10] = {
    {},
    ToolRow<SND_C_ulResourceSample>::Ops(),
    {&SND_st_SequenceOps::Pause, &SND_st_SequenceOps::Resume, &SND_st_SequenceOps::Update, &SND_st_SequenceOps::Stop,
     &SND_st_SequenceOps::Time, &SND_st_SequenceOps::EndStep, &SND_st_SequenceOps::MarkerSync},
    {&SND_st_ChoiceOps::Pause, &SND_st_ChoiceOps::Resume, &SND_st_ChoiceOps::UpdateSwitch, &SND_st_ChoiceOps::Stop,
     &SND_st_ChoiceOps::Time, &SND_st_ChoiceOps::EndStep, &SND_st_ChoiceOps::MarkerSync},
    {&SND_st_ChoiceOps::Pause, &SND_st_ChoiceOps::Resume, &SND_st_ChoiceOps::UpdateRandom, &SND_st_ChoiceOps::Stop,
     &SND_st_ChoiceOps::Time, &SND_st_ChoiceOps::EndStep, &SND_st_ChoiceOps::MarkerSync},
    {&SND_st_ThemeVoiceOps::Pause, &SND_st_ThemeVoiceOps::Resume, &SND_st_ThemeVoiceOps::Update,
     &SND_st_ThemeVoiceOps::Stop, &SND_st_ThemeVoiceOps::Time, &SND_st_ThemeVoiceOps::EndStep,
     &SND_st_ThemeVoiceOps::MarkerSync},
    ToolRow<SND_C_ulResourceMultitrack>::Ops(),
    {&SND_st_MultiLayerOps::Pause, &SND_st_MultiLayerOps::Resume, &SND_st_MultiLayerOps::Update,
     &SND_st_MultiLayerOps::Stop, &SND_st_MultiLayerOps::Time, &SND_st_MultiLayerOps::EndStep,
     &SND_st_MultiLayerOps::MarkerSync},
    ToolRow<SND_C_ulResourceSilence>::Ops(),
    ToolRow<SND_C_ulResourceType9>::Ops(),
};

const SND_st_ResourceTypeOps* SND_fn_pstGetResourceTypeOps(u32 ulType)
{
    if (!SND_fn_bIsValidResourceType(ulType) || !g_aResourceTypeOps[ulType].m_pfnStop)
        return nullptr;
    return &g_aResourceTypeOps[ulType];
}

// ---- blocks ----

_tdstBlockResourceMem* SND_fn_pstGetResourceBlock(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    return pManager && ulEntry ? static_cast<_tdstBlockResourceMem*>(pManager->GetObject(ulEntry)) : nullptr;
}

u8* SND_fn_pGetResourceData(const _tdstBlockResourceMem* pMem, u32* pulSize)
{
    const u32 ulObject = SND_fn_ulGetAtomicObjectSize(pMem);
    *pulSize = ulObject > kResourceMemSize ? ulObject - kResourceMemSize : 0;
    return pMem ? reinterpret_cast<u8*>(const_cast<_tdstBlockResourceMem*>(pMem)) + kResourceMemSize : nullptr;
}

// ---- loading ----

std::intptr_t SND_fn_lStartResourceLoad(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem,
                                        const char*, void* pData, u32 ulDataSize)
{
    if (!pDisk || !pMem)
        return -1;
    auto* pStep = static_cast<LoadStep*>(SND_fn_pAlloc(sizeof(LoadStep)));
    if (!pStep) {
        SND_fn_vDisplayErrorEx(10, "Problem while Allocating memory.", SND_C_ulErrorLevelError);
        return -1;
    }
    *pStep = LoadStep{pMem, -1, 0};
    u8* pBytes = static_cast<u8*>(pData);
    if (pDisk->m_ulType == SND_C_ulResourceSample) {
        pMem->m_ulType = SND_C_ulResourceSample;
        pStep->m_lHandle = SND_fn_lToolLoadSample(pDisk, pMem, pBytes, ulDataSize, 0);
        if (pStep->m_lHandle == -1) {
            SND_fn_vFree(pStep);
            return -1;
        }
        return reinterpret_cast<std::intptr_t>(pStep);
    }
    if (!SND_fn_bIsValidResourceType(pDisk->m_ulType)) {
        char acText[96];
        std::snprintf(acText, sizeof acText, "Unknown resource type %u of resource 0x%08x.", pDisk->m_ulType,
                      pDisk->m_ulEditorId);
        SND_fn_vDisplayError(24, acText);
        pMem->m_ulLoaded = 0;
        SND_fn_vFree(pStep);
        return -1;
    }
    pMem->m_ulType = pDisk->m_ulType;
    try {
        pMem->m_ulLoaded = LoadType(pDisk, pMem, pBytes, ulDataSize);
    } catch (const std::bad_alloc&) {
        // Before a multilayer's data is written: it stays as read.
        SND_fn_vReportOutOfMemory("resource load");
        pMem->m_ulLoaded = 0;
    }
    if (!pMem->m_ulLoaded) {
        SND_fn_vFree(pStep);
        return -1;
    }
    pStep->m_ulDone = 1;
    return reinterpret_cast<std::intptr_t>(pStep);
}

s32 SND_fn_lStepResourceLoad(std::intptr_t hStep)
{
    if (hStep == 0 || hStep == -1)
        return 0;
    auto* pStep = reinterpret_cast<LoadStep*>(hStep);
    if (pStep->m_ulDone) {
        SND_fn_vFree(pStep);
        return 3;
    }
    const s32 lStatus = SND_fn_lToolGetLoadStatus(pStep->m_lHandle);
    if (lStatus == 2)
        return 2;
    pStep->m_pMem->m_ulLoaded = lStatus == 3 ? 1 : 0;
    SND_fn_vFree(pStep);
    return lStatus == 3 ? 3 : 1;
}

bool SND_fn_bLoadResBinarySnd(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, const char* szName,
                              void* pData, u32 ulDataSize)
{
    const std::intptr_t hStep = SND_fn_lStartResourceLoad(pDisk, pMem, szName, pData, ulDataSize);
    if (hStep == -1)
        return false;
    // The renderer makes its buffers a step at a time; the sound lock stays
    // held until the sample is ready.
    s32 lStatus;
    do {
        lStatus = SND_fn_lStepResourceLoad(hStep);
    } while (lStatus == 2);
    return lStatus == 3;
}

void SND_fn_vUnLoadResBinarySnd(_tdstBlockResourceMem* pMem)
{
    if (!pMem)
        return;
    if (pMem->m_ulType == SND_C_ulResourceSample || pMem->m_ulType == SND_C_ulResourceMultitrack)
        SND_fn_vToolUnloadResource(pMem);
    pMem->m_ulType = 0;
    pMem->m_ulLoaded = 0;
}

bool SND_fn_bIsResourceStreamed(const _tdstBlockResourceDisk* pDisk)
{
    if (!pDisk)
        return false;
    if (pDisk->m_ulType == SND_C_ulResourceSample)
        return Disk(pDisk, 40) != 0;
    if (pDisk->m_ulType == SND_C_ulResourceMultitrack)
        return Disk(pDisk, 44) != 0;
    return false;
}

bool SND_fn_bIsValidResourceType(u32 ulType)
{
    return ulType >= 1 && ulType <= 9;
}

u32 SND_fn_lIsResourceLoaded(const _tdstBlockResourceMem* pMem)
{
    return pMem ? pMem->m_ulLoaded : 0;
}

s32 SND_fn_lGetResourceChannelMode(const _tdstBlockResourceMem* pMem)
{
    if (!pMem)
        return 3;
    const u32 ulType = pMem->m_ulType;
    if (ulType != SND_C_ulResourceSample && ulType != SND_C_ulResourceMultitrack && ulType != SND_C_ulResourceType9)
        return 3;
    const s32 lChannels = SND_fn_lToolGetChannelCount(pMem);
    return lChannels == 1 || lChannels == 2 ? lChannels : 3;
}

// ---- queries ----

s32 SND_fn_lGetResourceLoopMode(const SNDObjectHandle& hResource, SND_st_WalkBudget* pBudget)
{
    SND_st_WalkBudget stOwn;
    return LoopMode(hResource.GetId(), 0, pBudget ? pBudget : &stOwn);
}

void SND_fn_vGetResourceStorageFlags(const SNDObjectHandle& hResource, u32* pulFlags, SND_st_WalkBudget* pBudget)
{
    SND_st_WalkBudget stOwn;
    if (pulFlags)
        StorageFlags(hResource.GetId(), pulFlags, 0, pBudget ? pBudget : &stOwn);
}

s32 SND_fn_lGetResourceMTTChannel(const SNDObjectHandle& hResource, u32* pulConflict, SND_st_WalkBudget* pBudget)
{
    SND_st_WalkBudget stOwn;
    u32 ulConflict = 0;
    return MTTChannel(hResource.GetId(), pulConflict ? pulConflict : &ulConflict, 0, pBudget ? pBudget : &stOwn);
}

bool SND_fn_bGetResourceTrackLayout(const SNDObjectHandle& hResource, u32 ulCapacity, u32* pulLayout,
                                    u32* pulCount, SND_st_WalkBudget* pBudget)
{
    SND_st_WalkBudget stOwn;
    Layout stLayout;
    const bool bOk = TrackLayout(hResource.GetId(), &stLayout, 0, pBudget ? pBudget : &stOwn);
    for (u32 i = 0; pulLayout && i < stLayout.m_ulCount && i < ulCapacity; ++i)
        pulLayout[i] = stLayout.m_aulEntries[i];
    if (pulCount)
        *pulCount = stLayout.m_ulCount;
    return bOk;
}

f32 SND_fn_fGetResourceValue(u32 ulEntry)
{
    const _tdstBlockResourceMem* pMem = SND_fn_pstGetResourceBlock(ulEntry);
    if (!pMem)
        return -1.0f;
    // Asked at every update by what follows the resource's time (a theme's
    // markers): said once for the resource.
    if (!SND_fn_bIsValidResourceType(pMem->m_ulType)) {
        if (!SND_fn_bFirstReport(SND_C_ulReportResourceValue, SND_fn_ulGetEntryObjectId(ulEntry)))
            return -1.0f;
        char acText[96];
        std::snprintf(acText, sizeof acText, "No duration for resource 0x%08x: its type %u is none.",
                      SND_fn_ulGetEntryObjectId(ulEntry), pMem->m_ulType);
        SND_fn_vDisplayError(24, acText);
        return -1.0f;
    }
    switch (pMem->m_ulType) {
    case SND_C_ulResourceSample:
        return SND_fn_fToolGetSampleDuration(pMem);
    case SND_C_ulResourceSequence:
        return SND_fn_fResourceFloat(pMem, SND_C_ulSeqDurationOffset);
    case SND_C_ulResourceTheme:
        return SND_fn_fResourceFloat(pMem, SND_C_ulThemeDurationOffset);
    case SND_C_ulResourceMultitrack: {
        const SND_st_TrackRecord* pTrack = SND_fn_pstGetTrackRecord(pMem, 0);
        return pTrack && pTrack->m_ulSampleRate ? f32(pTrack->m_ulSampleCount) / f32(pTrack->m_ulSampleRate) : -1.0f;
    }
    case SND_C_ulResourceMultiLayer: {
        if (Mem(pMem, SND_C_ulLayerCountOffset) != 1)
            return -1.0f;
        f32 fValue = -1.0f;
        ForEachPart(pMem, [&](u32 ulPart) {
            if (ulPart != 0 && SND_fn_pstGetResourceBlock(ulPart) != pMem)
                fValue = SND_fn_fGetResourceValue(ulPart);
            return false;
        });
        return fValue;
    }
    case SND_C_ulResourceSilence:
        return SND_fn_fResourceFloat(pMem, SND_C_ulSilenceLengthOffset);
    default:
        return -1.0f;
    }
}

s32 SND_fn_lGetResourceReferenceCount(const _tdstBlockResourceMem* pMem)
{
    CompositeList stList{};
    if (!pMem || !pMem->m_ulLoaded || !GetCompositeList(pMem, &stList))
        return -1;
    return static_cast<s32>(stList.m_ulCount);
}

u32 SND_fn_ulGetResourceReference(const _tdstBlockResourceMem* pMem, u32 ulIndex)
{
    CompositeList stList{};
    if (!pMem || !pMem->m_ulLoaded || !GetCompositeList(pMem, &stList) || ulIndex >= stList.m_ulCount)
        return 0;
    return stList.Reference(ulIndex);
}

void SND_fn_vReportInvalidResource(u32 ulEditorId)
{
    char acText[80];
    std::snprintf(acText, sizeof acText, "Invalid static parameters for resource 0x%08x", ulEditorId);
    SND_fn_vDisplayErrorEx(30, acText, SND_C_ulErrorLevelError);
}

u32 SND_fn_ulBindResource(u32 ulEditorId)
{
    return ulEditorId == kNone ? 0 : SND_fn_pGetBinRes(ulEditorId);
}

bool SND_fn_bDataHolds(u32 ulDataSize, u64 ullOffset, u64 ullCount, u32 ulItemSize)
{
    return ullOffset <= ulDataSize && ullCount * ulItemSize <= ulDataSize - ullOffset;
}

u32 SND_fn_ulGetBinSndData(u32 ulKey, const void*)
{
    // The bytes a resource's data area holds are not yet an object while the
    // resource loads: its sound data is the object of its key.
    if (!ulKey || ulKey == kNone)
        return 0;
    const u32 ulId = (ulKey & SND_E_ADOT_MASK) ? ulKey : (ulKey | SND_E_ADOT_SndData);
    return SND_fn_hGetAtomicReference(ulId);
}
