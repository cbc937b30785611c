#pragma once
// Height-balanced binary search tree over intrusive nodes {m_pLeft,
// m_pRight, ...} keyed by an unsigned 32-bit member. No balance data is kept
// in the nodes: after each change a pass computes subtree heights and rotates
// the first node whose sides differ by two or more, until none does. Meant for
// small trees (the thread registry's records).
#include "trov/core/trov_memory.h"
#include "trov/core/trov_types.h"

namespace Trov {

template <typename Node, u32 Node::*Key>
class BalancedTree {
public:
    Node* Root() const { return m_pRoot; }
    bool IsEmpty() const { return m_pRoot == nullptr; }
    void SetRebalancing(bool bAllowed) { m_bRebalance = bAllowed; }

    // The node with the key (null when none); *ppParent receives its parent.
    Node* Find(u32 key, Node** ppParent = nullptr) const
    {
        Node* parent = nullptr;
        Node* n = m_pRoot;
        while (n && n->*Key != key) {
            parent = n;
            n = key >= n->*Key ? n->m_pRight : n->m_pLeft;
        }
        if (ppParent)
            *ppParent = parent;
        return n;
    }

    // Equal keys go to the right.
    void Insert(Node* node)
    {
        node->m_pLeft = node->m_pRight = nullptr;
        Node** link = &m_pRoot;
        while (*link)
            link = node->*Key >= (*link)->*Key ? &(*link)->m_pRight : &(*link)->m_pLeft;
        *link = node;
        if (m_bRebalance && m_pRoot)
            Rebalance();
    }

    // Answers the removed node (null when no node has the key).
    Node* Remove(u32 key)
    {
        Node** link = &m_pRoot;
        while (*link && (*link)->*Key != key)
            link = key >= (*link)->*Key ? &(*link)->m_pRight : &(*link)->m_pLeft;
        Node* node = *link;
        if (!node)
            return nullptr;
        if (node->m_pLeft && node->m_pRight) {
            // The in-order predecessor takes the node's place and links.
            Node** predLink = &node->m_pLeft;
            while ((*predLink)->m_pRight)
                predLink = &(*predLink)->m_pRight;
            Node* pred = *predLink;
            *predLink = pred->m_pLeft;
            pred->m_pLeft = node->m_pLeft;
            pred->m_pRight = node->m_pRight;
            *link = pred;
        } else {
            *link = node->m_pLeft ? node->m_pLeft : node->m_pRight;
        }
        node->m_pLeft = node->m_pRight = nullptr;
        if (m_bRebalance && m_pRoot)
            Rebalance();
        return node;
    }

    // In-order walk; fn(Node*) must not change the tree.
    template <typename F>
    void ForEach(F&& fn) const
    {
        Node* stack[64];
        u32 depth = 0;
        Node* n = m_pRoot;
        while (n || depth) {
            while (n) {
                if (depth == 64)
                    return;  // deeper than any balanced tree of 32-bit keys
                stack[depth++] = n;
                n = n->m_pLeft;
            }
            n = stack[--depth];
            fn(n);
            n = n->m_pRight;
        }
    }

    // Forgets every node (intrusive: nothing is freed).
    void Clear() { m_pRoot = nullptr; }

    // Frees every node by address (for trees whose nodes were allocated one by one).
    void FreeAll()
    {
        FreeSubtree(m_pRoot);
        m_pRoot = nullptr;
    }

    static s32 Height(const Node* n)
    {
        if (!n)
            return -1;
        const s32 l = Height(n->m_pLeft);
        const s32 r = Height(n->m_pRight);
        return 1 + (l > r ? l : r);
    }

private:
    void Rebalance()
    {
        s32 height;
        while (RebalanceFirst(m_pRoot, height)) {
        }
    }

    // Post-order (left subtree, right subtree, node): rotates the first
    // unbalanced node found and answers true, else the subtree's height.
    static bool RebalanceFirst(Node*& link, s32& height)
    {
        if (!link) {
            height = -1;
            return false;
        }
        s32 l, r;
        if (RebalanceFirst(link->m_pLeft, l) || RebalanceFirst(link->m_pRight, r))
            return true;
        if (l - r >= 2) {
            if (Height(link->m_pLeft->m_pRight) > Height(link->m_pLeft->m_pLeft))
                RotateLeft(link->m_pLeft);
            RotateRight(link);
            return true;
        }
        if (r - l >= 2) {
            if (Height(link->m_pRight->m_pLeft) > Height(link->m_pRight->m_pRight))
                RotateRight(link->m_pRight);
            RotateLeft(link);
            return true;
        }
        height = 1 + (l > r ? l : r);
        return false;
    }

    using Link = Node* Node::*;

    // Rotates the node at `link` towards `side`: its other child takes its place.
    static void Rotate(Node*& link, Link side, Link other)
    {
        Node* n = link;
        Node* up = n->*other;
        n->*other = up->*side;
        up->*side = n;
        link = up;
    }
    static void RotateLeft(Node*& link) { Rotate(link, &Node::m_pLeft, &Node::m_pRight); }
    static void RotateRight(Node*& link) { Rotate(link, &Node::m_pRight, &Node::m_pLeft); }

    static void FreeSubtree(Node* n)
    {
        while (n) {
            FreeSubtree(n->m_pLeft);
            Node* right = n->m_pRight;
            Trov::Free(n);
            n = right;
        }
    }

    Node* m_pRoot = nullptr;
    bool m_bRebalance = true;
};

}  // namespace Trov
