/*
 * Turns an animation entry into one contiguous block and takes that block apart again on release.
 * Loading runs over the entry twice: a sizing pass checks the announced counts against the bytes
 * left and adds up the memory, then a second pass from cursor 0 fills in tracks, channels and
 * curves. The optional matrix and pair lists get allocations of their own, and the timeline is
 * requested last. The second pass does not check lengths again, so both passes must step through
 * the same fields in the same order.
 */
#include "engine/animation/ani_animation.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/world/seq_timeline.h"
#include "engine/world/seq_types.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

constexpr u32 kHeaderBytes = 4;
// Id (4), kind (1) and channel count (1).
constexpr u32 kTrackBytes = 6;
// Code (4), format (2) and data length (2); the data that follows is not included.
constexpr u32 kChannelBytes = 8;
constexpr u32 kMatrixEntryBytes = 6;
constexpr u32 kMatrixBytes = 64;
constexpr u32 kPairEntryBytes = 8;

struct Header {
    u8 ucFlags;
    u8 ucTrackCount;
    u16 uwFrameCount;
    f32 fRate;
    u32 ulExtension;
};

// Without the rate flag the extension word stays 0, so such an entry has neither optional list.
// SizeAnimation looks at the overrun mark after this call, because the rate and extension lie
// beyond the four bytes it checks beforehand.
Header ReadHeader(LOA_st_LoadBuffer* pBuffer)
{
    Header h;
    h.ucFlags = LOA_fn_ucReadByte(pBuffer);
    h.ucTrackCount = LOA_fn_ucReadByte(pBuffer);
    h.uwFrameCount = LOA_fn_uwReadShort(pBuffer);
    h.fRate = ANI_C_fDefaultFrameRate;
    h.ulExtension = 0;
    if (h.ucFlags & ANI_C_ucAnimationHasRate) {
        h.fRate = LOA_fn_fReadFloat(pBuffer);
        h.ulExtension = LOA_fn_ulReadInt(pBuffer);
    }
    return h;
}

// The length is compared with what remains before the cursor moves, so a length that is too long
// leaves the cursor where it was.
bool Skip(LOA_st_LoadBuffer* pBuffer, u32 ulBytes)
{
    if (ulBytes > LOA_fn_ulRemaining(pBuffer))
        return false;
    pBuffer->m_ulCursor += ulBytes;
    return true;
}

// The sizing pass: checks that every announced part lies inside the entry
// and answers the size of the loaded animation and of its tracks (0 when the
// entry is damaged).
struct Sizes {
    u64 ullTotal = 0;
    u64 ullTracks = 0;
};

Sizes SizeAnimation(LOA_st_LoadBuffer* pBuffer)
{
    if (LOA_fn_ulRemaining(pBuffer) < kHeaderBytes)
        return {};
    const Header h = ReadHeader(pBuffer);
    if (LOA_fn_bIsOverrun(pBuffer))
        return {};
    Sizes st;
    // A whole entry gives at least the size of the record itself, which leaves a total of 0 free
    // to mean damage.
    st.ullTotal = sizeof(ANI_st_Animation) + u64(h.ucTrackCount) * sizeof(ANI_st_Track*);
    for (u32 t = 0; t < h.ucTrackCount; ++t) {
        if (LOA_fn_ulRemaining(pBuffer) < kTrackBytes)
            return {};
        LOA_fn_ulReadInt(pBuffer);
        LOA_fn_ucReadByte(pBuffer);
        const u32 ulChannels = LOA_fn_ucReadByte(pBuffer);
        const u64 ullTrack = ANI_C_ulTrackHeaderSize + u64(ulChannels) * sizeof(ANI_st_Channel);
        st.ullTotal += ullTrack;
        st.ullTracks += ullTrack;
        for (u32 c = 0; c < ulChannels; ++c) {
            if (LOA_fn_ulRemaining(pBuffer) < kChannelBytes)
                return {};
            LOA_fn_ulReadInt(pBuffer);
            LOA_fn_uwReadShort(pBuffer);
            const u32 ulLength = LOA_fn_uwReadShort(pBuffer);
            if (!Skip(pBuffer, ulLength))
                return {};
            // An empty channel takes no curve space: two channels of lengths 0 and 40 add one
            // curve record and 40 bytes. The filling pass skips the same channels.
            if (ulLength)
                st.ullTotal += sizeof(ANI_st_Curve) + ulLength;
        }
    }
    if (h.ulExtension & ANI_C_ulAnimationMatrixList) {
        if (LOA_fn_ulRemaining(pBuffer) < 2)
            return {};
        const u32 ulCount = LOA_fn_uwReadShort(pBuffer);
        // The count comes from 16 bits, so the product cannot overflow: at most 65535 * 6 + 64 =
        // 393274 bytes.
        if (!Skip(pBuffer, ulCount * kMatrixEntryBytes + kMatrixBytes))
            return {};
    }
    if (h.ulExtension & ANI_C_ulAnimationPairList) {
        if (LOA_fn_ulRemaining(pBuffer) < 8)
            return {};
        LOA_fn_uwReadShort(pBuffer);
        LOA_fn_fReadFloat(pBuffer);
        const u32 ulCount = LOA_fn_uwReadShort(pBuffer);
        if (!Skip(pBuffer, ulCount * kPairEntryBytes))
            return {};
    }
    return st;
}

// The record is zeroed so that its array starts out empty and FreeLists can take it even when
// filling stops early.
template <class T>
T* NewRecord()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(T));
    if (p)
        std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

// Also works on a half-built animation, since a list that was not made is null. The pointers are
// cleared, so a second call finds nothing to free.
void FreeLists(ANI_st_Animation* pstAnimation)
{
    if (ANI_st_AnimMatrixList* pstList = pstAnimation->m_pstMatrixList) {
        ENG_fn_vArrayFree(&pstList->m_stEntries);
        ENG_fn_vAlignedFree16(pstList);
        pstAnimation->m_pstMatrixList = nullptr;
    }
    if (ANI_st_AnimPairList* pstList = pstAnimation->m_pstPairList) {
        ENG_fn_vArrayFree(&pstList->m_stEntries);
        ENG_fn_vAlignedFree16(pstList);
        pstAnimation->m_pstPairList = nullptr;
    }
}

bool ReadMatrixList(LOA_st_LoadBuffer* pBuffer, ANI_st_Animation* pstAnimation)
{
    auto* pstList = NewRecord<ANI_st_AnimMatrixList>();
    if (!pstList)
        return false;
    // Attached before the array can fail to grow: the caller cleans up through FreeLists, which
    // finds the list by this pointer.
    pstAnimation->m_pstMatrixList = pstList;
    for (u32 i = 0; i < 4; ++i)
        pstList->m_stMatrix.m[i][i] = 1.0f;
    const u32 ulCount = LOA_fn_uwReadShort(pBuffer);
    if (ulCount && !ENG_fn_bArrayResize(&pstList->m_stEntries, sizeof(ANI_st_AnimMatrixEntry), ulCount))
        return false;
    auto* pstEntries = ENG_fn_pArrayData<ANI_st_AnimMatrixEntry>(&pstList->m_stEntries);
    for (u32 i = 0; i < ulCount; ++i) {
        pstEntries[i].m_ulKey = LOA_fn_ulReadInt(pBuffer);
        pstEntries[i].m_uwValue = LOA_fn_uwReadShort(pBuffer);
    }
    pstList->m_stEntries.m_ulCount = ulCount;
    LOA_fn_vReadMatrix(pBuffer, &pstList->m_stMatrix);
    return true;
}

bool ReadPairList(LOA_st_LoadBuffer* pBuffer, ANI_st_Animation* pstAnimation)
{
    auto* pstList = NewRecord<ANI_st_AnimPairList>();
    if (!pstList)
        return false;
    pstAnimation->m_pstPairList = pstList;
    pstList->m_uwValue = LOA_fn_uwReadShort(pBuffer);
    pstList->m_fValue = LOA_fn_fReadFloat(pBuffer);
    const u32 ulCount = LOA_fn_uwReadShort(pBuffer);
    // A list without entries needs no storage and still counts as read; its two values above are
    // kept.
    if (ulCount && !ENG_fn_bArrayResize(&pstList->m_stEntries, sizeof(ANI_st_AnimPair), ulCount))
        return false;
    auto* pstEntries = ENG_fn_pArrayData<ANI_st_AnimPair>(&pstList->m_stEntries);
    for (u32 i = 0; i < ulCount; ++i) {
        pstEntries[i].m_ulFirst = LOA_fn_ulReadInt(pBuffer);
        pstEntries[i].m_ulSecond = LOA_fn_ulReadInt(pBuffer);
    }
    pstList->m_stEntries.m_ulCount = ulCount;
    return true;
}

// The entry's second reference names the timeline; the first is stepped over.
void RequestTimeline(LOA_st_LoadBuffer* pBuffer, ANI_st_Animation* pstAnimation)
{
    ++pBuffer->m_lReferenceCursor;
    // With one reference or none there is no second one to read, and the timeline stays null from
    // the zeroed block.
    if (LOA_fn_ulReferenceCount(pBuffer) <= 1)
        return;
    const BIG_Key ulKey = LOA_fn_ulReadReference(pBuffer);
    if (ulKey == BIG_C_ulNoKey)
        return;
    // Only a timeline entry may land in the timeline field. The key's type is
    // read in one step, and the loader checks it again at the index it loads:
    // a pack linked in between moves entries.
    const s32 lIndex =
        ulKey == 0 || BIG_fn_uwGetKeyType(ulKey) != SEQ_C_uwTimelineType ? -1 : BIG_fn_lKeyToIndex(ulKey);
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    void** ppSlot = reinterpret_cast<void**>(&pstAnimation->m_pstTimeline);
    // The loader is given the address of the field inside the animation, so the block must stay
    // where it is. An index of -1 stands for a key of 0 or of another type.
    if (!poLoader || !poLoader->bLoadIndex(lIndex, 1, nullptr, ppSlot, SEQ_C_uwTimelineType))
        pstAnimation->m_pstTimeline = nullptr;
}

}  // namespace

void* ANI_fn_pLoadAnimation(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const Sizes stSizes = SizeAnimation(pBuffer);
    const u64 ullSize = stSizes.ullTotal;
    // The upper limit keeps the size within the u32 that the allocation below is given.
    if (ullSize == 0 || ullSize > 0xFFFFFFF0u) {
        LOA_fn_vReportDamagedEntry(lIndex, ANI_C_uwTypeAnimation);
        return nullptr;
    }

    pBuffer->m_ulCursor = 0;
    const Header h = ReadHeader(pBuffer);
    u8* pBlock = static_cast<u8*>(ENG_fn_pAlignedAlloc16(u32(ullSize)));
    if (!pBlock)
        return nullptr;
    std::memset(pBlock, 0, size_t(ullSize));
    auto* pstAnimation = reinterpret_cast<ANI_st_Animation*>(pBlock);
    pstAnimation->m_uwFrameCount = h.uwFrameCount;
    pstAnimation->m_ucFlags = h.ucFlags;
    pstAnimation->m_ucTrackCount = h.ucTrackCount;
    pstAnimation->m_fFrameRate = h.fRate;

    // Tracks first, then every non-empty data block, back to back.
    ANI_st_Track** ppstTracks = ANI_fn_ppstAnimationTracks(pstAnimation);
    // Layout behind the pointer table, with 64-bit pointers: a track of 1 channel takes 8 + 16 =
    // 24 bytes and one of 3 channels 8 + 48 = 56, so the curve data starts 80 bytes after the
    // table.
    u8* pTrackSpace = reinterpret_cast<u8*>(ppstTracks + h.ucTrackCount);
    u8* pDataSpace = pTrackSpace + stSizes.ullTracks;
    for (u32 t = 0; t < h.ucTrackCount; ++t) {
        auto* pstTrack = reinterpret_cast<ANI_st_Track*>(pTrackSpace);
        pstTrack->m_ulId = LOA_fn_ulReadInt(pBuffer);
        pstTrack->m_ucKind = LOA_fn_ucReadByte(pBuffer);
        pstTrack->m_ucChannelCount = LOA_fn_ucReadByte(pBuffer);
        ppstTracks[t] = pstTrack;
        // One such track is enough; later tracks do not reset the mark.
        if (pstTrack->m_ulId == ANI_C_ulMarkerTrackId)
            pstAnimation->m_ucMarker = 1;
        ANI_st_Channel* pstChannels = ANI_fn_pstTrackChannels(pstTrack);
        for (u32 c = 0; c < pstTrack->m_ucChannelCount; ++c) {
            pstChannels[c].m_ulCode = LOA_fn_ulReadInt(pBuffer);
            pstChannels[c].m_ucTarget = 255;
            const u16 uwFormat = LOA_fn_uwReadShort(pBuffer);
            const u16 uwLength = LOA_fn_uwReadShort(pBuffer);
            if (uwLength == 0) {
                pstChannels[c].m_pstCurve = nullptr;
                continue;
            }
            auto* pstCurve = reinterpret_cast<ANI_st_Curve*>(pDataSpace);
            pstCurve->m_uwFormat = uwFormat;
            pstCurve->m_uwLength = uwLength;
            // This stays inside the block because the sizing pass counted the same record and
            // length for this channel.
            LOA_fn_vReadBytes(pBuffer, pDataSpace + sizeof(ANI_st_Curve), uwLength);
            pstChannels[c].m_pstCurve = pstCurve;
            pDataSpace += sizeof(ANI_st_Curve) + uwLength;
        }
        // The step depends on the channel count, so tracks have no fixed stride and are reached
        // through the pointer table.
        pTrackSpace += ANI_C_ulTrackHeaderSize + pstTrack->m_ucChannelCount * sizeof(ANI_st_Channel);
    }

    // The order is that of the payload. An extension word of 0x0C has both lists, and reading the
    // pair list first would take the matrix list's bytes for it.
    if (((h.ulExtension & ANI_C_ulAnimationMatrixList) && !ReadMatrixList(pBuffer, pstAnimation)) ||
        ((h.ulExtension & ANI_C_ulAnimationPairList) && !ReadPairList(pBuffer, pstAnimation))) {
        FreeLists(pstAnimation);
        ENG_fn_vAlignedFree16(pstAnimation);
        return nullptr;
    }
    // Comes after the last step that can fail: the path above frees the block without looking at a
    // timeline, so an earlier request would lose its target.
    RequestTimeline(pBuffer, pstAnimation);
    return pstAnimation;
}

// Counts of 0 and 1 both lead to freeing, so an animation that never got a reference goes at the
// first call.
void ANI_fn_vReleaseAnimation(ANI_st_Animation* pstAnimation)
{
    if (!pstAnimation)
        return;
    if (pstAnimation->m_uwRefCount > 1) {
        --pstAnimation->m_uwRefCount;
        return;
    }
    pstAnimation->m_uwRefCount = 0;
    // Forgotten before the memory goes, so that the manager does not keep a pointer to a freed
    // animation.
    if (BIG_fn_poGetKeyManager())
        BIG_fn_bForgetObject(pstAnimation);
    if (SEQ_st_Timeline* pstTimeline = pstAnimation->m_pstTimeline) {
        pstAnimation->m_pstTimeline = nullptr;
        SEQ_fn_vReleaseTimeline(pstTimeline);
    }
    // Tracks, channels and curves lie in the animation's own block and go with it; the lists and
    // the own item are separate allocations.
    FreeLists(pstAnimation);
    ENG_fn_vAlignedFree16(pstAnimation->m_pstOwnItem);
    ENG_fn_vAlignedFree16(pstAnimation);
}
