/*
 * Turns the field descriptions of AI script memory, and the stored values that override them, from
 * load buffer form into live bytes and back out of use. A descriptor gives each field's place,
 * size and starting value, while a stored instance holds entries that name descriptor fields by
 * index, so an instance can only be read, copied or freed with its descriptor. Reading queues
 * resource keys with the address of the slot each belongs to, and the requests are issued later in
 * one go. Filling memory is a reset from the descriptor followed by the stored entries on top.
 * Nested structures are laid out by the descriptors of other loaded models.
 */
#include "engine/ai/ai_memory.h"

#include "platform/aimodule/aim_values.h"

#include <cstddef>
#include <cstring>

#include "engine/ai/ai_model.h"
#include "engine/ai/ai_resources.h"
#include "engine/ai/ai_script_names.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

namespace {

// Structures nest through the models that lay out their elements; a model
// whose element holds itself would otherwise recurse without end.
constexpr u32 kMaxNesting = 16;

// How a value is held, from the field's size and the flags that go with it.
enum class Shape { Bytes, Resource, Buffer, Resources };

// Picks which member of the value union is live, so a value must be freed or copied with the size
// and flags it was made with. With size 12, the reference flag gives an array of three resources,
// no flag a 12-byte buffer, and the structure flag a single word, whatever the reference flag
// says.
Shape ShapeOf(u32 ulSize, u16 uwFlags)
{
    const bool bStructure = (uwFlags & AI_C_uwFieldStructure) != 0;
    const bool bReference = (uwFlags & AI_C_uwFieldReference) != 0;
    if (ulSize > 4 && !bStructure)
        return bReference ? Shape::Resources : Shape::Buffer;
    return bReference && !bStructure ? Shape::Resource : Shape::Bytes;
}

// A structure field has a value even without the initial flag: its word is the key of the model
// that lays out its elements.
bool HasInitialValue(u16 uwFlags)
{
    return (uwFlags & (AI_C_uwFieldInitial | AI_C_uwFieldStructure)) != 0;
}

// The sum is taken in 64 bits because it could wrap in 32: offset 0xFFFFFFFC with size 8 would
// come to 4 and pass.
bool Fits(u32 ulOffset, u32 ulSize, u32 ulMemorySize)
{
    return u64(ulOffset) + ulSize <= ulMemorySize;
}

// A negative cursor counts as a list already used up. With 5 references and the cursor at 3, two
// are left; a cursor past the end gives 0 instead of a wrapped difference.
u32 ReferencesLeft(const LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulCount = LOA_fn_ulReferenceCount(pBuffer);
    const u32 ulCursor = pBuffer->m_lReferenceCursor < 0 ? ulCount : u32(pBuffer->m_lReferenceCursor);
    return ulCursor < ulCount ? ulCount - ulCursor : 0;
}

// The cell a resource travels in, given to the script whose memory it
// fills.
u32 CellOf(const void* pResource)
{
    AI_fn_vGivenToScripts(pResource);
    return pResource ? Trov::PointerToCell(pResource) : 0;
}

// A reference read from the reference list into a slot: referenceable types
// are taken with a reference.
bool RequestReference(ENG_st_Array* pRequests, u32 ulKey, void** ppSlot)
{
    *ppSlot = nullptr;
    // A slot without a key is a valid empty reference: it stays null and nothing is queued.
    if (ulKey == BIG_C_ulNoKey || ulKey == 0)
        return true;
    // The request keeps the slot's address, so the block holding the slot must neither move nor be
    // freed until the requests are issued or dropped.
    return AI_fn_bAddReferenceRequest(pRequests, ulKey, ppSlot,
                                      AI_fn_bIsReferenceableType(BIG_fn_uwGetKeyType(ulKey)) ? 1 : 0);
}

// Gives up what the value owns: one reference for each resource held, and the buffer or pointer
// array itself. The pointer is cleared afterwards, so freeing the same value again releases no
// resource twice.
void FreeValue(AI_un_FieldValue* pValue, u32 ulSize, u16 uwFlags)
{
    switch (ShapeOf(ulSize, uwFlags)) {
    case Shape::Resource:
        if (pValue->m_pResource)
            AI_fn_lReleaseResourceReference(pValue->m_pResource);
        break;
    case Shape::Resources:
        if (pValue->m_ppResources) {
            for (u32 i = 0; i < ulSize / 4; ++i)
                if (pValue->m_ppResources[i])
                    AI_fn_lReleaseResourceReference(pValue->m_ppResources[i]);
            ENG_fn_vAlignedFree16(pValue->m_ppResources);
        }
        break;
    case Shape::Buffer:
        ENG_fn_vAlignedFree16(pValue->m_pBuffer);
        break;
    case Shape::Bytes:
        break;
    }
    pValue->m_pBuffer = nullptr;
}

// Frees what a value read from an entry owns before any of its references
// was requested.
void DiscardUnrequested(AI_un_FieldValue* pValue, u32 ulSize, u16 uwFlags)
{
    const Shape eShape = ShapeOf(ulSize, uwFlags);
    // Slots waiting for a request are still null, so there is no resource to release. Both shapes
    // keep their block in the same union pointer, which is why one call serves for either.
    if (eShape == Shape::Buffer || eShape == Shape::Resources)
        ENG_fn_vAlignedFree16(pValue->m_pBuffer);
    pValue->m_pBuffer = nullptr;
}

// A copy of a value that owns its own buffer and one more reference on each
// resource. False when a buffer cannot be had (the copy then holds nothing).
bool CopyValue(AI_un_FieldValue* pOut, const AI_un_FieldValue& stIn, u32 ulSize, u16 uwFlags)
{
    *pOut = stIn;
    switch (ShapeOf(ulSize, uwFlags)) {
    case Shape::Resource:
        // A refused reference leaves the copy naming nothing rather than a
        // resource it would later let go of without holding.
        if (stIn.m_pResource && !AI_fn_bAddResourceReference(stIn.m_pResource))
            pOut->m_pResource = nullptr;
        return true;
    case Shape::Resources: {
        // The field's size counts 4-byte script cells, while the array holds host pointers: a
        // field of 12 bytes has three entries, which take 24 bytes where pointers are 8 bytes
        // wide.
        const u32 ulBytes = (ulSize / 4) * u32(sizeof(void*));
        pOut->m_ppResources = static_cast<void**>(ENG_fn_pAlignedAlloc16(ulBytes ? ulBytes : 16));
        if (!pOut->m_ppResources)
            return false;
        for (u32 i = 0; i < ulSize / 4; ++i) {
            // A null source array counts as all empty. AI_fn_pStoredMemoryEntry relies on this,
            // and on the zero fill for buffers below, to make a fresh entry from a zeroed value.
            pOut->m_ppResources[i] = stIn.m_ppResources ? stIn.m_ppResources[i] : nullptr;
            if (pOut->m_ppResources[i] && !AI_fn_bAddResourceReference(pOut->m_ppResources[i]))
                pOut->m_ppResources[i] = nullptr;
        }
        return true;
    }
    case Shape::Buffer:
        pOut->m_pBuffer = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulSize));
        if (!pOut->m_pBuffer)
            return false;
        if (stIn.m_pBuffer)
            std::memcpy(pOut->m_pBuffer, stIn.m_pBuffer, ulSize);
        else
            std::memset(pOut->m_pBuffer, 0, ulSize);
        return true;
    case Shape::Bytes:
        return true;
    }
    return true;
}

// Reads the value a stored entry or descriptor field holds, as its shape
// says. False when the entry is damaged.
bool ReadValue(LOA_st_LoadBuffer* pBuffer, AI_un_FieldValue* pValue, u32 ulSize, u16 uwFlags, bool bWorldKey,
               ENG_st_Array* pRequests)
{
    // Cleared before any check can fail, so that the caller's cleanup finds either null or a block
    // this call allocated.
    pValue->m_pBuffer = nullptr;
    switch (ShapeOf(ulSize, uwFlags)) {
    case Shape::Bytes:
        // A plain value takes a full word in the stream even when its field is only 1 or 2 bytes
        // wide.
        if (LOA_fn_ulRemaining(pBuffer) < 4)
            return false;
        pValue->m_ulBytes = LOA_fn_ulReadInt(pBuffer);
        return true;
    case Shape::Resource: {
        u32 ulKey;
        // A world field takes its key from the current world and uses up nothing of the reference
        // list. Without a current world it becomes an empty reference.
        if (bWorldKey) {
            ulKey = WOR_g_CurrentWorld ? WOR_g_CurrentWorld->m_ulWorldKey : BIG_C_ulNoKey;
        } else {
            if (ReferencesLeft(pBuffer) < 1)
                return false;
            ulKey = LOA_fn_ulReadReference(pBuffer);
        }
        return RequestReference(pRequests, ulKey, &pValue->m_pResource);
    }
    case Shape::Buffer:
        if (LOA_fn_ulRemaining(pBuffer) < ulSize)
            return false;
        pValue->m_pBuffer = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulSize));
        if (!pValue->m_pBuffer)
            return false;
        LOA_fn_vReadBytes(pBuffer, pValue->m_pBuffer, ulSize);
        return true;
    case Shape::Resources: {
        const u32 ulCount = ulSize / 4;
        // The whole count is checked before the array is allocated, so a short list costs no
        // allocation and leaves the cursor where it was.
        if (ReferencesLeft(pBuffer) < ulCount)
            return false;
        const u32 ulBytes = ulCount * u32(sizeof(void*));
        pValue->m_ppResources = static_cast<void**>(ENG_fn_pAlignedAlloc16(ulBytes ? ulBytes : 16));
        if (!pValue->m_ppResources)
            return false;
        std::memset(pValue->m_ppResources, 0, ulBytes);
        // If a request cannot be queued partway, the array stays in the value and the caller
        // discards it along with the queued requests.
        for (u32 i = 0; i < ulCount; ++i)
            if (!RequestReference(pRequests, LOA_fn_ulReadReference(pBuffer), &pValue->m_ppResources[i]))
                return false;
        return true;
    }
    }
    return false;
}

// Bytes a value takes in a stored instance, for the length check.
u32 StoredLength(u32 ulSize, u16 uwFlags)
{
    // Gives what ReadValue consumes, with each reference counted as 4 bytes. A 2-byte plain field
    // gives 4, a 10-byte buffer 10, and a 10-byte resource field 8, since only its two whole cells
    // are stored.
    switch (ShapeOf(ulSize, uwFlags)) {
    case Shape::Bytes:
    case Shape::Resource:
        return 4;
    case Shape::Buffer:
        return ulSize;
    case Shape::Resources:
        return (ulSize / 4) * 4;
    }
    return 4;
}

// Declared ahead because ApplyValue and ResetMemory call each other: a structure's elements are
// reset through their own model's descriptor.
s32 ResetMemory(const AI_st_MemoryDescriptor* pDescriptor, u8* pMemory, u32 ulMemorySize, u32 ulLevel, u32 ulDepth);

// Writes one value into its field and answers 1, or answers 0 and leaves the memory alone when the
// field does not fit, the structure's model is not loaded or has no object descriptor, its
// elements do not divide the field evenly, or the nesting is too deep.
s32 ApplyValue(const AI_un_FieldValue* pValue, u8* pMemory, u32 ulMemorySize, u32 ulOffset, u32 ulSize, u16 uwFlags,
               u32 ulDepth)
{
    if (!pMemory || !Fits(ulOffset, ulSize, ulMemorySize))
        return 0;
    u8* pField = pMemory + ulOffset;
    if (uwFlags & AI_C_uwFieldStructure) {
        const AI_st_Model* pModel = AI_fn_pstGetLoadedModel(pValue->m_ulBytes);
        if (!pModel || !pModel->m_pstObjectDescriptor || ulDepth >= kMaxNesting)
            return 0;
        // Elements lie on 4-byte boundaries: a model of 10 bytes takes 12, so a 36-byte field
        // holds three, at 0, 12 and 24. A size near the 32-bit limit wraps to 0 here, and the next
        // check refuses it before the division.
        const u32 ulElement = (pModel->m_ulObjectMemorySize + 3u) & ~3u;
        if (ulElement == 0 || ulSize % ulElement != 0)
            return 0;
        // Elements are reset at level 0, whatever level the outer reset was given, and one step
        // deeper, which is what bounds a model that contains itself.
        for (u32 ulAt = 0; ulAt < ulSize; ulAt += ulElement)
            ResetMemory(pModel->m_pstObjectDescriptor, pField + ulAt, ulElement, 0, ulDepth + 1);
        return 1;
    }
    switch (ShapeOf(ulSize, uwFlags)) {
    case Shape::Bytes:
        // Narrow fields take the first bytes of the word as it lies in memory; copying all 4 would
        // spill into the field behind.
        std::memcpy(pField, &pValue->m_ulBytes, ulSize < 4 ? ulSize : 4);
        break;
    case Shape::Resource: {
        const u32 ulCell = CellOf(pValue->m_pResource);
        std::memcpy(pField, &ulCell, ulSize < 4 ? ulSize : 4);
        break;
    }
    case Shape::Buffer:
        if (pValue->m_pBuffer)
            std::memcpy(pField, pValue->m_pBuffer, ulSize);
        else
            std::memset(pField, 0, ulSize);
        break;
    case Shape::Resources:
        for (u32 i = 0; i < ulSize / 4; ++i) {
            const u32 ulCell = pValue->m_ppResources ? CellOf(pValue->m_ppResources[i]) : 0;
            std::memcpy(pField + 4 * i, &ulCell, 4);
        }
        // Clears the bytes after the last whole cell: a 10-byte field has cells at 0 and 4, and
        // its last 2 bytes are set to zero.
        std::memset(pField + (ulSize / 4) * 4, 0, ulSize % 4);
        break;
    }
    return 1;
}

// Writes over whatever the memory holds and releases no strings. ReleaseStrings finds strings by
// reading their slots, so on memory already in use it has to run first.
s32 ResetMemory(const AI_st_MemoryDescriptor* pDescriptor, u8* pMemory, u32 ulMemorySize, u32 ulLevel, u32 ulDepth)
{
    if (!pDescriptor || !pMemory)
        return 0;
    for (u32 i = 0; i < pDescriptor->m_ulCount; ++i) {
        const AI_st_DescriptorField& f = pDescriptor->m_astFields[i];
        // A higher ulLevel resets fewer fields: with ulLevel 2, fields of level 0 and 1 are
        // written and those of level 2 and up keep their contents. The bounds are tested again
        // here because the memory passed in may be smaller than the size the descriptor was read
        // for.
        if (AI_fn_ulFieldLevel(f.m_uwFlags) + ulLevel >= 4 || !Fits(f.m_ulOffset, f.m_ulSize, ulMemorySize))
            continue;
        // The result is not looked at: a structure that ApplyValue refuses leaves its bytes as
        // they were, and the reset goes on with the next field.
        if (HasInitialValue(f.m_uwFlags))
            ApplyValue(&f.m_unValue, pMemory, ulMemorySize, f.m_ulOffset, f.m_ulSize, f.m_uwFlags, ulDepth);
        else
            std::memset(pMemory + f.m_ulOffset, 0, f.m_ulSize);
    }
    return 1;
}

// Frees the string pool runs held by the slots of string fields, nested structures included, and
// answers how many. Levels play no part. The slots themselves are not cleared, so the caller must
// overwrite or drop the memory afterwards.
s32 ReleaseStrings(const AI_st_MemoryDescriptor* pDescriptor, u8* pMemory, u32 ulMemorySize, u32 ulDepth)
{
    if (!pDescriptor || !pMemory)
        return 0;
    s32 lReleased = 0;
    for (u32 i = 0; i < pDescriptor->m_ulCount; ++i) {
        const AI_st_DescriptorField& f = pDescriptor->m_astFields[i];
        if (!Fits(f.m_ulOffset, f.m_ulSize, ulMemorySize))
            continue;
        u8* pField = pMemory + f.m_ulOffset;
        if (f.m_uwFlags & AI_C_uwFieldString) {
            // A string field may be an array of cells: 16 bytes are four slots, each checked by
            // itself.
            for (u32 ulAt = 0; ulAt + 4 <= f.m_ulSize; ulAt += 4) {
                // The slot's address is passed, not its content, and a negative answer means there
                // is no run to free for it.
                const s32 lUnit = AI_fn_lHeldUnit(reinterpret_cast<const u32*>(pField + ulAt));
                if (lUnit >= 0) {
                    AI_fn_lFreeRun(lUnit);
                    ++lReleased;
                }
            }
        }
        if ((f.m_uwFlags & AI_C_uwFieldStructure) && ulDepth < kMaxNesting) {
            const AI_st_Model* pModel = AI_fn_pstGetLoadedModel(f.m_unValue.m_ulBytes);
            if (!pModel || !pModel->m_pstObjectDescriptor)
                continue;
            const u32 ulElement = (pModel->m_ulObjectMemorySize + 3u) & ~3u;
            if (ulElement == 0)
                continue;
            // Only whole elements are visited, so the walk stays inside the field even if the
            // model's size does not divide it.
            for (u32 ulAt = 0; ulAt + ulElement <= f.m_ulSize; ulAt += ulElement)
                lReleased += ReleaseStrings(pModel->m_pstObjectDescriptor, pField + ulAt, ulElement, ulDepth + 1);
        }
    }
    return lReleased;
}

// Answers null for a missing descriptor or an index past its fields, which lets callers skip
// entries that match no field.
const AI_st_DescriptorField* FieldOf(const AI_st_MemoryDescriptor* pDescriptor, u32 ulField)
{
    return pDescriptor && ulField < pDescriptor->m_ulCount ? &pDescriptor->m_astFields[ulField] : nullptr;
}

// Moves the entries to a larger array. They are copied as raw bytes, so buffers and references
// change hands without being counted again, and pointers to old entries become stale. If the
// allocation fails, the instance keeps its old array and entries.
bool GrowInstance(AI_st_StoredMemory* pInstance, u32 ulCapacity)
{
    if (ulCapacity <= pInstance->m_ulCapacity)
        return true;
    auto* pEntries = static_cast<AI_st_StoredEntry*>(ENG_fn_pAlignedAlloc16(ulCapacity * u32(sizeof(AI_st_StoredEntry))));
    if (!pEntries)
        return false;
    // Entries past the count must be zero: cleanup after a failed read also looks at the first
    // uncounted entry and needs to find a null pointer or a real block there.
    std::memset(pEntries, 0, ulCapacity * sizeof(AI_st_StoredEntry));
    if (pInstance->m_ulCount)
        std::memcpy(pEntries, pInstance->m_pstEntries, pInstance->m_ulCount * sizeof(AI_st_StoredEntry));
    ENG_fn_vAlignedFree16(pInstance->m_pstEntries);
    pInstance->m_pstEntries = pEntries;
    pInstance->m_ulCapacity = ulCapacity;
    return true;
}

AI_st_StoredMemory* NewInstance(u32 ulCapacity)
{
    auto* p = static_cast<AI_st_StoredMemory*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_StoredMemory)));
    if (!p)
        return nullptr;
    *p = {};
    if (ulCapacity && !GrowInstance(p, ulCapacity)) {
        ENG_fn_vAlignedFree16(p);
        return nullptr;
    }
    return p;
}

}  // namespace

// Only queues the key; the slot is filled when the requests are issued. False means the array
// could not grow, and the reader treats that as a failed read.
bool AI_fn_bAddReferenceRequest(ENG_st_Array* pRequests, u32 ulKey, void** ppSlot, u8 bAddRef)
{
    const AI_st_ReferenceRequest stRequest{ulKey, ppSlot, bAddRef};
    return ENG_fn_pArrayPush(pRequests, sizeof(AI_st_ReferenceRequest), &stRequest) != nullptr;
}

// Hands each queued key and slot to the resolver, then frees the list. The answer counts requests
// issued, not resources found. The count is taken once at the start, so anything added to this
// list while the loop runs would be freed without being issued.
u32 AI_fn_ulIssueReferenceRequests(ENG_st_Array* pRequests)
{
    const u32 ulCount = pRequests->m_ulCount;
    const auto* pstRequests = ENG_fn_pArrayData<AI_st_ReferenceRequest>(pRequests);
    for (u32 i = 0; i < ulCount; ++i)
        AI_fn_pResolveKeyReference(pstRequests[i].m_ulKey, pstRequests[i].m_ppSlot, pstRequests[i].m_bAddRef, nullptr);
    ENG_fn_vArrayFree(pRequests);
    return ulCount;
}

// ---------------------------------------------------------------- descriptors

AI_st_MemoryDescriptor* AI_fn_pReadMemoryDescriptor(LOA_st_LoadBuffer* pBuffer, u32 ulMemorySize,
                                                     ENG_st_Array* pRequests)
{
    if (LOA_fn_ulRemaining(pBuffer) < 4)
        return nullptr;
    // The count comes from the data and is checked before it sizes an allocation: with 100 bytes
    // left, at most 6 fields can follow.
    const u32 ulCount = LOA_fn_ulReadInt(pBuffer);
    // Each field takes at least its four words.
    if (ulCount > LOA_fn_ulRemaining(pBuffer) / 16)
        return nullptr;
    const u32 ulBytes = u32(offsetof(AI_st_MemoryDescriptor, m_astFields)) + (ulCount ? ulCount : 1) * u32(sizeof(AI_st_DescriptorField));
    auto* pDescriptor = static_cast<AI_st_MemoryDescriptor*>(ENG_fn_pAlignedAlloc16(ulBytes));
    if (!pDescriptor)
        return nullptr;
    std::memset(pDescriptor, 0, ulBytes);
    // Marks where this descriptor's requests begin, so a failure drops only these and keeps those
    // queued earlier by the caller.
    const u32 ulRequestsBefore = pRequests->m_ulCount;
    bool bGood = true;
    for (u32 i = 0; i < ulCount && bGood; ++i) {
        AI_st_DescriptorField& f = pDescriptor->m_astFields[i];
        // Counted before it is read, so that cleanup also reaches the field that failed. The
        // memory was zeroed, so a value never read is null there.
        pDescriptor->m_ulCount = i + 1;
        // Checked again for each field, because initial values use up bytes beyond the 16 per
        // field that the first check allowed for.
        if (LOA_fn_ulRemaining(pBuffer) < 16) {
            bGood = false;
            break;
        }
        f.m_ulKey = LOA_fn_ulReadInt(pBuffer);
        f.m_ulSize = LOA_fn_ulReadInt(pBuffer);
        f.m_ulOffset = LOA_fn_ulReadInt(pBuffer);
        f.m_uwFlags = u16(LOA_fn_ulReadInt(pBuffer));
        bGood = Fits(f.m_ulOffset, f.m_ulSize, ulMemorySize);
        // A string slot is a cell: one off a cell's boundary would be read
        // and written misaligned wherever its strings are taken or released.
        if ((f.m_uwFlags & AI_C_uwFieldString) && f.m_ulOffset % 4 != 0)
            bGood = false;
        if (bGood && HasInitialValue(f.m_uwFlags))
            bGood = ReadValue(pBuffer, &f.m_unValue, f.m_ulSize, f.m_uwFlags, (f.m_uwFlags & AI_C_uwFieldWorld) != 0,
                              pRequests);
    }
    if (!bGood) {
        // Nothing was requested yet: the keys are forgotten, the buffers go.
        pRequests->m_ulCount = ulRequestsBefore;
        for (u32 k = 0; k < pDescriptor->m_ulCount; ++k) {
            AI_st_DescriptorField& g = pDescriptor->m_astFields[k];
            if (HasInitialValue(g.m_uwFlags))
                DiscardUnrequested(&g.m_unValue, g.m_ulSize, g.m_uwFlags);
        }
        ENG_fn_vAlignedFree16(pDescriptor);
        return nullptr;
    }
    pDescriptor->m_ulCountCopy = ulCount;
    pDescriptor->m_ulLastFound = 0;
    return pDescriptor;
}

// Must come after the pending requests were issued or dropped, since they point at slots inside
// this block. Stored instances made with the descriptor have to be freed before it, as they need
// its field sizes.
void AI_fn_vFreeMemoryDescriptor(AI_st_MemoryDescriptor* pDescriptor)
{
    if (!pDescriptor)
        return;
    for (u32 i = 0; i < pDescriptor->m_ulCount; ++i) {
        AI_st_DescriptorField& f = pDescriptor->m_astFields[i];
        if (HasInitialValue(f.m_uwFlags))
            FreeValue(&f.m_unValue, f.m_ulSize, f.m_uwFlags);
    }
    ENG_fn_vAlignedFree16(pDescriptor);
}

s32 AI_fn_lResetMemory(const AI_st_MemoryDescriptor* pDescriptor, u8* pMemory, u32 ulMemorySize, u32 ulLevel)
{
    return ResetMemory(pDescriptor, pMemory, ulMemorySize, ulLevel, 0);
}

s32 AI_fn_lApplyFieldValue(const AI_un_FieldValue* pValue, u8* pMemory, u32 ulMemorySize, u32 ulOffset,
                           u32 ulSize, u16 uwFlags)
{
    return ApplyValue(pValue, pMemory, ulMemorySize, ulOffset, ulSize, uwFlags, 0);
}

s32 AI_fn_lReleaseMemoryStrings(const AI_st_MemoryDescriptor* pDescriptor, u8* pMemory, u32 ulMemorySize)
{
    return ReleaseStrings(pDescriptor, pMemory, ulMemorySize, 0);
}

// ---------------------------------------------------------------- stored instances

AI_st_StoredMemory* AI_fn_pReadStoredMemory(AI_st_MemoryDescriptor* pDescriptor, LOA_st_LoadBuffer* pBuffer,
                                            ENG_st_Array* pRequests)
{
    if (LOA_fn_ulRemaining(pBuffer) < 4)
        return nullptr;
    const u32 ulCount = LOA_fn_ulReadInt(pBuffer);
    // Each entry takes at least its key and flags.
    if (ulCount > LOA_fn_ulRemaining(pBuffer) / 8)
        return nullptr;
    // Room for all entries is taken at once. Queued requests point into the entry array, so
    // growing it during the read would leave them with old addresses.
    AI_st_StoredMemory* pInstance = NewInstance(ulCount < AI_C_ulMaxStoredEntries ? ulCount : AI_C_ulMaxStoredEntries);
    if (!pInstance)
        return nullptr;
    const u32 ulRequestsBefore = pRequests->m_ulCount;
    bool bGood = true;
    for (u32 e = 0; e < ulCount && bGood; ++e) {
        if (LOA_fn_ulRemaining(pBuffer) < 8) {
            bGood = false;
            break;
        }
        const u32 ulKey = LOA_fn_ulReadInt(pBuffer);
        const u32 ulFlags = LOA_fn_ulReadInt(pBuffer);
        const u16 uwFlags = u16(ulFlags);
        // An entry without a length word counts as 4 bytes, or one reference, when it has to be
        // skipped.
        u32 ulLength = 4;
        if (ulFlags & AI_C_uwFieldLength) {
            if (LOA_fn_ulRemaining(pBuffer) < 2) {
                bGood = false;
                break;
            }
            ulLength = LOA_fn_uwReadShort(pBuffer);
        }

        // The field, searched from after the last one found.
        s32 lField = -1;
        const u32 ulFields = pDescriptor ? pDescriptor->m_ulCount : 0;
        for (u32 i = 0; i < ulFields; ++i) {
            // The search wraps around: with 5 fields and field 2 found last, it tries 3, 4, 0, 1,
            // 2. Entries stored in descriptor order are thus found at the first try.
            const u32 ulAt = (pDescriptor->m_ulLastFound + 1 + i) % ulFields;
            if (pDescriptor->m_astFields[ulAt].m_ulKey == ulKey) {
                lField = s32(ulAt);
                pDescriptor->m_ulLastFound = ulAt;
                break;
            }
        }
        const AI_st_DescriptorField* f = lField >= 0 ? &pDescriptor->m_astFields[lField] : nullptr;
        bool bTake = f && (f->m_uwFlags & AI_C_uwFieldStored);
        // An explicit length that disagrees with the field would read the
        // value out of step with the stream: such an entry is skipped.
        if (bTake && (ulFlags & AI_C_uwFieldLength) && ulLength != StoredLength(f->m_ulSize, uwFlags))
            bTake = false;
        if (!bTake) {
            // A skipped entry must still use up its share of the right stream, the reference list
            // or the bytes, or later entries would be read out of step. A length of 12 passes
            // three references or 12 bytes.
            if (uwFlags & AI_C_uwFieldReference) {
                if (ReferencesLeft(pBuffer) < ulLength / 4) {
                    bGood = false;
                    break;
                }
                pBuffer->m_lReferenceCursor += s32(ulLength / 4);
            } else {
                if (LOA_fn_ulRemaining(pBuffer) < ulLength) {
                    bGood = false;
                    break;
                }
                pBuffer->m_ulCursor += ulLength;
            }
            continue;
        }
        // Only entries taken count toward the limit, not skipped ones. Going over it fails the
        // whole read instead of dropping the rest.
        if (pInstance->m_ulCount >= AI_C_ulMaxStoredEntries) {
            bGood = false;
            break;
        }
        AI_st_StoredEntry& stEntry = pInstance->m_pstEntries[pInstance->m_ulCount];
        stEntry.m_uwField = u16(lField);
        // The entry keeps its own flags, which may differ from the field's. From here on its shape
        // comes from the field's size together with these flags.
        stEntry.m_uwFlags = uwFlags;
        if (!ReadValue(pBuffer, &stEntry.m_unValue, f->m_ulSize, uwFlags, false, pRequests)) {
            bGood = false;
            break;
        }
        // Raised only once the value is complete, so counted entries are always whole.
        ++pInstance->m_ulCount;
    }
    if (!bGood) {
        // Nothing was requested yet: the keys are forgotten, the buffers go
        // (the entry being read when the damage showed included).
        pRequests->m_ulCount = ulRequestsBefore;
        const u32 ulRead = pInstance->m_ulCount < pInstance->m_ulCapacity ? pInstance->m_ulCount + 1 : pInstance->m_ulCount;
        for (u32 i = 0; i < ulRead; ++i) {
            AI_st_StoredEntry& s = pInstance->m_pstEntries[i];
            if (const AI_st_DescriptorField* f = FieldOf(pDescriptor, s.m_uwField))
                DiscardUnrequested(&s.m_unValue, f->m_ulSize, s.m_uwFlags);
        }
        ENG_fn_vAlignedFree16(pInstance->m_pstEntries);
        ENG_fn_vAlignedFree16(pInstance);
        return nullptr;
    }
    return pInstance;
}

// Makes a copy with its own buffers and references. Entries whose field is unknown or whose buffer
// cannot be allocated are left out, so the copy may hold fewer entries than the source.
AI_st_StoredMemory* AI_fn_pCloneStoredMemory(const AI_st_StoredMemory* pInstance,
                                             const AI_st_MemoryDescriptor* pDescriptor)
{
    if (!pInstance)
        return nullptr;
    AI_st_StoredMemory* pCopy = NewInstance(pInstance->m_ulCount);
    if (!pCopy)
        return nullptr;
    for (u32 i = 0; i < pInstance->m_ulCount; ++i) {
        const AI_st_StoredEntry& s = pInstance->m_pstEntries[i];
        const AI_st_DescriptorField* f = FieldOf(pDescriptor, s.m_uwField);
        if (!f)
            continue;
        AI_st_StoredEntry& d = pCopy->m_pstEntries[pCopy->m_ulCount];
        d.m_uwField = s.m_uwField;
        d.m_uwFlags = s.m_uwFlags;
        if (!CopyValue(&d.m_unValue, s.m_unValue, f->m_ulSize, s.m_uwFlags))
            continue;
        // An entry that failed to copy is not counted, and the next one reuses its place.
        ++pCopy->m_ulCount;
    }
    return pCopy;
}

// Needs the descriptor the instance was made with, still alive: an entry's buffer or references
// are released only if its field can be found.
void AI_fn_vFreeStoredMemory(AI_st_StoredMemory* pInstance, const AI_st_MemoryDescriptor* pDescriptor)
{
    if (!pInstance)
        return;
    for (u32 i = 0; i < pInstance->m_ulCount; ++i) {
        AI_st_StoredEntry& s = pInstance->m_pstEntries[i];
        if (const AI_st_DescriptorField* f = FieldOf(pDescriptor, s.m_uwField))
            FreeValue(&s.m_unValue, f->m_ulSize, s.m_uwFlags);
    }
    ENG_fn_vAlignedFree16(pInstance->m_pstEntries);
    ENG_fn_vAlignedFree16(pInstance);
}

// Finds the field's entry or adds an empty one with the field's own flags. The pointer holds only
// until an entry is added that makes the array grow, or the instance is freed.
AI_st_StoredEntry* AI_fn_pStoredMemoryEntry(AI_st_StoredMemory* pInstance, u32 ulField,
                                            const AI_st_MemoryDescriptor* pDescriptor)
{
    const AI_st_DescriptorField* f = FieldOf(pDescriptor, ulField);
    if (!pInstance || !f)
        return nullptr;
    for (u32 i = 0; i < pInstance->m_ulCount; ++i)
        if (pInstance->m_pstEntries[i].m_uwField == ulField)
            return &pInstance->m_pstEntries[i];
    if (pInstance->m_ulCount >= AI_C_ulMaxStoredEntries)
        return nullptr;
    if (pInstance->m_ulCount == pInstance->m_ulCapacity) {
        // Capacity goes 4, 8, 16 and so on, cut to the limit, which the check above guarantees is
        // not yet reached.
        u32 ulCapacity = pInstance->m_ulCapacity ? pInstance->m_ulCapacity * 2 : 4;
        if (ulCapacity > AI_C_ulMaxStoredEntries)
            ulCapacity = AI_C_ulMaxStoredEntries;
        if (!GrowInstance(pInstance, ulCapacity))
            return nullptr;
    }
    AI_st_StoredEntry& e = pInstance->m_pstEntries[pInstance->m_ulCount];
    e.m_uwField = u16(ulField);
    e.m_uwFlags = f->m_uwFlags;
    const AI_un_FieldValue stZero{};
    if (!CopyValue(&e.m_unValue, stZero, f->m_ulSize, e.m_uwFlags))
        return nullptr;
    ++pInstance->m_ulCount;
    return &e;
}

// Replaces the entry's value with a copy of another's. The size comes from pEntry's field, so
// pFrom must hold a value made for a field of the same size.
bool AI_fn_bSetStoredEntryValue(AI_st_StoredEntry* pEntry, const AI_st_StoredEntry* pFrom,
                                const AI_st_MemoryDescriptor* pDescriptor)
{
    const AI_st_DescriptorField* f = FieldOf(pDescriptor, pEntry->m_uwField);
    if (!f || !pFrom)
        return false;
    AI_un_FieldValue stCopy{};
    if (!CopyValue(&stCopy, pFrom->m_unValue, f->m_ulSize, pFrom->m_uwFlags))
        return false;
    // Freed only after the copy succeeded: a failure leaves the old value in place, and copying an
    // entry onto itself never lets go of the last reference in between.
    FreeValue(&pEntry->m_unValue, f->m_ulSize, pEntry->m_uwFlags);
    pEntry->m_unValue = stCopy;
    pEntry->m_uwFlags = pFrom->m_uwFlags;
    return true;
}

// Touches only fields that have an entry, so a reset must come before it, not after. Entries are
// written in order, and of two for the same field the later one stays. The answer is 1 even when
// single entries were skipped.
s32 AI_fn_lApplyStoredMemory(const AI_st_StoredMemory* pInstance, u8* pMemory, u32 ulMemorySize, u32 ulLevel,
                             const AI_st_MemoryDescriptor* pDescriptor)
{
    if (!pInstance || !pMemory)
        return 0;
    for (u32 i = 0; i < pInstance->m_ulCount; ++i) {
        const AI_st_StoredEntry& s = pInstance->m_pstEntries[i];
        const AI_st_DescriptorField* f = FieldOf(pDescriptor, s.m_uwField);
        if (!f || AI_fn_ulFieldLevel(f->m_uwFlags) + ulLevel >= 4)
            continue;
        ApplyValue(&s.m_unValue, pMemory, ulMemorySize, f->m_ulOffset, f->m_ulSize, s.m_uwFlags, 0);
    }
    return 1;
}

// ---------------------------------------------------------------- typed values

s32 AI_fn_lReadTypedValue(u32 ulType, const void* pAddress)
{
    return AIM_fn_lReadTyped(ulType, pAddress);
}

void AI_fn_vWriteTypedValue(s32 lValue, void* pAddress, u32 ulType)
{
    // The value comes first and the type last here, while the read above takes the type first.
    AIM_fn_vWriteTyped(lValue, pAddress, ulType);
}
