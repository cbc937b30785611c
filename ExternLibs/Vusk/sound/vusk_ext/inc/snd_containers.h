#pragma once
// The sound engine's containers, all allocating through the memory hooks: a
// doubly linked list, an ordered map (a red-black tree whose head node stands
// for "none" and links to itself when the map is empty) and counted arrays.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include <cstring>
#include <type_traits>

struct sndCListNode {
    sndCListNode* m_pNext;
    sndCListNode* m_pPrevious;
    u32 m_ulKey;
    void* m_pData;
};

class sndCList {
public:
    sndCList() = default;
    ~sndCList() { Clear(); }
    sndCList(const sndCList&) = delete;
    sndCList& operator=(const sndCList&) = delete;

    // Null when the node cannot be allocated.
    sndCListNode* AddTail(u32 ulKey, void* pData);
    // The node must be one of this list's.
    void Remove(sndCListNode* pNode);
    // Relinks a node of this list before another of its nodes (null: at the
    // tail), without allocating.
    void MoveBefore(sndCListNode* pNode, sndCListNode* pBefore);
    // Frees every node.
    void Clear();

    sndCListNode* GetHead() const { return m_pHead; }
    sndCListNode* GetTail() const { return m_pTail; }
    u32 GetCount() const { return m_ulCount; }

private:
    sndCListNode* m_pHead = nullptr;
    sndCListNode* m_pTail = nullptr;
    u32 m_ulCount = 0;
};

// The first node whose key is the key, from the start node (included) or
// else from the head; null when none.
sndCListNode* SND_fn_pFindListNodeByKey(const sndCList* pList, u32 ulKey, sndCListNode* pStart);

struct sndCMapNode {
    sndCMapNode* m_pLeft;
    sndCMapNode* m_pParent;
    sndCMapNode* m_pRight;
    u32 m_ulKey;
    void* m_pValue;
    u8 m_ucRed;
    u8 m_ucIsHead;
};

class sndCMap {
public:
    sndCMap();
    ~sndCMap() { Clear(); }
    sndCMap(const sndCMap&) = delete;
    sndCMap& operator=(const sndCMap&) = delete;

    // The node of the key, or the head.
    sndCMapNode* Find(u32 ulKey);
    // The key's node, made when absent; the head when it cannot be allocated.
    sndCMapNode* Insert(u32 ulKey, void* pValue);
    // Links a node made by the caller (through the memory hooks) under its
    // key; an existing key's node is answered and the new one left unlinked.
    sndCMapNode* InsertNode(sndCMapNode* pNode);
    // Unlinks and frees the key's node; false when the key is absent.
    bool Erase(u32 ulKey);
    // Unlinks a node of this map (not the head) without freeing it.
    void Unlink(sndCMapNode* pNode);
    void Clear();
    // A deep copy of the other map's keys and values; false (this map left
    // empty) when a node cannot be allocated.
    bool CopyFrom(const sndCMap& other);

    sndCMapNode* GetHead() { return &m_stHead; }
    sndCMapNode* GetRoot() const { return m_stHead.m_pParent; }
    // The smallest key's node (the head when empty).
    sndCMapNode* GetFirst() { return m_stHead.m_pLeft; }
    u32 GetCount() const { return m_ulCount; }

    // Key order steps; the head before the first and after the last.
    static sndCMapNode* Predecessor(sndCMapNode* pNode);
    static sndCMapNode* Successor(sndCMapNode* pNode);

private:
    // Colours the new node red, links it as the parent's left or right child
    // and restores the red-black rules.
    void LinkAndRebalance(sndCMapNode* pParent, sndCMapNode* pNode, bool bLeft);
    void RotateLeft(sndCMapNode* pNode);
    void RotateRight(sndCMapNode* pNode);
    void FreeSubtree(sndCMapNode* pNode);

    sndCMapNode m_stHead;
    u32 m_ulCount = 0;
};

// An intrusive doubly linked list: T derives from sndCIntrusiveNode<T>, and
// each node knows the list that owns it. The list allocates nothing.
template <class T>
class sndCIntrusiveList;

template <class T>
struct sndCIntrusiveNode {
    T* m_pNext = nullptr;
    T* m_pPrevious = nullptr;
    sndCIntrusiveList<T>* m_pOwner = nullptr;
};

template <class T>
class sndCIntrusiveList {
public:
    sndCIntrusiveList() = default;
    sndCIntrusiveList(const sndCIntrusiveList&) = delete;
    sndCIntrusiveList& operator=(const sndCIntrusiveList&) = delete;

    // A node already in a list is left where it is (false).
    bool AddTail(T* pNode)
    {
        if (!pNode || pNode->m_pOwner)
            return false;
        pNode->m_pNext = nullptr;
        pNode->m_pPrevious = m_pFirst ? m_pLast : nullptr;
        (m_pLast ? m_pLast->m_pNext : m_pFirst) = pNode;
        m_pLast = pNode;
        pNode->m_pOwner = this;
        ++m_ulCount;
        return true;
    }
    // Links the node right after pAfter, a node of this list.
    bool InsertAfter(T* pAfter, T* pNode)
    {
        if (!pNode || pNode->m_pOwner || !pAfter || pAfter->m_pOwner != this)
            return false;
        pNode->m_pPrevious = pAfter;
        pNode->m_pNext = pAfter->m_pNext;
        (pAfter->m_pNext ? pAfter->m_pNext->m_pPrevious : m_pLast) = pNode;
        pAfter->m_pNext = pNode;
        pNode->m_pOwner = this;
        ++m_ulCount;
        return true;
    }
    // Nothing for a node of another list.
    bool Remove(T* pNode)
    {
        if (!pNode || pNode->m_pOwner != this)
            return false;
        (pNode->m_pPrevious ? pNode->m_pPrevious->m_pNext : m_pFirst) = pNode->m_pNext;
        (pNode->m_pNext ? pNode->m_pNext->m_pPrevious : m_pLast) = pNode->m_pPrevious;
        pNode->m_pNext = pNode->m_pPrevious = nullptr;
        pNode->m_pOwner = nullptr;
        --m_ulCount;
        return true;
    }
    T* GetFirst() const { return m_pFirst; }
    T* GetLast() const { return m_pLast; }
    u32 GetCount() const { return m_ulCount; }

private:
    T* m_pFirst = nullptr;
    T* m_pLast = nullptr;
    u32 m_ulCount = 0;
};

// A counted array of plain values: one block holding the count, then the
// values; the capacity is kept beside it.
template <class T>
class sndCCountedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    sndCCountedArray() = default;
    ~sndCCountedArray() { SND_fn_vFree(m_pBlock); }
    sndCCountedArray(const sndCCountedArray& other) { *this = other; }
    // Copies the count and the values; on a failed allocation this array is
    // left as it was.
    sndCCountedArray& operator=(const sndCCountedArray& other)
    {
        if (this == &other)
            return *this;
        if (Resize(other.GetCount()) && other.GetCount())
            std::memcpy(GetData(), other.GetData(), other.GetCount() * sizeof(T));
        return *this;
    }

    // Keeps the values, grows the capacity when needed; false when the
    // memory cannot be had (nothing changes).
    bool Resize(u32 ulCount)
    {
        if (ulCount > m_ulCapacity) {
            if (ulCount > (0x7FFFFFF0u - kHeader) / sizeof(T))
                return false;
            u8* pNew = static_cast<u8*>(SND_fn_pAlloc(kHeader + ulCount * u32(sizeof(T))));
            if (!pNew)
                return false;
            if (m_pBlock)
                std::memcpy(pNew, m_pBlock, kHeader + GetCount() * sizeof(T));
            SND_fn_vFree(m_pBlock);
            m_pBlock = pNew;
            m_ulCapacity = ulCount;
        }
        if (m_pBlock)
            std::memcpy(m_pBlock, &ulCount, sizeof ulCount);
        return true;
    }

    // Frees the block: count and capacity 0.
    void Clear()
    {
        SND_fn_vFree(m_pBlock);
        m_pBlock = nullptr;
        m_ulCapacity = 0;
    }

    u32 GetCount() const
    {
        u32 ulCount = 0;
        if (m_pBlock)
            std::memcpy(&ulCount, m_pBlock, sizeof ulCount);
        return ulCount;
    }
    u32 GetCapacity() const { return m_ulCapacity; }
    T* GetData() { return m_pBlock ? reinterpret_cast<T*>(m_pBlock + kHeader) : nullptr; }
    const T* GetData() const { return m_pBlock ? reinterpret_cast<const T*>(m_pBlock + kHeader) : nullptr; }
    T& operator[](u32 ulIndex) { return GetData()[ulIndex]; }
    const T& operator[](u32 ulIndex) const { return GetData()[ulIndex]; }

private:
    static constexpr u32 kHeader = alignof(T) > sizeof(u32) ? u32(alignof(T)) : u32(sizeof(u32));
    u8* m_pBlock = nullptr;
    u32 m_ulCapacity = 0;
};

using sndCIntArray = sndCCountedArray<s32>;
using sndCUIntArray = sndCCountedArray<u32>;
template <class T>
using sndCArray = sndCCountedArray<T>;
