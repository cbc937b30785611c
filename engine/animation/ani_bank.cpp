/*
 * Loads, looks up, copies and edits banks: trees whose leaves refer to animation lists, with a
 * flat array of those lists beside the tree. Loading checks the whole entry, builds the nodes,
 * asks the loader for the lists and gathers them into the array once the last one is in. Item
 * lookups read the flat array and not the tree, so after a tree edit they see the change when
 * ANI_fn_vClearAnimList has rebuilt the array. A leaf and the array each hold their own reference
 * to a list, and both are given back when the bank is released.
 */
#include "engine/animation/ani_bank.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_sets.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// Count byte, u16 and flag byte, which both forms of the entry have.
constexpr u32 kHeaderBytes = 4;

u32 ChildCount(const ANI_st_BankNode* pNode)
{
    return pNode->m_stChildren.m_ulCount;
}

// The index is not checked here; callers keep it below ChildCount. The array is looked up anew
// each time, because an insertion may have moved it.
ANI_st_BankNode* ChildAt(const ANI_st_BankNode* pNode, u32 i)
{
    return ENG_fn_pArrayData<ANI_st_BankNode*>(&pNode->m_stChildren)[i];
}

// Trees come from data and from AI edits, so they may be as deep as an entry
// is long: every walk keeps its own stack instead of recursing.
struct Frame {
    const ANI_st_BankNode* m_pNode;
    // Index of the child to visit next; once it reaches the child count, the node is done.
    u32 m_ulNext;
};

// Depth first in child order: pre on the way down, post once a node's
// children are done. A node whose frame cannot be kept (out of memory) gets
// its post at once and its children are not visited.
template <class Pre, class Post>
void Walk(const ANI_st_BankNode* pRoot, Pre&& pre, Post&& post)
{
    if (!pRoot)
        return;
    ENG_st_Array stStack;
    pre(pRoot);
    Frame stFirst{pRoot, 0};
    if (!ENG_fn_pArrayPush(&stStack, sizeof stFirst, &stFirst)) {
        post(pRoot);
        return;
    }
    while (stStack.m_ulCount) {
        Frame& stTop = ENG_fn_pArrayData<Frame>(&stStack)[stStack.m_ulCount - 1];
        const ANI_st_BankNode* pNode = stTop.m_pNode;
        if (stTop.m_ulNext < ChildCount(pNode)) {
            // The index is advanced before the push below, which may move the stack and leave
            // stTop dangling; nothing uses stTop after that push.
            const ANI_st_BankNode* pChild = ChildAt(pNode, stTop.m_ulNext++);
            if (!pChild)
                continue;
            pre(pChild);
            const Frame stChild{pChild, 0};
            if (!ENG_fn_pArrayPush(&stStack, sizeof stChild, &stChild))
                post(pChild);
            continue;
        }
        // The frame goes before the post call, and the node is not touched afterwards, because
        // ANI_fn_vFreeBankNode frees nodes from its post call.
        --stStack.m_ulCount;
        post(pNode);
    }
    ENG_fn_vArrayFree(&stStack);
}

void NoStep(const ANI_st_BankNode*) {}

// The push comes first, so a failed push leaves no reference without an owner. A failed hold takes
// the new entry off again by lowering the count.
void AppendList(ENG_st_Array* pLists, ANI_st_AnimList* pList, bool bAddRef)
{
    // A list whose count is full is not gathered where it would be held.
    if (ENG_fn_bArrayPushPointer(pLists, pList) && bAddRef && !ANI_fn_bHoldAnimList(pList))
        --pLists->m_ulCount;
}

// Every leaf's list, depth first in child order.
void GatherLists(const ANI_st_BankNode* pNode, ENG_st_Array* pLists, bool bAddRef)
{
    // Leaves whose list has not arrived are passed over. A list used by two leaves is added twice,
    // and with bAddRef it is held twice, which matches one release per entry in ReleaseLists.
    Walk(
        pNode,
        [&](const ANI_st_BankNode* p) {
            if (p->m_ucKind == ANI_C_ucNodeList && p->m_pList)
                AppendList(pLists, p->m_pList, bAddRef);
        },
        NoStep);
}

// Gives back one reference per entry, so it is meant for arrays filled with bAddRef. The storage
// stays for refilling; the owner frees it separately.
void ReleaseLists(ENG_st_Array* pLists)
{
    auto** ppLists = ENG_fn_pArrayData<ANI_st_AnimList*>(pLists);
    for (u32 i = 0; i < pLists->m_ulCount; ++i)
        ANI_fn_vReleaseAnimList(ppLists[i]);
    pLists->m_ulCount = 0;
}

// ---- reading

// One node's own fields at the cursor; its child count. The first pass
// (bCheck) reads the key without asking for its list and counts in
// *pulLoads the loads the second pass will ask for.
u32 ReadNodeFields(LOA_st_LoadBuffer* pBuffer, ANI_st_BankNode* pNode, bool bCheck, u32* pulLoads)
{
    const u8 ucKind = LOA_fn_ucReadByte(pBuffer);
    const u8 ucValue = LOA_fn_ucReadByte(pBuffer);
    u8 ucSecond = 0;
    if (pNode) {
        pNode->m_ucKind = ucKind;
        pNode->m_ucValue = ucValue;
    }
    switch (ucKind) {
    case ANI_C_ucNodeNamed:
        // The skip works on the global load buffer and not on pBuffer, so both have to be the same
        // buffer.
        ANI_fn_vSkipString();
        break;
    case ANI_C_ucNodeList:
        // A key beyond the reference table marks the buffer overrun.
        if (bCheck) {
            // Counts under the same condition as ANI_fn_vSetNodeKey uses to ask for a load. If the
            // two differed, the completion record would wait for the wrong number.
            if (ANI_fn_lTypedIndexOf(LOA_fn_ulReadReference(pBuffer), ANI_C_uwTypeAnimList) >= 0)
                ++*pulLoads;
        } else {
            ANI_fn_vSetNodeKey(s32(LOA_fn_ulReadReference(pBuffer)), pNode);
        }
        break;
    case ANI_C_ucNodeNamedValue3:
    case ANI_C_ucNodeNamedValue4:
        ANI_fn_vSkipString();
        ucSecond = LOA_fn_ucReadByte(pBuffer);
        break;
    default:
        break;
    }
    // Kinds without a second value get 0, also when the node had another value before.
    if (pNode)
        pNode->m_ucSecondValue = ucSecond;
    return LOA_fn_ucReadByte(pBuffer);
}

// The subtree at the cursor into pRoot; false when a node could not be made
// (the nodes made so far stay in the tree). Without a root nothing is built:
// the walk only checks that the subtree lies within the entry.
bool ReadTree(LOA_st_LoadBuffer* pBuffer, ANI_st_BankNode* pRoot, u32* pulLoads)
{
    const bool bCheck = pRoot == nullptr;
    struct Level {
        ANI_st_BankNode* m_pNode;
        u32 m_ulLeft;
    };
    ENG_st_Array stStack;
    bool bOk = true;
    Level stRoot{pRoot, ReadNodeFields(pBuffer, pRoot, bCheck, pulLoads)};
    if (!LOA_fn_bIsOverrun(pBuffer) && !ENG_fn_pArrayPush(&stStack, sizeof stRoot, &stRoot))
        bOk = false;
    // An overrun ends the loop whatever the counts still announce, so a damaged count cannot keep
    // it going.
    while (bOk && stStack.m_ulCount && !LOA_fn_bIsOverrun(pBuffer)) {
        Level& stTop = ENG_fn_pArrayData<Level>(&stStack)[stStack.m_ulCount - 1];
        if (stTop.m_ulLeft == 0) {
            --stStack.m_ulCount;
            continue;
        }
        // Counted down and the parent fetched before the push below, which may move the stack
        // under stTop.
        --stTop.m_ulLeft;
        ANI_st_BankNode* pParent = stTop.m_pNode;
        ANI_st_BankNode* pChild = nullptr;
        if (!bCheck) {
            // The child joins its parent before it is read, so that the tree
            // is whole whenever a list it asks for arrives.
            if (!(pChild = ANI_fn_pNewBankNode()) || !ANI_fn_vInsertBankNode(ANI_C_ulMaxChildren, pChild, pParent)) {
                // The child has no list and no children yet and did not reach the tree, so freeing
                // the record alone is enough.
                ENG_fn_vAlignedFree16(pChild);
                bOk = false;
                break;
            }
        }
        const Level stChild{pChild, ReadNodeFields(pBuffer, pChild, bCheck, pulLoads)};
        // When this push fails the child is already in the tree, so it is freed with the root and
        // not here.
        if (!ENG_fn_pArrayPush(&stStack, sizeof stChild, &stChild))
            bOk = false;
    }
    ENG_fn_vArrayFree(&stStack);
    return bOk && !LOA_fn_bIsOverrun(pBuffer);
}

// The name groups: count byte, then per group a name, a count byte and that
// many names. Only their count is kept.
u8 SkipNameGroups(LOA_st_LoadBuffer* pBuffer)
{
    const u8 ucGroups = LOA_fn_ucReadByte(pBuffer);
    for (u32 g = 0; g < ucGroups && !LOA_fn_bIsOverrun(pBuffer); ++g) {
        ANI_fn_vSkipString();
        const u8 ucNames = LOA_fn_ucReadByte(pBuffer);
        for (u32 k = 0; k < ucNames && !LOA_fn_bIsOverrun(pBuffer); ++k)
            ANI_fn_vSkipString();
    }
    return ucGroups;
}

// The count is set to 0 so that the release goes straight to freeing. The void pointer fits the
// loader's disposal callback.
void FreeBank(void* pBank)
{
    auto* pstBank = static_cast<ANI_st_Bank*>(pBank);
    pstBank->m_uwRefCount = 0;
    ANI_fn_vReleaseBank(pstBank);
}

// The lists are collected once the last load asked for is in: the
// completion record counts the loads actually asked, so that it neither
// waits for loads never asked nor is used up by unrelated ones.
void AwaitLoads(ANI_st_Bank* pBank, u32 ulLoads)
{
    if (ulLoads)
        LOA_fn_vSetRequestNotify(&ANI_fn_vOnBankLoadsDone, ulLoads, Trov::PointerToCell(pBank), 0, 0, 0);
}
// With no load asked, they are collected at once.
void CollectIfNoLoads(ANI_st_Bank* pBank, u32 ulLoads)
{
    if (ulLoads == 0)
        ANI_fn_vOnBankLoaded(pBank);
}

}  // namespace

// ---------------------------------------------------------------- resource

void ANI_fn_vSkipString()
{
    LOA_fn_szReadString(BIG_fn_pGetLoadBuffer());
}

void* ANI_fn_pLoadBank(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!LOA_fn_bFits(pBuffer, kHeaderBytes)) {
        LOA_fn_vReportDamagedEntry(lIndex, ANI_C_uwTypeAnimBank);
        return nullptr;
    }
    // The count is used by the flat form; the tree form has a child count in each node.
    const u32 n = LOA_fn_ucReadByte(pBuffer);
    LOA_fn_uwReadShort(pBuffer);  // the tree's reference count: the loads asked are counted instead
    const bool bTree = (LOA_fn_ucReadByte(pBuffer) & ANI_C_ucBankTreeForm) != 0;

    // First the whole entry is walked: nothing is asked for one that does not
    // hold what it says.
    const LOA_st_ReadMark stMark = LOA_fn_stMark(pBuffer);
    u32 ulLoads = 0;
    bool bWhole;
    if (bTree) {
        SkipNameGroups(pBuffer);
        bWhole = !LOA_fn_bIsOverrun(pBuffer) && ReadTree(pBuffer, nullptr, &ulLoads);
    } else {
        // The sum is taken in 64 bits so that it cannot wrap. With 4 references, the cursor at 0
        // and n = 5, the entry counts as damaged.
        bWhole = u64(pBuffer->m_lReferenceCursor) + n <= LOA_fn_ulReferenceCount(pBuffer);
        for (u32 i = 0; bWhole && i < n; ++i)
            ulLoads += ANI_fn_lTypedIndexOf(LOA_fn_ulReadReference(pBuffer), ANI_C_uwTypeAnimList) >= 0;
    }
    LOA_fn_vRewind(pBuffer, stMark);
    if (!bWhole) {
        LOA_fn_vReportDamagedEntry(lIndex, ANI_C_uwTypeAnimBank);
        return nullptr;
    }

    ANI_st_Bank* pBank = ANI_fn_pAllocBank();
    ANI_st_BankNode* pRoot = pBank ? ANI_fn_pNewBankNode() : nullptr;
    if (!pRoot) {
        // Takes a null bank too, which is the case when the bank itself could not be allocated.
        ANI_fn_vReleaseBank(pBank);
        return nullptr;
    }
    pBank->m_pstTree = pRoot;
    // In the flat form the root keeps this kind and serves as parent of the leaves; in the tree
    // form ReadTree puts the entry's own kind over it.
    pRoot->m_ucKind = ANI_C_ucNodeNamed;

    if (bTree) {
        // Skipped a second time, since the rewind went back before the groups; this also brings
        // the cursor to the tree.
        pBank->m_ucGroupCount = SkipNameGroups(pBuffer);
        AwaitLoads(pBank, ulLoads);
        // The building pass does not change ulLoads, so it still has the checked count for
        // CollectIfNoLoads.
        if (!ReadTree(pBuffer, pRoot, &ulLoads)) {
            // Out of memory half way: the loads not asked give their uses up,
            // and the bank goes once the ones asked have written into it.
            LOA_fn_vSetRequestNotify(nullptr, 0, 0, 0, 0, 0);
            LOA_fn_vDisposeWhenIdle(&FreeBank, pBank);
            return nullptr;
        }
        CollectIfNoLoads(pBank, ulLoads);
        return pBank;
    }

    // The nodes are all made before any load is asked for.
    for (u32 i = 0; i < n; ++i) {
        ANI_st_BankNode* pNode = ANI_fn_pNewBankNode();
        if (!pNode || !ANI_fn_vInsertBankNode(ANI_C_ulMaxChildren, pNode, pRoot)) {
            ENG_fn_vAlignedFree16(pNode);
            ANI_fn_vReleaseBank(pBank);
            return nullptr;
        }
        pNode->m_lKey = s32(LOA_fn_ulReadReference(pBuffer));
    }
    AwaitLoads(pBank, ulLoads);
    for (u32 i = 0; i < n; ++i) {
        ANI_st_BankNode* pNode = ChildAt(pRoot, i);
        ANI_fn_vSetNodeKey(pNode->m_lKey, pNode);
    }
    CollectIfNoLoads(pBank, ulLoads);
    return pBank;
}

// The first word is the cell made in AwaitLoads; the other three were passed as 0 and are ignored.
void ANI_fn_vOnBankLoadsDone(u32 ulBank, u32, u32, u32)
{
    if (auto* pBank = Trov::CellToPointer<ANI_st_Bank>(ulBank))
        ANI_fn_vOnBankLoaded(pBank);
}

// Despite its name, ANI_fn_vClearAnimList fills the array again after emptying it, so a second
// call does not double the entries.
void ANI_fn_vOnBankLoaded(ANI_st_Bank* pBank)
{
    ANI_fn_vClearAnimList(pBank);
}

// Goes through the flat array, so a list used by two leaves is refreshed twice, and nothing
// happens before the lists are gathered.
void ANI_fn_vRefreshBank(void* pBank, void* pData)
{
    auto* pstBank = static_cast<ANI_st_Bank*>(pBank);
    if (!pstBank)
        return;
    auto** ppLists = ENG_fn_pArrayData<ANI_st_AnimList*>(&pstBank->m_stLists);
    for (u32 i = 0; i < pstBank->m_stLists.m_ulCount; ++i)
        ANI_fn_vRefreshAnimList(ppLists[i], pData);
}

// Like the refresh, this reaches the lists already gathered, so it has an effect once the loads
// are in.
void ANI_fn_vPrepareBankTimelines(void* pBank)
{
    auto* pstBank = static_cast<ANI_st_Bank*>(pBank);
    if (!pstBank)
        return;
    auto** ppLists = ENG_fn_pArrayData<ANI_st_AnimList*>(&pstBank->m_stLists);
    for (u32 i = 0; i < pstBank->m_stLists.m_ulCount; ++i) {
        ANI_st_AnimList* pList = ppLists[i];
        for (u32 k = 0; pList && k < pList->m_ucItemCount; ++k)
            ANI_fn_vPrepareSetTimelines(ANI_fn_ppstListItems(pList)[k]);
    }
}

// ---------------------------------------------------------------- records

ANI_st_Bank* ANI_fn_pAllocBank()
{
    auto* pBank = ENG_fn_pNewZeroed16<ANI_st_Bank>();
    // Zero would read as a real index, so the absence of a default is written explicitly. The
    // reference count starts at 0.
    if (pBank)
        pBank->m_uwDefaultIndex = ANI_C_uwNoIndex;
    return pBank;
}

// False for a null bank or when the count takes no further holder; the caller then has no
// reference to give back.
bool ANI_fn_bHoldBank(ANI_st_Bank* pBank)
{
    static ENG_st_HolderKind s_stKind("ANI: bank");
    return pBank && ENG_fn_bTakeHolder(&pBank->m_uwRefCount, &s_stKind);
}

// A count of 3 takes three calls to free the bank, while 0 and 1 both free it at the first. The
// leaves' references go with the tree and the array's references in ReleaseLists.
void ANI_fn_vReleaseBank(ANI_st_Bank* pBank)
{
    if (!pBank)
        return;
    if (pBank->m_uwRefCount > 1) {
        --pBank->m_uwRefCount;
        return;
    }
    pBank->m_uwRefCount = 0;
    if (ANI_st_BankNode* pTree = pBank->m_pstTree) {
        pBank->m_pstTree = nullptr;
        ANI_fn_vFreeBankNode(pTree);
        // ANI_fn_vFreeBankNode empties the node it is given but does not free it, so the root is
        // freed here.
        ENG_fn_vAlignedFree16(pTree);
    }
    ReleaseLists(&pBank->m_stLists);
    ENG_fn_vArrayFree(&pBank->m_stLists);
    // A copy was never handed out by the loader.
    if (!pBank->m_ucCopied)
        ANI_fn_vForgetObject(pBank);
    ENG_fn_vAlignedFree16(pBank);
}

void ANI_fn_vCopyAnimRecord(ANI_st_Bank* pNew, const ANI_st_Bank* pSource)
{
    // Copying a bank onto itself would free the tree and lists that are about to be read.
    if (!pNew || !pSource || pNew == pSource)
        return;
    pNew->m_uwDefaultIndex = pSource->m_uwDefaultIndex;
    if (ANI_st_BankNode* pOld = pNew->m_pstTree) {
        pNew->m_pstTree = nullptr;
        ANI_fn_vFreeBankNode(pOld);
        ENG_fn_vAlignedFree16(pOld);
    }
    pNew->m_pstTree = ANI_fn_pCloneBankNode(pSource->m_pstTree);
    pNew->m_ucGroupCount = pSource->m_ucGroupCount;
    pNew->m_ucCopied = pSource->m_ucCopied;
    // Lists shared by both banks survive this, since the source still holds its own references.
    // The array is then copied from the source's array and not gathered from the new tree. The
    // reference count of pNew is left alone.
    ReleaseLists(&pNew->m_stLists);
    auto** ppLists = ENG_fn_pArrayData<ANI_st_AnimList*>(&pSource->m_stLists);
    for (u32 i = 0; i < pSource->m_stLists.m_ulCount; ++i)
        AppendList(&pNew->m_stLists, ppLists[i], true);
}

// ---------------------------------------------------------------- lookup

bool ANI_fn_bIsValidItem(const ANI_st_AnimSet* pItem)
{
    // An item without entries or without frames has nothing to play and counts as missing.
    return pItem && pItem->m_ucEntryCount != 0 && pItem->m_uwTotalFrames != 0;
}

ANI_st_AnimSet* ANI_fn_pListItemAt(ANI_st_AnimList* pList, u16 uwIndex)
{
    if (!pList || uwIndex < pList->m_uwValue)
        return nullptr;
    // m_uwValue is the index of the list's first item. With a value of 100 and 20 items, index 105
    // gives slot 5, while 99 is refused above and 120 gives offset 20, which is out of range.
    const u32 ulOffset = u32(uwIndex - pList->m_uwValue);
    if (ulOffset >= ANI_C_ucNoEntry || ulOffset >= pList->m_ucItemCount)
        return nullptr;
    return ANI_fn_ppstListItems(pList)[ulOffset];
}

ANI_st_AnimSet* ANI_fn_pFindBankListItem(const ANI_st_Bank* pBank, u16 uwIndex, s32* plFirstIndex)
{
    if (plFirstIndex)
        *plFirstIndex = -1;
    if (!pBank)
        return nullptr;
    auto** ppLists = ENG_fn_pArrayData<ANI_st_AnimList*>(&pBank->m_stLists);
    // The first list with a valid item wins. With 20 items from 100 in one list and 20 from 110 in
    // the next, index 115 gives slot 15 of the first; if that item is not valid, slot 5 of the
    // second, and *plFirstIndex becomes 110.
    for (u32 i = 0; i < pBank->m_stLists.m_ulCount; ++i) {
        ANI_st_AnimSet* pItem = ANI_fn_pListItemAt(ppLists[i], uwIndex);
        if (ANI_fn_bIsValidItem(pItem)) {
            if (plFirstIndex)
                *plFirstIndex = ppLists[i]->m_uwValue;
            return pItem;
        }
    }
    return nullptr;
}

ANI_st_AnimSet* ANI_fn_pFindBankItem(const ANI_st_Bank* pBank, u16 uwIndex)
{
    return ANI_fn_pFindBankListItem(pBank, uwIndex, nullptr);
}

ANI_st_AnimSet* ANI_fn_pGetBankItem(u16 uwIndex, const ANI_st_Actor* pActor)
{
    if (!pActor)
        return nullptr;
    // An actor's own list replaces the bank entirely: an index it lacks is not looked up in the
    // bank. Its item is returned without the validity test of the bank path.
    if (pActor->m_pAnimList)
        return ANI_fn_pListItemAt(pActor->m_pAnimList, uwIndex);
    return ANI_fn_pFindBankItem(pActor->m_pBank, uwIndex);
}

// ---------------------------------------------------------------- tree

ANI_st_BankNode* ANI_fn_pNewBankNode()
{
    auto* pNode = ENG_fn_pNewZeroed16<ANI_st_BankNode>();
    if (pNode)
        pNode->m_lKey = -1;
    return pNode;
}

// Asks for the lists but sets no completion callback and drops the result, so gathering the lists
// afterwards is up to the caller.
void ANI_fn_vReadBankNode(ANI_st_BankNode* pNode)
{
    u32 ulLoads = 0;
    ReadTree(BIG_fn_pGetLoadBuffer(), pNode, &ulLoads);
}

void ANI_fn_vSetNodeKey(s32 lKey, ANI_st_BankNode* pNode)
{
    pNode->m_ucKind = ANI_C_ucNodeList;
    // The key is kept even when it leads to no list of the right type; the node then simply has no
    // list.
    pNode->m_lKey = lKey;
    const s32 lIndex = ANI_fn_lTypedIndexOf(u32(lKey), ANI_C_uwTypeAnimList);
    // The loader gets the address of the node's own field, so the node must not be freed while the
    // load is under way.
    if (LOA_cl_Loader* poLoader = LOA_fn_pGetLoader(); poLoader && lIndex >= 0)
        poLoader->bLoadIndex(lIndex, 1, nullptr, reinterpret_cast<void**>(&pNode->m_pList));
}

void ANI_fn_vSetSlotAnimList(ANI_st_AnimList* pList, ANI_st_BankNode* pNode)
{
    // A list whose count is full is not taken: the node keeps the one it had.
    if (pList && !ANI_fn_bHoldAnimList(pList))
        return;
    // The new list is held before the old one is released. Setting the same list again would
    // otherwise let its count drop to the point of freeing it. A null list empties the slot.
    ANI_fn_vReleaseAnimList(pNode->m_pList);
    pNode->m_pList = pList;
    pNode->m_ucKind = ANI_C_ucNodeList;
    pNode->m_lKey = pList && BIG_fn_poGetKeyManager() ? s32(BIG_fn_lGetKeyOfObject(pList)) : -1;
}

// Returns the child index within the parent, or one of the two special values for the root and for
// absence. The parent is set for a child and stays null in the other cases.
s32 ANI_fn_lFindBankNode(const ANI_st_BankNode* pSought, ANI_st_BankNode* pSubtree, ANI_st_BankNode** ppParent)
{
    if (ppParent)
        *ppParent = nullptr;
    if (!pSought || !pSubtree)
        return ANI_C_lNodeAbsent;
    if (pSought == pSubtree)
        return ANI_C_lNodeIsRoot;
    s32 lFound = ANI_C_lNodeAbsent;
    Walk(
        pSubtree,
        [&](const ANI_st_BankNode* pNode) {
            // The walk itself goes on after a hit, but this condition stops further comparing, so
            // the first match in depth-first order stands.
            for (u32 i = 0; lFound == ANI_C_lNodeAbsent && i < ChildCount(pNode); ++i)
                if (ChildAt(pNode, i) == pSought) {
                    lFound = s32(i);
                    if (ppParent)
                        *ppParent = const_cast<ANI_st_BankNode*>(pNode);
                }
        },
        NoStep);
    return lFound;
}

// The parent owns the node when this returns true; after false the caller still has to free it. A
// position at or beyond the end appends, which is what passing ANI_C_ulMaxChildren does.
bool ANI_fn_vInsertBankNode(u32 ulPosition, ANI_st_BankNode* pNode, ANI_st_BankNode* pParent)
{
    ENG_st_Array& stChildren = pParent->m_stChildren;
    if (stChildren.m_ulCount >= ANI_C_ulMaxChildren || !ENG_fn_bArrayPushPointer(&stChildren, pNode))
        return false;
    auto** ppChildren = ENG_fn_pArrayData<ANI_st_BankNode*>(&stChildren);
    const u32 ulLast = stChildren.m_ulCount - 1;
    if (ulPosition < ulLast) {
        // Inserting N at 1 into A, B, C: the push gives A, B, C, N, the move shifts B and C up by
        // one, and the store gives A, N, B, C.
        std::memmove(&ppChildren[ulPosition + 1], &ppChildren[ulPosition], (ulLast - ulPosition) * sizeof *ppChildren);
        ppChildren[ulPosition] = pNode;
    }
    return true;
}

// A leaf as target gets the new leaf as sibling right before it; another node gets it as first
// child. The flat array is not changed here, so lookups find the list after ANI_fn_vClearAnimList
// has run.
bool ANI_fn_bAddBankList(ANI_st_AnimList* pList, ANI_st_BankNode* pTarget, ANI_st_Bank* pBank)
{
    if (!pList || !pTarget || !pBank || !pBank->m_pstTree)
        return false;
    ANI_st_BankNode* pParent = nullptr;
    const s32 lPosition = ANI_fn_lFindBankNode(pTarget, pBank->m_pstTree, &pParent);
    if (lPosition == ANI_C_lNodeAbsent)
        return false;
    ANI_st_BankNode* pHolder = lPosition == ANI_C_lNodeIsRoot ? pBank->m_pstTree : pParent;
    for (u32 i = 0; i < ChildCount(pHolder); ++i) {
        const ANI_st_BankNode* pChild = ChildAt(pHolder, i);
        if (pChild && pChild->m_ucKind == ANI_C_ucNodeList && pChild->m_pList == pList)
            return false;
    }
    const bool bTargetIsLeaf = pTarget->m_ucKind == ANI_C_ucNodeList;
    // A root that is a leaf has no parent that could take a sibling.
    if (bTargetIsLeaf && lPosition == ANI_C_lNodeIsRoot)
        return false;
    ANI_st_BankNode* pLeaf = ANI_fn_pNewBankNode();
    if (!pLeaf)
        return false;
    ANI_fn_vSetSlotAnimList(pList, pLeaf);
    const bool bAdded = bTargetIsLeaf ? ANI_fn_vInsertBankNode(u32(lPosition), pLeaf, pParent)
                                      : ANI_fn_vInsertBankNode(0, pLeaf, pTarget);
    if (!bAdded) {
        // Gives back the reference the leaf took on the list; the record itself needs its own
        // free.
        ANI_fn_vFreeBankNode(pLeaf);
        ENG_fn_vAlignedFree16(pLeaf);
    }
    return bAdded;
}

// Frees the descendants and empties the node, whose own record stays for the caller to free. The
// post call does the work, because a child array must last until its children are done.
void ANI_fn_vFreeBankNode(ANI_st_BankNode* pNode)
{
    if (!pNode)
        return;
    Walk(pNode, NoStep, [&](const ANI_st_BankNode* pDone) {
        auto* p = const_cast<ANI_st_BankNode*>(pDone);
        ANI_st_AnimList* pList = p->m_pList;
        p->m_pList = nullptr;
        ANI_fn_vReleaseAnimList(pList);
        ENG_fn_vArrayFree(&p->m_stChildren);
        if (p != pNode)
            ENG_fn_vAlignedFree16(p);
    });
}

// Copies the subtree with its own references to the lists, or returns null when a node or the
// stack finds no memory; a partial copy is freed. A leaf whose list has not arrived is copied with
// its key and without a list.
ANI_st_BankNode* ANI_fn_pCloneBankNode(const ANI_st_BankNode* pNode)
{
    if (!pNode)
        return nullptr;
    struct Pair {
        const ANI_st_BankNode* m_pSource;
        ANI_st_BankNode* m_pCopy;
        u32 m_ulNext;
    };
    auto CopyOne = [](const ANI_st_BankNode* pSource) {
        ANI_st_BankNode* pCopy = ANI_fn_pNewBankNode();
        if (!pCopy)
            return pCopy;
        pCopy->m_ucKind = pSource->m_ucKind;
        pCopy->m_ucValue = pSource->m_ucValue;
        pCopy->m_ucSecondValue = pSource->m_ucSecondValue;
        pCopy->m_ucByte = pSource->m_ucByte;
        pCopy->m_lKey = pSource->m_lKey;
        // A list whose count is full is left out of the copy.
        pCopy->m_pList = ANI_fn_bHoldAnimList(pSource->m_pList) ? pSource->m_pList : nullptr;
        return pCopy;
    };
    ANI_st_BankNode* pRoot = CopyOne(pNode);
    if (!pRoot)
        return nullptr;
    ENG_st_Array stStack;
    bool bOk = true;
    const Pair stFirst{pNode, pRoot, 0};
    bOk = ENG_fn_pArrayPush(&stStack, sizeof stFirst, &stFirst) != nullptr;
    while (bOk && stStack.m_ulCount) {
        Pair& stTop = ENG_fn_pArrayData<Pair>(&stStack)[stStack.m_ulCount - 1];
        if (stTop.m_ulNext >= ChildCount(stTop.m_pSource)) {
            --stStack.m_ulCount;
            continue;
        }
        const ANI_st_BankNode* pChild = ChildAt(stTop.m_pSource, stTop.m_ulNext++);
        if (!pChild)
            continue;
        // Taken out before the push at the end of the loop, which may move the stack under stTop.
        ANI_st_BankNode* pParentCopy = stTop.m_pCopy;
        ANI_st_BankNode* pCopy = CopyOne(pChild);
        if (!pCopy || !ANI_fn_vInsertBankNode(ANI_C_ulMaxChildren, pCopy, pParentCopy)) {
            // This copy did not join the tree, so freeing the root below would not reach it.
            ANI_fn_vFreeBankNode(pCopy);
            ENG_fn_vAlignedFree16(pCopy);
            bOk = false;
            break;
        }
        const Pair stChild{pChild, pCopy, 0};
        bOk = ENG_fn_pArrayPush(&stStack, sizeof stChild, &stChild) != nullptr;
    }
    ENG_fn_vArrayFree(&stStack);
    if (!bOk) {
        ANI_fn_vFreeBankNode(pRoot);
        ENG_fn_vAlignedFree16(pRoot);
        return nullptr;
    }
    return pRoot;
}

// The array gets a reference per entry, which the caller gives back one by one.
void ANI_fn_vCollectBankLists(const ANI_st_BankNode* pNode, ENG_st_Array* pLists)
{
    GatherLists(pNode, pLists, true);
}

// The pointers are borrowed: they last as long as the tree holds the lists, and the caller must
// not release them.
void ANI_fn_vListBankLists(const ANI_st_BankNode* pNode, ENG_st_Array* pLists)
{
    GatherLists(pNode, pLists, false);
}

void ANI_fn_vClearAnimList(ANI_st_Bank* pBank)
{
    if (!pBank)
        return;
    // Releasing first does not lose a list that is still in the tree, because its leaf holds a
    // reference of its own. A bank without a tree ends up with an empty array.
    ReleaseLists(&pBank->m_stLists);
    ANI_fn_vCollectBankLists(pBank->m_pstTree, &pBank->m_stLists);
}
