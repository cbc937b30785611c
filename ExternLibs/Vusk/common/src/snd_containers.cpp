/*
 * Two node containers: a doubly linked list, and a red-black tree that keeps one node per u32 key.
 * Nodes come from SND_fn_pAlloc and go back through SND_fn_vFree, while the void pointers they
 * carry are never freed here. In the tree, Insert and Erase search with Find, then hand over to
 * LinkAndRebalance or Unlink, which restore the colour rules through the two rotations. The
 * embedded head node doubles as end marker and as the answer for "not found" or "no memory", so
 * callers test m_ucIsHead instead of null.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"

// ---- sndCList ----

sndCListNode* sndCList::AddTail(u32 ulKey, void* pData)
{
    auto* pNode = static_cast<sndCListNode*>(SND_fn_pAlloc(sizeof(sndCListNode)));
    // On failure the list is left untouched. Keys are not compared, so one key may occur several
    // times.
    if (!pNode)
        return nullptr;
    *pNode = sndCListNode{nullptr, m_pTail, ulKey, pData};
    if (m_pTail)
        m_pTail->m_pNext = pNode;
    else
        m_pHead = pNode;
    m_pTail = pNode;
    ++m_ulCount;
    return pNode;
}

// The node must belong to this list: where a neighbour is missing, the list's own head or tail
// pointer is patched instead. The node is freed, so a loop that removes must read m_pNext first.
void sndCList::Remove(sndCListNode* pNode)
{
    if (!pNode)
        return;
    (pNode->m_pPrevious ? pNode->m_pPrevious->m_pNext : m_pHead) = pNode->m_pNext;
    (pNode->m_pNext ? pNode->m_pNext->m_pPrevious : m_pTail) = pNode->m_pPrevious;
    --m_ulCount;
    SND_fn_vFree(pNode);
}

// Relinks without allocating or freeing, so pointers to the node stay valid and the count does not
// change. A null pBefore moves the node to the tail.
void sndCList::MoveBefore(sndCListNode* pNode, sndCListNode* pBefore)
{
    if (!pNode || pNode == pBefore)
        return;
    (pNode->m_pPrevious ? pNode->m_pPrevious->m_pNext : m_pHead) = pNode->m_pNext;
    (pNode->m_pNext ? pNode->m_pNext->m_pPrevious : m_pTail) = pNode->m_pPrevious;
    pNode->m_pNext = pBefore;
    // Must be read after the node is taken out. With A, B and A moved before B, B's old
    // m_pPrevious is A itself, and A would become its own predecessor.
    pNode->m_pPrevious = pBefore ? pBefore->m_pPrevious : m_pTail;
    (pNode->m_pPrevious ? pNode->m_pPrevious->m_pNext : m_pHead) = pNode;
    (pBefore ? pBefore->m_pPrevious : m_pTail) = pNode;
}

void sndCList::Clear()
{
    for (sndCListNode* pNode = m_pHead; pNode;) {
        // The link has to be saved before the node holding it is freed.
        sndCListNode* pNext = pNode->m_pNext;
        SND_fn_vFree(pNode);
        pNode = pNext;
    }
    m_pHead = m_pTail = nullptr;
    m_ulCount = 0;
}

// The search includes pStart itself. To find a further node with the same key, pass the match's
// m_pNext, but stop when that is null, since null means "from the head".
sndCListNode* SND_fn_pFindListNodeByKey(const sndCList* pList, u32 ulKey, sndCListNode* pStart)
{
    if (!pList)
        return nullptr;
    for (sndCListNode* pNode = pStart ? pStart : pList->GetHead(); pNode; pNode = pNode->m_pNext)
        if (pNode->m_ulKey == ulKey)
            return pNode;
    return nullptr;
}

// ---- sndCMap ----
// The head is every leaf's child and the root's parent; its parent is the
// root, its left the smallest node, its right the largest.

sndCMap::sndCMap()
{
    // The links hold this object's own address, so a map copied byte by byte would still point
    // into the old one; use CopyFrom. The head is black, which ends the repair loop in
    // LinkAndRebalance.
    m_stHead = sndCMapNode{&m_stHead, &m_stHead, &m_stHead, 0, nullptr, 0, 1};
}

sndCMapNode* sndCMap::Find(u32 ulKey)
{
    sndCMapNode* pNode = GetRoot();
    // Ends without a null test because a missing child is the head, and in an empty map the root
    // is the head too.
    while (!pNode->m_ucIsHead) {
        if (ulKey == pNode->m_ulKey)
            return pNode;
        pNode = ulKey < pNode->m_ulKey ? pNode->m_pLeft : pNode->m_pRight;
    }
    return &m_stHead;
}

sndCMapNode* sndCMap::Insert(u32 ulKey, void* pValue)
{
    sndCMapNode* pFound = Find(ulKey);
    // A key already present keeps its old value; pValue is dropped and the existing node returned.
    if (!pFound->m_ucIsHead)
        return pFound;
    auto* pNode = static_cast<sndCMapNode*>(SND_fn_pAlloc(sizeof(sndCMapNode)));
    if (!pNode)
        return &m_stHead;
    *pNode = sndCMapNode{nullptr, nullptr, nullptr, ulKey, pValue, 0, 0};
    return InsertNode(pNode);
}

// Links a node the caller has allocated. If its key is taken, the existing node is returned and
// pNode is neither linked nor freed, so it stays with the caller.
sndCMapNode* sndCMap::InsertNode(sndCMapNode* pNode)
{
    // In an empty tree the loop does not run and the parent stays the head, which LinkAndRebalance
    // reads as "this is the new root".
    sndCMapNode* pParent = &m_stHead;
    bool bLeft = true;
    for (sndCMapNode* p = GetRoot(); !p->m_ucIsHead;) {
        if (pNode->m_ulKey == p->m_ulKey)
            return p;
        pParent = p;
        bLeft = pNode->m_ulKey < p->m_ulKey;
        p = bLeft ? p->m_pLeft : p->m_pRight;
    }
    LinkAndRebalance(pParent, pNode, bLeft);
    return pNode;
}

// Lifts the right child, which must be a real node, into pNode's place without changing the key
// order. With 2 above 4 and 4 above 3 and 5, 4 goes on top, 2 becomes its left child and 3 becomes
// 2's right child.
void sndCMap::RotateLeft(sndCMapNode* pNode)
{
    sndCMapNode* pChild = pNode->m_pRight;
    pNode->m_pRight = pChild->m_pLeft;
    // The head must be skipped: its m_pParent is the root pointer, and writing it here would lose
    // the tree.
    if (!pChild->m_pLeft->m_ucIsHead)
        pChild->m_pLeft->m_pParent = pNode;
    pChild->m_pParent = pNode->m_pParent;
    if (pNode == GetRoot())
        m_stHead.m_pParent = pChild;
    else if (pNode == pNode->m_pParent->m_pLeft)
        pNode->m_pParent->m_pLeft = pChild;
    else
        pNode->m_pParent->m_pRight = pChild;
    pChild->m_pLeft = pNode;
    pNode->m_pParent = pChild;
}

void sndCMap::RotateRight(sndCMapNode* pNode)
{
    sndCMapNode* pChild = pNode->m_pLeft;
    pNode->m_pLeft = pChild->m_pRight;
    if (!pChild->m_pRight->m_ucIsHead)
        pChild->m_pRight->m_pParent = pNode;
    pChild->m_pParent = pNode->m_pParent;
    if (pNode == GetRoot())
        m_stHead.m_pParent = pChild;
    else if (pNode == pNode->m_pParent->m_pRight)
        pNode->m_pParent->m_pRight = pChild;
    else
        pNode->m_pParent->m_pLeft = pChild;
    pChild->m_pRight = pNode;
    pNode->m_pParent = pChild;
}

void sndCMap::LinkAndRebalance(sndCMapNode* pParent, sndCMapNode* pNode, bool bLeft)
{
    pNode->m_pLeft = pNode->m_pRight = &m_stHead;
    pNode->m_pParent = pParent;
    // A red node adds no black to its path, so the one rule it can break is "no red under red",
    // which the loop below repairs.
    pNode->m_ucRed = 1;
    pNode->m_ucIsHead = 0;
    ++m_ulCount;
    if (pParent == &m_stHead) {
        m_stHead.m_pParent = m_stHead.m_pLeft = m_stHead.m_pRight = pNode;
    } else if (bLeft) {
        pParent->m_pLeft = pNode;
        // A new smallest key can only hang to the left of the old smallest, so this test keeps the
        // head's shortcut right without a search.
        if (pParent == m_stHead.m_pLeft)
            m_stHead.m_pLeft = pNode;
    } else {
        pParent->m_pRight = pNode;
        if (pParent == m_stHead.m_pRight)
            m_stHead.m_pRight = pNode;
    }
    // A red father is never the root, so the grandfather is a real node. The black head stops the
    // loop once p is the root.
    for (sndCMapNode* p = pNode; p->m_pParent->m_ucRed;) {
        sndCMapNode* pFather = p->m_pParent;
        sndCMapNode* pGrand = pFather->m_pParent;
        if (pFather == pGrand->m_pLeft) {
            sndCMapNode* pUncle = pGrand->m_pRight;
            // Red father and red uncle: recolouring is enough, but the grandfather is now red and
            // may clash with its own parent, so the check moves up two levels.
            if (pUncle->m_ucRed) {
                pFather->m_ucRed = pUncle->m_ucRed = 0;
                pGrand->m_ucRed = 1;
                p = pGrand;
                continue;
            }
            // An inner grandchild is first turned into an outer one. Inserting 3, 1, 2 gives 2
            // under 1; rotating 1 puts 1 under 2, and the rotation of 3 below then leaves 2 on
            // top.
            if (p == pFather->m_pRight) {
                p = pFather;
                RotateLeft(p);
            }
            p->m_pParent->m_ucRed = 0;
            p->m_pParent->m_pParent->m_ucRed = 1;
            RotateRight(p->m_pParent->m_pParent);
        } else {
            sndCMapNode* pUncle = pGrand->m_pLeft;
            if (pUncle->m_ucRed) {
                pFather->m_ucRed = pUncle->m_ucRed = 0;
                pGrand->m_ucRed = 1;
                p = pGrand;
                continue;
            }
            if (p == pFather->m_pLeft) {
                p = pFather;
                RotateRight(p);
            }
            p->m_pParent->m_ucRed = 0;
            p->m_pParent->m_pParent->m_ucRed = 1;
            RotateLeft(p->m_pParent->m_pParent);
        }
    }
    // The recolouring may have reached the root and left it red.
    GetRoot()->m_ucRed = 0;
}

sndCMapNode* sndCMap::Predecessor(sndCMapNode* pNode)
{
    if (pNode->m_ucIsHead)
        return pNode->m_pRight;  // before the head: the largest
    if (!pNode->m_pLeft->m_ucIsHead) {
        pNode = pNode->m_pLeft;
        while (!pNode->m_pRight->m_ucIsHead)
            pNode = pNode->m_pRight;
        return pNode;
    }
    // Without a left subtree, the predecessor is the first ancestor reached from its right side.
    // From the smallest node the climb ends at the head.
    sndCMapNode* pParent = pNode->m_pParent;
    while (!pParent->m_ucIsHead && pNode == pParent->m_pLeft) {
        pNode = pParent;
        pParent = pParent->m_pParent;
    }
    return pParent;
}

// From the head it gives the smallest node and from the largest node the head, so a walk over the
// map ends on m_ucIsHead.
sndCMapNode* sndCMap::Successor(sndCMapNode* pNode)
{
    if (pNode->m_ucIsHead)
        return pNode->m_pLeft;
    if (!pNode->m_pRight->m_ucIsHead) {
        pNode = pNode->m_pRight;
        while (!pNode->m_pLeft->m_ucIsHead)
            pNode = pNode->m_pLeft;
        return pNode;
    }
    sndCMapNode* pParent = pNode->m_pParent;
    while (!pParent->m_ucIsHead && pNode == pParent->m_pRight) {
        pNode = pParent;
        pParent = pParent->m_pParent;
    }
    return pParent;
}

// Recurses to the right and loops to the left, so the stack depth follows the right turns only.
// The links to the freed nodes are not reset, so the caller must do that.
void sndCMap::FreeSubtree(sndCMapNode* pNode)
{
    while (!pNode->m_ucIsHead) {
        FreeSubtree(pNode->m_pRight);
        sndCMapNode* pLeft = pNode->m_pLeft;
        SND_fn_vFree(pNode);
        pNode = pLeft;
    }
}

void sndCMap::Clear()
{
    FreeSubtree(GetRoot());
    m_stHead.m_pParent = m_stHead.m_pLeft = m_stHead.m_pRight = &m_stHead;
    m_ulCount = 0;
}

// Takes z out of the tree without freeing it. With two children, its successor node is moved into
// its place rather than its contents copied, so pointers to other nodes stay valid.
void sndCMap::Unlink(sndCMapNode* z)
{
    sndCMapNode*& rRoot = m_stHead.m_pParent;
    sndCMapNode* y = z;
    sndCMapNode* x;
    // Kept apart because x may be the head, whose m_pParent is the root and not the parent of the
    // gap.
    sndCMapNode* pXParent;
    if (y->m_pLeft->m_ucIsHead)
        x = y->m_pRight;
    else if (y->m_pRight->m_ucIsHead)
        x = y->m_pLeft;
    else {
        y = y->m_pRight;  // the successor: z has two children
        while (!y->m_pLeft->m_ucIsHead)
            y = y->m_pLeft;
        x = y->m_pRight;
    }
    if (y != z) {
        // The successor takes z's place and colour.
        z->m_pLeft->m_pParent = y;
        y->m_pLeft = z->m_pLeft;
        if (y != z->m_pRight) {
            pXParent = y->m_pParent;
            if (!x->m_ucIsHead)
                x->m_pParent = y->m_pParent;
            y->m_pParent->m_pLeft = x;
            y->m_pRight = z->m_pRight;
            z->m_pRight->m_pParent = y;
        } else {
            // The successor is z's own right child, so x stays where it is, below y.
            pXParent = y;
        }
        if (rRoot == z)
            rRoot = y;
        else if (z->m_pParent->m_pLeft == z)
            z->m_pParent->m_pLeft = y;
        else
            z->m_pParent->m_pRight = y;
        y->m_pParent = z->m_pParent;
        const u8 ucRed = y->m_ucRed;
        y->m_ucRed = z->m_ucRed;
        // After the exchange z holds the colour that really leaves the tree, which is what the
        // test further down reads.
        z->m_ucRed = ucRed;
    } else {
        pXParent = y->m_pParent;
        if (!x->m_ucIsHead)
            x->m_pParent = y->m_pParent;
        if (rRoot == z)
            rRoot = x;
        else if (z->m_pParent->m_pLeft == z)
            z->m_pParent->m_pLeft = x;
        else
            z->m_pParent->m_pRight = x;
        // Only a node with a missing child can be the smallest or largest, so the shortcuts need
        // care in this branch alone.
        if (m_stHead.m_pLeft == z) {
            if (z->m_pRight->m_ucIsHead)
                m_stHead.m_pLeft = z->m_pParent;
            else
                for (m_stHead.m_pLeft = x; !m_stHead.m_pLeft->m_pLeft->m_ucIsHead;)
                    m_stHead.m_pLeft = m_stHead.m_pLeft->m_pLeft;
        }
        if (m_stHead.m_pRight == z) {
            if (z->m_pLeft->m_ucIsHead)
                m_stHead.m_pRight = z->m_pParent;
            else
                for (m_stHead.m_pRight = x; !m_stHead.m_pRight->m_pRight->m_ucIsHead;)
                    m_stHead.m_pRight = m_stHead.m_pRight->m_pRight;
        }
    }
    --m_ulCount;
    if (z->m_ucRed)
        return;  // the removed colour was red: the rules still hold
    // A black node went: x carries an extra black until it can drop it.
    auto bBlack = [](const sndCMapNode* p) { return p->m_ucIsHead || !p->m_ucRed; };
    while (x != rRoot && bBlack(x)) {
        if (x == pXParent->m_pLeft) {
            sndCMapNode* w = pXParent->m_pRight;
            // A red sibling is rotated above the parent, which gives x a black sibling and leads
            // into one of the cases below.
            if (w->m_ucRed) {
                w->m_ucRed = 0;
                pXParent->m_ucRed = 1;
                RotateLeft(pXParent);
                w = pXParent->m_pRight;
            }
            // Painting the sibling red evens out both sides, so the missing black moves up to the
            // parent.
            if (bBlack(w->m_pLeft) && bBlack(w->m_pRight)) {
                w->m_ucRed = 1;
                x = pXParent;
                pXParent = pXParent->m_pParent;
                continue;
            }
            if (bBlack(w->m_pRight)) {
                w->m_pLeft->m_ucRed = 0;
                w->m_ucRed = 1;
                RotateRight(w);
                w = pXParent->m_pRight;
            }
            // Removing 1 from a black 2 over black 1 and 3, with a red 4 under 3, arrives here: 4
            // turns black, 3 rises to the root and 2 drops to its left, so each path has its black
            // count back.
            w->m_ucRed = pXParent->m_ucRed;
            pXParent->m_ucRed = 0;
            if (!w->m_pRight->m_ucIsHead)
                w->m_pRight->m_ucRed = 0;
            RotateLeft(pXParent);
            break;
        }
        sndCMapNode* w = pXParent->m_pLeft;
        if (w->m_ucRed) {
            w->m_ucRed = 0;
            pXParent->m_ucRed = 1;
            RotateRight(pXParent);
            w = pXParent->m_pLeft;
        }
        if (bBlack(w->m_pRight) && bBlack(w->m_pLeft)) {
            w->m_ucRed = 1;
            x = pXParent;
            pXParent = pXParent->m_pParent;
            continue;
        }
        if (bBlack(w->m_pLeft)) {
            w->m_pRight->m_ucRed = 0;
            w->m_ucRed = 1;
            RotateLeft(w);
            w = pXParent->m_pLeft;
        }
        w->m_ucRed = pXParent->m_ucRed;
        pXParent->m_ucRed = 0;
        if (!w->m_pLeft->m_ucIsHead)
            w->m_pLeft->m_ucRed = 0;
        RotateRight(pXParent);
        break;
    }
    // A red x takes up the missing black simply by turning black.
    if (!x->m_ucIsHead)
        x->m_ucRed = 0;
}

bool sndCMap::Erase(u32 ulKey)
{
    sndCMapNode* pNode = Find(ulKey);
    if (pNode->m_ucIsHead)
        return false;
    Unlink(pNode);
    SND_fn_vFree(pNode);
    return true;
}

bool sndCMap::CopyFrom(const sndCMap& other)
{
    // Without this test, Clear would empty the source before it is read.
    if (&other == this)
        return true;
    Clear();
    // Successor uses links alone, so it can walk the other map's nodes. The value pointers are
    // shared by both maps afterwards, and a failed allocation leaves this one empty.
    for (sndCMapNode* p = other.m_stHead.m_pLeft; !p->m_ucIsHead; p = Successor(p))
        if (Insert(p->m_ulKey, p->m_pValue)->m_ucIsHead) {
            Clear();
            return false;
        }
    return true;
}
