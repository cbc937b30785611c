#pragma once
// Linked lists of the core library: the doubly linked list with a sentinel
// whose nodes come from the list's allocator, the intrusive doubly linked list
// (links inside the elements) and the singly linked queue (link in the
// element's first word). None of them locks; their owners do.
#include <new>
#include <utility>

#include "trov/core/trov_memory.h"
#include "trov/core/trov_types.h"

namespace Trov {

template <typename T>
class List {
public:
    struct NodeBase {
        NodeBase* m_pPrev;
        NodeBase* m_pNext;
    };
    struct Node : NodeBase {
        T m_oValue;
    };

    explicit List(Allocator* pAllocator = nullptr) : m_pAllocator(pAllocator) { Reset(); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() { FreeAll(); }

    Allocator* GetAllocator() const { return m_pAllocator ? m_pAllocator : GetDefaultAllocator(); }
    u32 Count() const { return m_ulCount; }
    bool IsEmpty() const { return m_ulCount == 0; }

    // The sentinel ends every walk: for (n = First(); n != End(); n = n->m_pNext).
    NodeBase* End() { return &m_oSentinel; }
    const NodeBase* End() const { return &m_oSentinel; }
    NodeBase* First() { return m_oSentinel.m_pNext; }
    NodeBase* Last() { return m_oSentinel.m_pPrev; }
    static T& Value(NodeBase* n) { return static_cast<Node*>(n)->m_oValue; }

    // New node from the list's allocator before `pos`; null when it cannot be had.
    Node* InsertBefore(NodeBase* pos, T value)
    {
        void* p = GetAllocator()->AllocAligned(sizeof(Node), alignof(Node) < 4 ? 4 : alignof(Node));
        if (!p)
            return nullptr;
        Node* n = new (p) Node{{nullptr, nullptr}, std::move(value)};
        Link(pos, n, n);
        ++m_ulCount;
        return n;
    }
    Node* Append(T value) { return InsertBefore(End(), std::move(value)); }

    // Splices a chain of nodes, linked first to last through m_pNext, at the
    // end. Each node must have been allocated on its own (FreeAll frees them by address).
    void AppendNodes(Node* pFirst, Node* pLast, u32 ulCount)
    {
        NodeBase* prev = nullptr;
        for (NodeBase* n = pFirst;; n = n->m_pNext) {
            n->m_pPrev = prev;
            prev = n;
            if (n == pLast)
                break;
        }
        Link(End(), pFirst, pLast);
        m_ulCount += ulCount;
    }

    // Unlinks a node and frees it.
    void Erase(NodeBase* n)
    {
        n->m_pPrev->m_pNext = n->m_pNext;
        n->m_pNext->m_pPrev = n->m_pPrev;
        --m_ulCount;
        Destroy(static_cast<Node*>(n));
    }

    // Frees every node by address; the sentinel points at itself again.
    void FreeAll()
    {
        NodeBase* n = m_oSentinel.m_pNext;
        while (n != &m_oSentinel) {
            NodeBase* next = n->m_pNext;
            Destroy(static_cast<Node*>(n));
            n = next;
        }
        Reset();
    }

private:
    void Reset()
    {
        m_oSentinel.m_pPrev = m_oSentinel.m_pNext = &m_oSentinel;
        m_ulCount = 0;
    }
    // Links the chain first..last before pos.
    static void Link(NodeBase* pos, NodeBase* first, NodeBase* last)
    {
        first->m_pPrev = pos->m_pPrev;
        last->m_pNext = pos;
        pos->m_pPrev->m_pNext = first;
        pos->m_pPrev = last;
    }
    static void Destroy(Node* n)
    {
        n->~Node();
        Trov::Free(n);
    }

    Allocator* m_pAllocator;
    NodeBase m_oSentinel;
    u32 m_ulCount = 0;
};

// Links embedded in an element of an intrusive list.
template <typename T>
struct ListLinks {
    T* m_pPrev = nullptr;
    T* m_pNext = nullptr;
};

template <typename T, ListLinks<T> T::*Links>
class IntrusiveList {
public:
    T* Head() const { return m_pHead; }
    T* Tail() const { return m_pTail; }
    static T* Next(const T* e) { return (e->*Links).m_pNext; }
    static T* Prev(const T* e) { return (e->*Links).m_pPrev; }
    bool IsEmpty() const { return m_pHead == nullptr; }

    void PushFront(T* e)
    {
        (e->*Links).m_pPrev = nullptr;
        (e->*Links).m_pNext = m_pHead;
        if (m_pHead)
            (m_pHead->*Links).m_pPrev = e;
        else
            m_pTail = e;
        m_pHead = e;
    }

    void PushBack(T* e)
    {
        (e->*Links).m_pNext = nullptr;
        (e->*Links).m_pPrev = m_pTail;
        if (m_pTail)
            (m_pTail->*Links).m_pNext = e;
        else
            m_pHead = e;
        m_pTail = e;
    }

    // Fixes the neighbours (or head and tail) and clears the element's links.
    void Unlink(T* e)
    {
        ListLinks<T>& l = e->*Links;
        if (l.m_pPrev)
            (l.m_pPrev->*Links).m_pNext = l.m_pNext;
        else
            m_pHead = l.m_pNext;
        if (l.m_pNext)
            (l.m_pNext->*Links).m_pPrev = l.m_pPrev;
        else
            m_pTail = l.m_pPrev;
        l.m_pPrev = l.m_pNext = nullptr;
    }

    void MoveToTail(T* e)
    {
        if (e == m_pTail)
            return;
        Unlink(e);
        PushBack(e);
    }

    void Clear() { m_pHead = m_pTail = nullptr; }

private:
    T* m_pHead = nullptr;
    T* m_pTail = nullptr;
};

// Singly linked queue; by default the link is the element's m_pNext.
template <typename T, T* T::*Link = &T::m_pNext>
class Queue {
public:
    T* Head() const { return m_pHead; }
    T* Tail() const { return m_pTail; }
    bool IsEmpty() const { return m_pHead == nullptr; }

    void PushFront(T* e)
    {
        e->*Link = m_pHead;
        m_pHead = e;
        if (!m_pTail)
            m_pTail = e;
    }

    void Append(T* e)
    {
        e->*Link = nullptr;
        if (m_pTail)
            m_pTail->*Link = e;
        else
            m_pHead = e;
        m_pTail = e;
    }

    // Null when empty; the popped element's link is cleared.
    T* PopFront()
    {
        T* e = m_pHead;
        if (!e)
            return nullptr;
        m_pHead = e->*Link;
        if (!m_pHead)
            m_pTail = nullptr;
        e->*Link = nullptr;
        return e;
    }

    // Removes the element after `prev` (the head when prev is null); answers it.
    T* RemoveAfter(T* prev)
    {
        T* e = prev ? prev->*Link : m_pHead;
        if (!e)
            return nullptr;
        if (prev)
            prev->*Link = e->*Link;
        else
            m_pHead = e->*Link;
        if (m_pTail == e)
            m_pTail = prev;
        e->*Link = nullptr;
        return e;
    }

    void Clear() { m_pHead = m_pTail = nullptr; }

private:
    T* m_pHead = nullptr;
    T* m_pTail = nullptr;
};

}  // namespace Trov
