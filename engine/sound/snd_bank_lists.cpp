/*
 * Parses bank list files into an array of nodes sorted by key and answers lookups by binary search
 * over it. The reader places each record through FindOrInsert, which shares LowerBound with the
 * lookup, so both depend on the ascending order. A node pointer lasts only until the next
 * insertion or clear, while the id arrays are separate blocks that stay put until their key is
 * read again or the list is cleared. Nothing here takes a lock, so callers must keep a read or
 * clear from overlapping a lookup.
 */
#include "engine/sound/snd_bank_lists.h"

#include <cstring>

#include "trov/core/trov_bytes.h"
#include "trov/core/trov_memory.h"
#include "trov/filesystem/trov_device.h"
#include "trov/filesystem/trov_filesystem.h"

namespace {

constexpr u32 kReadMode = Trov::FileModeRead | Trov::FileModeBlock | Trov::FileModePositionable;

void* Allocate(u64 ullBytes)
{
    // Tested before the cast narrows the size: 0x100000004 bytes would otherwise become a request
    // for 4.
    if (ullBytes == 0 || ullBytes > 0xFFFFFFFFull)
        return nullptr;
    return Trov::GetDefaultAllocator()->Alloc(u32(ullBytes));
}

// A value whose read fails counts as 0.
u32 ReadValue(Trov::File* pFile)
{
    u8 auc[4] = {};
    u32 ulRead = 0;
    if (!Trov::FileSystem::Read(pFile, 4, auc, &ulRead) || ulRead != 4)
        return 0;
    return Trov::ReadU32Le(auc);
}

u64 Remaining(Trov::File* pFile)
{
    u64 ullRemaining = 0;
    return Trov::FileSystem::GetRemaining(pFile, &ullRemaining) ? ullRemaining : 0;
}

// Lower bound of the key among the nodes.
u32 LowerBound(const SND_st_BankList* pstList, u32 ulKey)
{
    // With keys 10, 20, 30 and key 25, the middle 1 (20) moves low to 2, then the middle 2 (30)
    // moves high to 2, giving 2. A key above all others gives the count, so callers check the
    // index before reading a node.
    u32 ulLow = 0, ulHigh = pstList->m_ulCount;
    while (ulLow < ulHigh) {
        const u32 ulMid = ulLow + (ulHigh - ulLow) / 2;
        if (pstList->m_pstNodes[ulMid].m_ulKey < ulKey)
            ulLow = ulMid + 1;
        else
            ulHigh = ulMid;
    }
    return ulLow;
}

// The node of the key, inserted empty when missing; null when memory runs out.
SND_st_BankListNode* FindOrInsert(SND_st_BankList* pstList, u32 ulKey)
{
    const u32 ulAt = LowerBound(pstList, ulKey);
    if (ulAt < pstList->m_ulCount && pstList->m_pstNodes[ulAt].m_ulKey == ulKey)
        return &pstList->m_pstNodes[ulAt];
    if (pstList->m_ulCount == pstList->m_ulCapacity) {
        const u32 ulCapacity = pstList->m_ulCapacity ? pstList->m_ulCapacity * 2 : 16;
        auto* pstNodes = static_cast<SND_st_BankListNode*>(Allocate(u64(ulCapacity) * sizeof(SND_st_BankListNode)));
        // The old array is still in place here, so a failed growth leaves the list intact.
        if (!pstNodes)
            return nullptr;
        if (pstList->m_ulCount)
            std::memcpy(pstNodes, pstList->m_pstNodes, pstList->m_ulCount * sizeof(SND_st_BankListNode));
        Trov::Free(pstList->m_pstNodes);
        pstList->m_pstNodes = pstNodes;
        pstList->m_ulCapacity = ulCapacity;
    }
    SND_st_BankListNode* pstNode = &pstList->m_pstNodes[ulAt];
    // Opens a gap at the sorted position; the ranges overlap, hence memmove. With 3 nodes and
    // position 1, two nodes move up.
    std::memmove(pstNode + 1, pstNode, (pstList->m_ulCount - ulAt) * sizeof(SND_st_BankListNode));
    ++pstList->m_ulCount;
    *pstNode = SND_st_BankListNode{ulKey, 0, nullptr};
    return pstNode;
}

}  // namespace

SND_st_BankList* SND_fn_pstNewBankList()
{
    auto* pstList = static_cast<SND_st_BankList*>(Allocate(sizeof(SND_st_BankList)));
    if (pstList)
        *pstList = SND_st_BankList{nullptr, 0, 0};
    return pstList;
}

void SND_fn_vClearBankList(SND_st_BankList* pstList)
{
    if (!pstList)
        return;
    // The nodes hold the only pointers to the id arrays, so these go before the node array.
    for (u32 i = 0; i < pstList->m_ulCount; ++i)
        Trov::Free(pstList->m_pstNodes[i].m_pulIds);
    Trov::Free(pstList->m_pstNodes);
    *pstList = SND_st_BankList{nullptr, 0, 0};
}

void SND_fn_vFreeBankList(SND_st_BankList* pstList)
{
    if (!pstList)
        return;
    SND_fn_vClearBankList(pstList);
    Trov::Free(pstList);
}

// Records are merged into what the list already holds; a caller wanting only this file's banks
// clears the list first.
bool SND_fn_bReadBankList(const char* szPath, SND_st_BankList* pstList)
{
    Trov::FileSystem* pFs = Trov::GetFileSystem();
    Trov::File* pFile = pFs && szPath && pstList ? pFs->Open(szPath, kReadMode) : nullptr;
    if (!pFile)
        return false;
    if (ReadValue(pFile) != SND_C_ulBankListMagic) {
        pFs->Close(pFile);
        return false;
    }
    bool bResult = true;
    const u32 ulBankCount = ReadValue(pFile);
    // Once the file is exhausted every further record reads as key 0 with no
    // object, which inserts nothing: the loop may stop there.
    for (u32 ulBank = 0; ulBank < ulBankCount && Remaining(pFile) != 0; ++ulBank) {
        const u32 ulKey = ReadValue(pFile);
        u32 ulCount = ReadValue(pFile);
        if (ulCount == 0)
            continue;
        // Ids past the end of the file would all read as 0, which names no
        // object: only the ones the file holds are kept (at least one, so
        // that the record still replaces an earlier list of its key).
        const u64 ullHeld = (Remaining(pFile) + 3) / 4;
        // Rounded up: 10 bytes left give (10 + 3) / 4 = 3 ids, the last one cut short and read as
        // 0. The cap also keeps a huge count in a short file from driving the allocation below.
        if (ulCount > ullHeld)
            ulCount = ullHeld ? u32(ullHeld) : 1;
        SND_st_BankListNode* pstNode = FindOrInsert(pstList, ulKey);
        auto* pulIds = pstNode ? static_cast<u32*>(Allocate(u64(ulCount) * 4)) : nullptr;
        // The new array is made before the old one is freed, so a repeated key keeps its earlier
        // ids on failure; a key just inserted stays as a node with count 0.
        if (!pulIds) {
            bResult = false;
            break;
        }
        for (u32 i = 0; i < ulCount; ++i)
            pulIds[i] = ReadValue(pFile);
        Trov::Free(pstNode->m_pulIds);
        pstNode->m_pulIds = pulIds;
        pstNode->m_ulCount = ulCount;
    }
    pFs->Close(pFile);
    return bResult;
}

const u32* SND_fn_pulGetBankObjects(const SND_st_BankList* pstList, u32 ulKey, u32* pulCount)
{
    if (pulCount)
        *pulCount = 0;
    if (!pstList)
        return nullptr;
    const u32 ulAt = LowerBound(pstList, ulKey);
    // The search only gives the nearest position, so the key itself must still match.
    if (ulAt >= pstList->m_ulCount || pstList->m_pstNodes[ulAt].m_ulKey != ulKey)
        return nullptr;
    if (pulCount)
        *pulCount = pstList->m_pstNodes[ulAt].m_ulCount;
    return pstList->m_pstNodes[ulAt].m_pulIds;
}
