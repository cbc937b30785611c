#pragma once
// Animation banks (type 1100) and the lookup of animation items by their
// 16-bit global index.
//
// A bank names animation lists through a tree of references; once the lists
// it asked for are in, it collects them, depth first, into one array that
// the lookup searches. AI code derives banks from others and edits their
// trees.
//
// Entry, little-endian: byte n, u16 L, byte flags. Flags bit 7 clear (flat
// form): the first n keys of the reference table name the lists. Bit 7 set
// (tree form): byte G, G name groups {name, byte k, k names}, then the root
// node: byte kind, byte value, then by kind 1 a name, 2 nothing (the node
// takes the next key of the reference table), 3 and 4 a name and a byte;
// then a byte child count and the children, each a node. Names are
// zero-terminated and skipped. Only keys of animation lists are requested;
// another key leaves its node without a list.
//
// An entry whose tree runs past its data or its reference table is refused
// (reported as damaged) before anything is requested.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct ANI_st_AnimList;
struct ANI_st_AnimSet;

enum : u8 {
    ANI_C_ucNodeNamed = 1,
    ANI_C_ucNodeList = 2,  // a leaf naming an animation list
    ANI_C_ucNodeNamedValue3 = 3,
    ANI_C_ucNodeNamedValue4 = 4,
};
constexpr u8 ANI_C_ucBankTreeForm = 0x80;
constexpr u16 ANI_C_uwNoIndex = 0xFFFF;
// ANI_fn_lFindBankNode: the subtree root is the node sought / it is absent.
constexpr s32 ANI_C_lNodeIsRoot = -1;
constexpr s32 ANI_C_lNodeAbsent = 0xFF00;
// Children of a node: its count is a byte.
constexpr u32 ANI_C_ulMaxChildren = 255;

struct ANI_st_BankNode {
    u8 m_ucKind;            // 0 before reading
    u8 m_ucValue;
    u8 m_ucSecondValue;     // kinds 3 and 4
    u8 m_ucByte;
    s32 m_lKey;             // the list's key, -1 when none
    ANI_st_AnimList* m_pList;  // one reference; null when none or not loaded
    ENG_st_Array m_stChildren;  // ANI_st_BankNode*
};

struct ANI_st_Bank {
    u16 m_uwRefCount;
    u16 m_uwDefaultIndex;   // 0xFFFF after loading
    ENG_st_Array m_stLists; // ANI_st_AnimList*, each one reference
    ANI_st_BankNode* m_pstTree;
    u8 m_ucGroupCount;      // name groups of the resource
    u8 m_ucCopied;          // 1: a copy, not in the loader's address table
};

// ---- resource
void* ANI_fn_pLoadBank(s32 lIndex, void* pData, u32, u32);
// Moves the load buffer's cursor past one zero-terminated string.
void ANI_fn_vSkipString();
// Already-loaded hook: every collected list is refreshed.
void ANI_fn_vRefreshBank(void* pBank, void* pData);
// Completion of the loads a bank asked for (the bank as a cell).
void ANI_fn_vOnBankLoadsDone(u32 ulBank, u32, u32, u32);
void ANI_fn_vOnBankLoaded(ANI_st_Bank* pBank);
// After a world has loaded: the timelines of every set of every list.
void ANI_fn_vPrepareBankTimelines(void* pBank);

// ---- records
// An empty bank (default index 0xFFFF, no tree); null when out of memory.
ANI_st_Bank* ANI_fn_pAllocBank();
void ANI_fn_vReleaseBank(ANI_st_Bank* pBank);
// One more holder of the bank; false when its count is full, the holder then
// going without it (the count as it was).
bool ANI_fn_bHoldBank(ANI_st_Bank* pBank);
// The new bank takes the source's default index, a copy of its tree, its
// group count, its copied byte and its lists (one reference more each).
void ANI_fn_vCopyAnimRecord(ANI_st_Bank* pNew, const ANI_st_Bank* pSource);

// ---- lookup
ANI_st_AnimSet* ANI_fn_pFindBankItem(const ANI_st_Bank* pBank, u16 uwIndex);
// Also the first index of the list that holds it (-1 when none).
ANI_st_AnimSet* ANI_fn_pFindBankListItem(const ANI_st_Bank* pBank, u16 uwIndex, s32* plFirstIndex);
// Through the actor's own list when it has one, else through its bank.
ANI_st_AnimSet* ANI_fn_pGetBankItem(u16 uwIndex, const ANI_st_Actor* pActor);
// The list's item at the index when the list covers it, validity untested.
ANI_st_AnimSet* ANI_fn_pListItemAt(ANI_st_AnimList* pList, u16 uwIndex);
// Not null, with segments and frames.
bool ANI_fn_bIsValidItem(const ANI_st_AnimSet* pItem);

// ---- tree
ANI_st_BankNode* ANI_fn_pNewBankNode();
// Reads a node and its subtree at the load buffer's cursor.
void ANI_fn_vReadBankNode(ANI_st_BankNode* pNode);
// Makes the node a leaf for the key's list and asks for the list (only a
// key of an animation list is asked for).
void ANI_fn_vSetNodeKey(s32 lKey, ANI_st_BankNode* pNode);
// Makes the node a leaf for the list (one reference), keyed as the key
// manager knows it.
void ANI_fn_vSetSlotAnimList(ANI_st_AnimList* pList, ANI_st_BankNode* pNode);
s32 ANI_fn_lFindBankNode(const ANI_st_BankNode* pSought, ANI_st_BankNode* pSubtree, ANI_st_BankNode** ppParent);
bool ANI_fn_bAddBankList(ANI_st_AnimList* pList, ANI_st_BankNode* pTarget, ANI_st_Bank* pBank);
// Inserts at the position (the ones after it shift) or appends beyond the
// count; false when the parent is full or its array cannot grow.
bool ANI_fn_vInsertBankNode(u32 ulPosition, ANI_st_BankNode* pNode, ANI_st_BankNode* pParent);
// Frees the node's descendants and releases its own list and child array.
void ANI_fn_vFreeBankNode(ANI_st_BankNode* pNode);
// A copy of the subtree (every leaf's list one reference more); null when
// out of memory.
ANI_st_BankNode* ANI_fn_pCloneBankNode(const ANI_st_BankNode* pNode);
// Every leaf's list, depth first in child order, with or without a
// reference added.
void ANI_fn_vCollectBankLists(const ANI_st_BankNode* pNode, ENG_st_Array* pLists);
void ANI_fn_vListBankLists(const ANI_st_BankNode* pNode, ENG_st_Array* pLists);
// Releases the collected lists and collects the tree again.
void ANI_fn_vClearAnimList(ANI_st_Bank* pBank);
