#pragma once
// Ordered map from a signed 32-bit key to a value: a red-black tree with
// parent links whose header node tracks the leftmost node, the rightmost node
// and the root, so that the first and last elements are found at once.
#include <new>
#include <utility>

#include "trov/core/trov_memory.h"
#include "trov/core/trov_types.h"

namespace Trov {

struct MapNodeBase {
    MapNodeBase* m_pLeft;
    MapNodeBase* m_pRight;
    MapNodeBase* m_pParent;
    u32 m_ulColour;  // 0 red, 1 black
};

// Red-black tree steps shared by every Map (the header's m_pParent is the
// root, m_pLeft the leftmost and m_pRight the rightmost node).
void MapInsertAndRebalance(bool bLeft, MapNodeBase* pNode, MapNodeBase* pParent, MapNodeBase& header);
MapNodeBase* MapRebalanceForErase(MapNodeBase* pNode, MapNodeBase& header);
MapNodeBase* MapNext(MapNodeBase* pNode);
MapNodeBase* MapPrev(MapNodeBase* pNode);

template <typename V>
class Map {
public:
    struct Node : MapNodeBase {
        s32 m_lKey;
        V m_oValue;
        u32 m_ulExtra;
    };
    struct InsertResult {
        Node* m_pNode;     // the node with the key (null when it could not be made)
        bool m_bInserted;  // false when the key was already there
    };

    explicit Map(Allocator* pAllocator = nullptr) : m_pAllocator(pAllocator) { Reset(); }
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    ~Map() { Clear(); }

    Allocator* GetAllocator() const { return m_pAllocator ? m_pAllocator : GetDefaultAllocator(); }
    u32 Count() const { return m_ulCount; }
    bool IsEmpty() const { return m_ulCount == 0; }

    // The header ends every walk: for (n = First(); n != Header(); n = Next(n)).
    MapNodeBase* Header() { return &m_oHeader; }
    MapNodeBase* Root() const { return m_oHeader.m_pParent; }
    MapNodeBase* First() { return m_oHeader.m_pLeft; }
    MapNodeBase* Last() { return m_oHeader.m_pRight; }
    static MapNodeBase* Next(MapNodeBase* n) { return MapNext(n); }
    static MapNodeBase* Prev(MapNodeBase* n) { return MapPrev(n); }
    static Node* AsNode(MapNodeBase* n) { return static_cast<Node*>(n); }

    Node* Find(s32 key) const
    {
        MapNodeBase* n = m_oHeader.m_pParent;
        while (n) {
            const s32 k = static_cast<Node*>(n)->m_lKey;
            if (key == k)
                return static_cast<Node*>(n);
            n = key < k ? n->m_pLeft : n->m_pRight;
        }
        return nullptr;
    }

    // Inserts a key that is not there yet.
    InsertResult Insert(s32 key, V value)
    {
        MapNodeBase* parent = &m_oHeader;
        MapNodeBase* n = m_oHeader.m_pParent;
        bool left = true;
        while (n) {
            const s32 k = static_cast<Node*>(n)->m_lKey;
            if (key == k)
                return {static_cast<Node*>(n), false};
            parent = n;
            left = key < k;
            n = left ? n->m_pLeft : n->m_pRight;
        }
        void* p = GetAllocator()->AllocAligned(sizeof(Node), alignof(Node) < 4 ? 4 : alignof(Node));
        if (!p)
            return {nullptr, false};
        Node* node = new (p) Node{{nullptr, nullptr, nullptr, 0}, key, std::move(value), 0};
        MapInsertAndRebalance(left, node, parent, m_oHeader);
        ++m_ulCount;
        return {node, true};
    }

    void Erase(MapNodeBase* n)
    {
        Destroy(static_cast<Node*>(MapRebalanceForErase(n, m_oHeader)));
        --m_ulCount;
    }

    bool Erase(s32 key)
    {
        Node* n = Find(key);
        if (!n)
            return false;
        Erase(n);
        return true;
    }

    // Frees every node (left subtree, node, then its right subtree), releasing
    // its value first; the header points at itself again, no root, count 0.
    void Clear()
    {
        FreeSubtree(m_oHeader.m_pParent);
        Reset();
    }

private:
    void Reset()
    {
        m_oHeader.m_pParent = nullptr;
        m_oHeader.m_pLeft = m_oHeader.m_pRight = &m_oHeader;
        m_oHeader.m_ulColour = 0;
        m_ulCount = 0;
    }
    static void Destroy(Node* n)
    {
        n->~Node();
        Trov::Free(n);
    }
    static void FreeSubtree(MapNodeBase* n)
    {
        while (n) {
            FreeSubtree(n->m_pLeft);
            MapNodeBase* right = n->m_pRight;
            Destroy(static_cast<Node*>(n));
            n = right;
        }
    }

    Allocator* m_pAllocator;
    MapNodeBase m_oHeader;
    u32 m_ulCount = 0;
};

}  // namespace Trov
