/*
 * Balances a red-black tree as nodes are linked in and taken out, and steps through it in order,
 * working on links and colours without comparing keys. The header stands outside the tree: its
 * parent link is the root, its left and right links are the first and last nodes, and the root's
 * parent link leads back to it. Insertion and erasure keep those three links current. The stepping
 * functions tell the header from the root by colour, so the header must be red and the root black.
 */
#include "trov/core/trov_map.h"

namespace Trov {
namespace {

constexpr u32 kRed = 0;
constexpr u32 kBlack = 1;

// A missing child counts as black, so the erase loop can test nephews that may be null.
bool IsBlack(const MapNodeBase* n)
{
    return !n || n->m_ulColour == kBlack;
}

// A child link; every step below is written once for one side and used
// mirrored for the other.
using Link = MapNodeBase* MapNodeBase::*;
constexpr Link kLeft = &MapNodeBase::m_pLeft;
constexpr Link kRight = &MapNodeBase::m_pRight;

// Rotates x towards `side`: its `other` child takes its place.
void Rotate(MapNodeBase* x, MapNodeBase*& root, Link side, Link other)
{
    MapNodeBase* y = x->*other;
    x->*other = y->*side;
    if (y->*side)
        (y->*side)->m_pParent = x;
    y->m_pParent = x->m_pParent;
    // The root is tested first because its parent is the header, whose left and right links hold
    // the extremes, not children.
    if (x == root)
        root = y;
    else if (x == x->m_pParent->*side)
        x->m_pParent->*side = y;
    else
        x->m_pParent->*other = y;
    y->*side = x;
    x->m_pParent = y;
}

MapNodeBase* Minimum(MapNodeBase* n)
{
    while (n->m_pLeft)
        n = n->m_pLeft;
    return n;
}

MapNodeBase* Maximum(MapNodeBase* n)
{
    while (n->m_pRight)
        n = n->m_pRight;
    return n;
}

}  // namespace

// The caller has already found the place: p's link on the chosen side must be empty, as it is
// overwritten unchecked. When p is the header, bLeft is ignored.
void MapInsertAndRebalance(bool bLeft, MapNodeBase* x, MapNodeBase* p, MapNodeBase& header)
{
    MapNodeBase*& root = header.m_pParent;
    x->m_pParent = p;
    x->m_pLeft = x->m_pRight = nullptr;
    x->m_ulColour = kRed;
    if (p == &header) {
        // First node: root, leftmost and rightmost.
        root = x;
        header.m_pLeft = header.m_pRight = x;
    } else if (bLeft) {
        p->m_pLeft = x;
        if (p == header.m_pLeft)
            header.m_pLeft = x;
    } else {
        p->m_pRight = x;
        if (p == header.m_pRight)
            header.m_pRight = x;
    }

    // A red parent is not the root, so the grandparent is a real node. Inserting 1, 2, 3 puts red
    // 3 under red 2 with no uncle: 2 turns black, 1 turns red and rotates left, and 2 becomes the
    // root.
    while (x != root && x->m_pParent->m_ulColour == kRed) {
        MapNodeBase* grand = x->m_pParent->m_pParent;
        const Link side = x->m_pParent == grand->m_pLeft ? kLeft : kRight;
        const Link other = side == kLeft ? kRight : kLeft;
        MapNodeBase* uncle = grand->*other;
        if (uncle && uncle->m_ulColour == kRed) {
            x->m_pParent->m_ulColour = kBlack;
            uncle->m_ulColour = kBlack;
            grand->m_ulColour = kRed;
            x = grand;
        } else {
            // An inner grandchild is first turned into an outer one: after 1, 3, 2 the node 2
            // rises above 3, and x becomes 3.
            if (x == x->m_pParent->*other) {
                x = x->m_pParent;
                Rotate(x, root, side, other);
            }
            x->m_pParent->m_ulColour = kBlack;
            grand->m_ulColour = kRed;
            Rotate(grand, root, other, side);
        }
    }
    root->m_ulColour = kBlack;
}

// Unlinks z and answers it; nothing is freed, and z's own links are left stale.
MapNodeBase* MapRebalanceForErase(MapNodeBase* z, MapNodeBase& header)
{
    MapNodeBase*& root = header.m_pParent;
    MapNodeBase*& leftmost = header.m_pLeft;
    MapNodeBase*& rightmost = header.m_pRight;
    MapNodeBase* y = z;
    MapNodeBase* x = nullptr;
    MapNodeBase* xParent = nullptr;

    if (!y->m_pLeft) {
        x = y->m_pRight;
    } else if (!y->m_pRight) {
        x = y->m_pLeft;
    } else {
        // Two children: the in-order successor takes z's place.
        y = Minimum(y->m_pRight);
        x = y->m_pRight;
    }

    if (y != z) {
        z->m_pLeft->m_pParent = y;
        y->m_pLeft = z->m_pLeft;
        if (y != z->m_pRight) {
            xParent = y->m_pParent;
            if (x)
                x->m_pParent = y->m_pParent;
            y->m_pParent->m_pLeft = x;
            y->m_pRight = z->m_pRight;
            z->m_pRight->m_pParent = y;
        } else {
            xParent = y;
        }
        if (root == z)
            root = y;
        else if (z->m_pParent->m_pLeft == z)
            z->m_pParent->m_pLeft = y;
        else
            z->m_pParent->m_pRight = y;
        y->m_pParent = z->m_pParent;
        // The successor takes over z's colour with its place, so z now carries the colour the tree
        // really loses.
        const u32 colour = y->m_ulColour;
        y->m_ulColour = z->m_ulColour;
        z->m_ulColour = colour;
        y = z;
    } else {
        xParent = y->m_pParent;
        if (x)
            x->m_pParent = y->m_pParent;
        if (root == z)
            root = x;
        else if (z->m_pParent->m_pLeft == z)
            z->m_pParent->m_pLeft = x;
        else
            z->m_pParent->m_pRight = x;
        if (leftmost == z)
            leftmost = z->m_pRight ? Minimum(x) : z->m_pParent;
        if (rightmost == z)
            rightmost = z->m_pLeft ? Maximum(x) : z->m_pParent;
    }

    // Losing a red node leaves the black counts equal. Losing a black one leaves the paths through
    // x one short, and x may be null, hence the separate xParent.
    if (y->m_ulColour != kRed) {
        while (x != root && IsBlack(x)) {
            const Link side = x == xParent->m_pLeft ? kLeft : kRight;
            const Link other = side == kLeft ? kRight : kLeft;
            // The sibling cannot be null: its side holds at least one black node more than x's.
            MapNodeBase* w = xParent->*other;
            if (w->m_ulColour == kRed) {
                w->m_ulColour = kBlack;
                xParent->m_ulColour = kRed;
                Rotate(xParent, root, side, other);
                w = xParent->*other;
            }
            if (IsBlack(w->*side) && IsBlack(w->*other)) {
                w->m_ulColour = kRed;
                x = xParent;
                xParent = xParent->m_pParent;
            } else {
                // The near nephew is red here; this rotation puts a red node on the far side,
                // which the final rotation needs.
                if (IsBlack(w->*other)) {
                    (w->*side)->m_ulColour = kBlack;
                    w->m_ulColour = kRed;
                    Rotate(w, root, other, side);
                    w = xParent->*other;
                }
                w->m_ulColour = xParent->m_ulColour;
                xParent->m_ulColour = kBlack;
                if (w->*other)
                    (w->*other)->m_ulColour = kBlack;
                Rotate(xParent, root, side, other);
                break;
            }
        }
        if (x)
            x->m_ulColour = kBlack;
    }
    if (!root) {
        leftmost = rightmost = &header;
    }
    return y;
}

MapNodeBase* MapNext(MapNodeBase* x)
{
    if (!x->m_pParent || (x->m_ulColour == kRed && x->m_pParent->m_pParent == x))
        return x;  // the header (empty or not) stays where it is
    if (x->m_pRight) {
        x = x->m_pRight;
        while (x->m_pLeft)
            x = x->m_pLeft;
        return x;
    }
    MapNodeBase* y = x->m_pParent;
    // If the root is the last node, the climb overshoots, because the header's right link is the
    // root: x ends on the header and y on the root, which the final test detects.
    while (x == y->m_pRight) {
        x = y;
        y = y->m_pParent;
    }
    // Stepping past the last node reaches the header.
    return x->m_pRight != y ? y : x;
}

MapNodeBase* MapPrev(MapNodeBase* x)
{
    if (!x->m_pParent)
        return x;  // header of an empty map
    if (x->m_ulColour == kRed && x->m_pParent->m_pParent == x)
        return x->m_pRight;  // header: the last node
    if (x->m_pLeft) {
        MapNodeBase* y = x->m_pLeft;
        while (y->m_pRight)
            y = y->m_pRight;
        return y;
    }
    // From the first node this climb ends on the header, or on the node itself when it is the
    // root.
    MapNodeBase* y = x->m_pParent;
    while (x == y->m_pLeft) {
        x = y;
        y = y->m_pParent;
    }
    return y;
}

}  // namespace Trov
