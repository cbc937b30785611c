// The skeleton resource, its constraint block and the bone lookups.
#include "engine/graphicdxkit/gdrv_skeleton.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_types.h"
#include "trov/core/trov_memory.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// These sizes are packed file bytes, not the sizes of the structs in memory. A constraint record
// is 2 bytes, 4 words, a vector, 2 floats and 4 skipped bytes: 2 + 16 + 12 + 8 + 4 = 42.
constexpr u32 kBoneBytes = 196;
constexpr u32 kRecord12Bytes = 48;
constexpr u32 kRecord7Bytes = 28;
constexpr u32 kConstraintBytes = 42;
constexpr u32 kPairBytes = 22;
constexpr f32 kPi = 3.14159265358979f;

// Also takes a block that ReadConstraints left half built: its zeroed allocation keeps every
// member not yet reached at null or 0.
void FreeConstraints(GDRV_st_SkeletonConstraints* pst)
{
    if (!pst)
        return;
    if (pst->m_pstPairs) {
        ENG_fn_vAlignedFree16(pst->m_pstPairs->m_astPairs);
        ENG_fn_vAlignedFree16(pst->m_pstPairs);
    }
    ENG_fn_vAlignedFree16(pst->m_astRecords);
    ENG_fn_vAlignedFree16(pst);
}

f32 Length(const MTH_st_Vector3& st)
{
    return std::sqrt(st.x * st.x + st.y * st.y + st.z * st.z);
}

// Consumes exactly kBoneBytes in file order, the two skipped 16-byte stretches included. Adding or
// dropping a read here shifts every later bone and must go with a change to that constant.
void ReadBone(LOA_st_LoadBuffer* pBuffer, GDRV_st_Bone* pst)
{
    pst->m_ulKey = LOA_fn_ulReadInt(pBuffer);
    pst->m_ucParent = LOA_fn_ucReadByte(pBuffer);
    pst->m_ucByte1 = LOA_fn_ucReadByte(pBuffer);
    pst->m_ucByte2 = LOA_fn_ucReadByte(pBuffer);
    // Flags 0x2 to 0x8 tell of the constraint block and are derived from it.
    pst->m_ucFlags = LOA_fn_ucReadByte(pBuffer) & ~(GDRV_C_ucBoneConstrained | GDRV_C_ucBonePrimary | GDRV_C_ucBoneLeaf);
    LOA_fn_vReadVector(pBuffer, &pst->m_stTranslation);
    LOA_fn_vSkip(pBuffer, 16);
    pst->m_stRotation.x = LOA_fn_fReadFloat(pBuffer);
    pst->m_stRotation.y = LOA_fn_fReadFloat(pBuffer);
    pst->m_stRotation.z = LOA_fn_fReadFloat(pBuffer);
    pst->m_stRotation.w = LOA_fn_fReadFloat(pBuffer);
    LOA_fn_vSkip(pBuffer, 16);
    LOA_fn_vReadMatrix(pBuffer, &pst->m_stModel);
    LOA_fn_vReadMatrix(pBuffer, &pst->m_stSecond);
    pst->m_fScale = 1.0f;
}

// Fills the members the file doesn't carry. It indexes the bones by m_ucBone without a check, so
// it may run only after ReadConstraints has checked every record and the bones have been read.
void Derive(GDRV_st_Skeleton* pstSkeleton)
{
    GDRV_st_SkeletonConstraints* pst = pstSkeleton->m_pstConstraints;
    GDRV_st_Bone* astBones = pstSkeleton->m_astBones;
    const u32 ulBones = pstSkeleton->m_ucBoneCount;
    pst->m_ucFlagUnion = 0;
    pst->m_ulWordUnion = 0;
    // Primary records come first in the array and stay out of the unions. With 5 records and 2
    // primary ones, records 2 to 4 count; with no others both unions stay 0.
    for (u32 i = pst->m_ucPrimary; i < pst->m_ucCount; ++i) {
        pst->m_ucFlagUnion |= pst->m_astRecords[i].m_ucFlags;
        pst->m_ulWordUnion |= pst->m_astRecords[i].m_aulWords[0];
    }
    for (u32 i = 0; i < pst->m_ucCount; ++i) {
        GDRV_st_ConstraintRecord& st = pst->m_astRecords[i];
        // The word was read as an integer but holds the bits of a float: 0x40000000 is 2.0 and
        // gives an inverse of 0.5.
        const f32 fSecond = std::bit_cast<f32>(st.m_aulWords[1]);
        st.m_fInverse = fSecond != 0.0f ? 1.0f / fSecond : 0.0f;
        st.m_fCosine = std::cos(st.m_fAngle);
        // When two records name the same bone, the later one decides its primary flag.
        GDRV_st_Bone& stBone = astBones[st.m_ucBone];
        stBone.m_ucFlags |= GDRV_C_ucBoneConstrained;
        if (i < pst->m_ucPrimary)
            stBone.m_ucFlags |= GDRV_C_ucBonePrimary;
        else
            stBone.m_ucFlags &= ~GDRV_C_ucBonePrimary;
        bool bParent = false;
        // A bone is a leaf when no bone of the whole skeleton names it as parent, whether or not
        // that child is constrained.
        for (u32 b = 0; b < ulBones && !bParent; ++b)
            bParent = astBones[b].m_ucParent == st.m_ucBone;
        if (bParent)
            stBone.m_ucFlags &= ~GDRV_C_ucBoneLeaf;
        else
            stBone.m_ucFlags |= GDRV_C_ucBoneLeaf;
    }
    for (u32 i = 0; i < pst->m_ucCount; ++i) {
        GDRV_st_ConstraintRecord& st = pst->m_astRecords[i];
        const GDRV_st_Bone& stBone = astBones[st.m_ucBone];
        if (i < pst->m_ucPrimary) {
            // The related index has two meanings: for a primary record it is a bone, the parent
            // (255 for a root); for the others it is a position in the record array.
            st.m_ucRelated = stBone.m_ucParent;
        } else {
            st.m_ucRelated = 0;
            // Only earlier records are searched, primary ones included, and the first match wins.
            // If records 0 to 2 drive bones 3, 4 and 5, and bone 5 hangs from bone 4, record 2
            // gets 1. Without a match the value stays 0, the same as a match at record 0.
            for (u32 j = 0; j < i; ++j)
                if (pst->m_astRecords[j].m_ucBone == stBone.m_ucParent) {
                    st.m_ucRelated = static_cast<u8>(j);
                    break;
                }
            // A root outside the primary records gets zero length and the identity rotation; a
            // primary root goes on to take its own translation and rotation.
            if (stBone.m_ucParent == GDRV_C_ucNoBone) {
                st.m_fLength = 0.0f;
                st.m_stRotation = MTH_st_Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
                continue;
            }
        }
        st.m_fLength = Length(stBone.m_stTranslation);
        st.m_stRotation = stBone.m_stRotation;
    }
}

// The constraint block after its flag word; false when a count does not fit
// what is left or a record names no bone.
bool ReadConstraints(GDRV_st_Skeleton* pstSkeleton, LOA_st_LoadBuffer* pBuffer)
{
    // Bit 0 tells whether a pair section follows the records, so the word is kept until they are
    // read.
    const u32 ulV = LOA_fn_ulReadInt(pBuffer);
    const u8 ucCount = LOA_fn_ucReadByte(pBuffer);
    const u8 ucPrimary = LOA_fn_ucReadByte(pBuffer);
    if (!LOA_fn_bFits(pBuffer, u64(ucCount) * kConstraintBytes))
        return false;
    auto* pst = ENG_fn_pNewZeroed16<GDRV_st_SkeletonConstraints>(1);
    if (!pst)
        return false;
    // Attached before it is filled, so that after any later failure the caller's
    // GDRV_fn_vFreeSkeleton finds and frees what was allocated so far.
    pstSkeleton->m_pstConstraints = pst;
    pst->m_ucPrimary = ucPrimary;
    if (ucCount) {
        pst->m_astRecords = ENG_fn_pNewZeroed16<GDRV_st_ConstraintRecord>(ucCount);
        if (!pst->m_astRecords)
            return false;
    }
    // Set only once the array exists, so a nonzero count never goes with a null array.
    pst->m_ucCount = ucCount;
    for (u32 i = 0; i < ucCount; ++i) {
        GDRV_st_ConstraintRecord& st = pst->m_astRecords[i];
        st.m_ucBone = LOA_fn_ucReadByte(pBuffer);
        st.m_ucFlags = LOA_fn_ucReadByte(pBuffer);
        for (u32& ul : st.m_aulWords)
            ul = LOA_fn_ulReadInt(pBuffer);
        LOA_fn_vReadVector(pBuffer, &st.m_stVector);
        st.m_fValue = LOA_fn_fReadFloat(pBuffer);
        st.m_fAngle = LOA_fn_fReadFloat(pBuffer);
        // The angle is read from the file in either case to keep the cursor in step, then replaced
        // by pi when the flag is clear; Derive then gets a cosine of -1.
        if (!(st.m_ucFlags & 0x2))
            st.m_fAngle = kPi;
        LOA_fn_vSkip(pBuffer, 4);
        // Also refuses 255, as a skeleton has at most 255 bones and its last index is 254.
        if (st.m_ucBone >= pstSkeleton->m_ucBoneCount)
            return false;
    }
    if (ulV & 0x1) {
        const u32 ulU = LOA_fn_ulReadInt(pBuffer);
        // The holder is allocated even when bit 0 of its own flag word is clear; it then has a
        // count of 0 and a null array.
        pst->m_pstPairs = ENG_fn_pNewZeroed16<GDRV_st_SkeletonPairs>(1);
        if (!pst->m_pstPairs)
            return false;
        if (ulU & 0x1) {
            const u16 uwPairs = LOA_fn_uwReadShort(pBuffer);
            if (!LOA_fn_bFits(pBuffer, u64(uwPairs) * kPairBytes))
                return false;
            if (uwPairs) {
                pst->m_pstPairs->m_astPairs = ENG_fn_pNewZeroed16<GDRV_st_SkeletonPair>(uwPairs);
                if (!pst->m_pstPairs->m_astPairs)
                    return false;
            }
            pst->m_pstPairs->m_uwCount = uwPairs;
            for (u32 i = 0; i < uwPairs; ++i) {
                GDRV_st_SkeletonPair& st = pst->m_pstPairs->m_astPairs[i];
                st.m_ucFirst = LOA_fn_ucReadByte(pBuffer);
                st.m_ucSecond = LOA_fn_ucReadByte(pBuffer);
                for (u32& ul : st.m_aulWords)
                    ul = LOA_fn_ulReadInt(pBuffer);
            }
        }
    }
    // The size checks cover only the arrays, not the flag words and counts around them, so a short
    // read is caught here, before Derive works on the values.
    if (LOA_fn_bIsOverrun(pBuffer))
        return false;
    Derive(pstSkeleton);
    return true;
}

// The bones must be read before the constraints: Derive uses their parents, translations and
// rotations, and sets flag bits that ReadBone would overwrite.
bool ReadSkeleton(GDRV_st_Skeleton* pstSkeleton, LOA_st_LoadBuffer* pBuffer, u8 ucExtra)
{
    for (u32 i = 0; i < pstSkeleton->m_ucRecord12Count; ++i)
        for (u32& ul : pstSkeleton->m_aaulRecords12[i])
            ul = LOA_fn_ulReadInt(pBuffer);
    for (u32 i = 0; i < pstSkeleton->m_ucBoneCount; ++i)
        ReadBone(pBuffer, &pstSkeleton->m_astBones[i]);
    for (u32 i = 0; i < pstSkeleton->m_ucRecord7Count; ++i)
        for (u32& ul : pstSkeleton->m_paulRecords7[i])
            ul = LOA_fn_ulReadInt(pBuffer);
    if (LOA_fn_bIsOverrun(pBuffer))
        return false;
    // The top bit of the count byte announces one more flag word. A byte of 0x83 means three
    // seven-word records, then that word, whose bit 0 announces the constraint block.
    if (ucExtra & 0x80) {
        const u32 ulW = LOA_fn_ulReadInt(pBuffer);
        if (ulW & 0x1)
            return ReadConstraints(pstSkeleton, pBuffer);
    }
    return !LOA_fn_bIsOverrun(pBuffer);
}

}  // namespace

GDRV_st_Skeleton* GDRV_fn_pstAllocSkeleton(u32 ulBones, u32 ulRecords12, u32 ulRecords7)
{
    // The counts are stored in bytes, and a limit of 255 bones keeps index 255 free to mean no
    // bone.
    if (ulRecords12 > GDRV_C_ulSkeletonRecordSlots || ulBones > 255 || ulRecords7 > 255)
        return nullptr;
    const u32 ulSize = static_cast<u32>(sizeof(GDRV_st_Skeleton) + ulBones * sizeof(GDRV_st_Bone));
    auto* pst = static_cast<GDRV_st_Skeleton*>(ENG_fn_pAlignedAlloc16(ulSize));
    if (!pst)
        return nullptr;
    std::memset(static_cast<void*>(pst), 0, ulSize);
    pst->m_ucBoneCount = static_cast<u8>(ulBones);
    pst->m_ucRecord12Count = static_cast<u8>(ulRecords12);
    // The bones start right behind the header in the same allocation, so they are never freed on
    // their own; the seven-word records have their own allocation.
    pst->m_astBones = reinterpret_cast<GDRV_st_Bone*>(pst + 1);
    if (ulRecords7) {
        pst->m_paulRecords7 = static_cast<u32(*)[7]>(ENG_fn_pAlignedAlloc16(ulRecords7 * kRecord7Bytes));
        if (!pst->m_paulRecords7) {
            ENG_fn_vAlignedFree16(pst);
            return nullptr;
        }
        std::memset(pst->m_paulRecords7, 0, ulRecords7 * kRecord7Bytes);
        pst->m_ucRecord7Count = static_cast<u8>(ulRecords7);
    }
    return pst;
}

GDRV_st_Skeleton* GDRV_fn_pstReadSkeletonFrom(LOA_st_LoadBuffer* pBuffer)
{
    const u8 ucRecords12 = LOA_fn_ucReadByte(pBuffer);
    const u8 ucBones = LOA_fn_ucReadByte(pBuffer);
    const u8 ucExtra = LOA_fn_ucReadByte(pBuffer);
    const u32 ulRecords7 = ucExtra & 0x7F;
    // The header has room for eight twelve-word records: a file that
    // declares more is refused rather than read past that room.
    const u64 ullFixed = u64(ucRecords12) * kRecord12Bytes + u64(ucBones) * kBoneBytes + ulRecords7 * kRecord7Bytes;
    // One check covers all three arrays before anything is allocated. With 2 twelve-word records,
    // 10 bones and 3 seven-word records, 96 + 1960 + 84 = 2140 bytes must be left.
    if (ucRecords12 > GDRV_C_ulSkeletonRecordSlots || !LOA_fn_bFits(pBuffer, ullFixed))
        return nullptr;
    GDRV_st_Skeleton* pstSkeleton = GDRV_fn_pstAllocSkeleton(ucBones, ucRecords12, ulRecords7);
    if (pstSkeleton && !ReadSkeleton(pstSkeleton, pBuffer, ucExtra)) {
        GDRV_fn_vFreeSkeleton(pstSkeleton);
        return nullptr;
    }
    return pstSkeleton;
}

void* GDRV_fn_pstLoadSkeleton(s32 lIndex, void*, u32, u32)
{
    // An entry that doesn't open gives null without a report; only one that opens and then fails
    // to read is reported as damaged.
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    GDRV_st_Skeleton* pstSkeleton = GDRV_fn_pstReadSkeletonFrom(BIG_fn_pGetLoadBuffer());
    if (!pstSkeleton)
        LOA_fn_vReportDamagedEntry(lIndex, GDRV_C_uwTypeSkeleton);
    return pstSkeleton;
}

// Doesn't look at the reference count, so holders should go through GDRV_fn_vReleaseSkeleton. It
// also serves to discard a skeleton whose reading failed midway.
void GDRV_fn_vFreeSkeleton(GDRV_st_Skeleton* pstSkeleton)
{
    if (!pstSkeleton)
        return;
    BIG_fn_bForgetObject(pstSkeleton);
    ENG_fn_vAlignedFree16(pstSkeleton->m_paulRecords7);
    if (pstSkeleton->m_pstConstraints) {
        for (u32 i = 0; i < pstSkeleton->m_ucBoneCount; ++i)
            pstSkeleton->m_astBones[i].m_ucFlags &= ~(GDRV_C_ucBoneConstrained | GDRV_C_ucBonePrimary);
        FreeConstraints(pstSkeleton->m_pstConstraints);
    }
    ENG_fn_vAlignedFree16(pstSkeleton);
}

bool GDRV_fn_bHoldSkeleton(GDRV_st_Skeleton* pst)
{
    static ENG_st_HolderKind s_stKind("GDRV: skeleton");
    return pst && ENG_fn_bTakeHolder(&pst->m_uwRefCount, &s_stKind);
}

void GDRV_fn_vReleaseSkeleton(GDRV_st_Skeleton* pstSkeleton)
{
    if (!pstSkeleton)
        return;
    // A new skeleton starts with a count of 0, so releasing one that nobody held frees it at once.
    // From 2 the count drops to 1 and the skeleton stays.
    if (pstSkeleton->m_uwRefCount > 0 && --pstSkeleton->m_uwRefCount != 0)
        return;
    GDRV_fn_vFreeSkeleton(pstSkeleton);
}

u8 GDRV_fn_ucFindBone(const GDRV_st_Skeleton* pstSkeleton, u32 ulKey)
{
    if (!pstSkeleton)
        return GDRV_C_ucNoBone;
    for (u32 i = 0; i < pstSkeleton->m_ucBoneCount; ++i)
        if (pstSkeleton->m_astBones[i].m_ulKey == ulKey)
            return static_cast<u8>(i);
    return GDRV_C_ucNoBone;
}

u8 GDRV_fn_ucFindChildBone(const GDRV_st_Skeleton* pstSkeleton, u8 ucParent)
{
    // The range check also turns away 255, which would otherwise match the roots, as they store
    // 255 as their parent.
    if (!pstSkeleton || ucParent >= pstSkeleton->m_ucBoneCount)
        return GDRV_C_ucNoBone;
    for (u32 i = 0; i < pstSkeleton->m_ucBoneCount; ++i)
        if (pstSkeleton->m_astBones[i].m_ucParent == ucParent)
            return static_cast<u8>(i);
    return GDRV_C_ucNoBone;
}

// Continues a walk begun with GDRV_fn_ucFindChildBone: pass the last result as ucStart until 255
// comes back. A start of 255 makes the loop begin at 256 and end at once.
u8 GDRV_fn_ucFindNextChildBone(u8 ucStart, const GDRV_st_Skeleton* pstSkeleton, u8 ucParent)
{
    if (!pstSkeleton)
        return GDRV_C_ucNoBone;
    for (u32 i = u32(ucStart) + 1; i < pstSkeleton->m_ucBoneCount; ++i)
        if (pstSkeleton->m_astBones[i].m_ucParent == ucParent)
            return static_cast<u8>(i);
    return GDRV_C_ucNoBone;
}

void GDRV_fn_vComputeWeightedCentre(GDRV_st_Skeleton* pstSkeleton, const u8* pucBones, const f32* pfWeights,
                                    u32 ulCount)
{
    if (!pstSkeleton)
        return;
    MTH_st_Vector3 stCentre{0.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < ulCount; ++i) {
        // A skipped entry's weight isn't spread over the others, and nothing is normalised here.
        // Weights 0.75 and 0.25 on bones at x = 2 and x = 6 give 1.5 + 1.5 = 3.
        if (pucBones[i] >= pstSkeleton->m_ucBoneCount)
            continue;
        const MTH_st_Matrix& stModel = pstSkeleton->m_astBones[pucBones[i]].m_stModel;
        stCentre.x += pfWeights[i] * stModel.m[3][0];
        stCentre.y += pfWeights[i] * stModel.m[3][1];
        stCentre.z += pfWeights[i] * stModel.m[3][2];
    }
    pstSkeleton->m_stCentre = stCentre;
}
