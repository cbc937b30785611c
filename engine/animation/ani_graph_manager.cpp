// The animation graph manager: its node and link pools, the templates it
// keeps, and the graphs built for animation requests.
#include "engine/animation/ani_graph.h"

#include "engine/animation/ani_module.h"
#include "engine/animation/ani_overlay.h"
#include "engine/animation/ani_play_state.h"
#include "engine/animation/ani_requests.h"
#include "engine/animation/ani_sets.h"
#include "engine/foundation/eng_holder_count.h"

#include <cfloat>
#include <initializer_list>
#include <cstring>

namespace {

// The arrays carry no element type, so T has to match the element size the array was filled or
// pushed with.
template <class T>
T* Data(const ENG_st_Array& a)
{
    return ENG_fn_pArrayData<T>(&a);
}

// The array holds exactly n zeroed elements; false when out of memory.
bool Fill(ENG_st_Array* pArray, u32 ulSize, u32 n)
{
    // Freeing first means no old element survives, whatever happens next. A request for zero
    // elements succeeds with the freed array.
    ENG_fn_vArrayFree(pArray);
    if (n == 0)
        return true;
    if (!ENG_fn_bArrayResize(pArray, ulSize, n))
        return false;
    std::memset(pArray->m_pData, 0, size_t(ulSize) * n);
    // The resize only makes room. The count is set here by hand, because these arrays are written
    // by index and not by pushes.
    pArray->m_ulCount = n;
    return true;
}

// False means the push found no memory.
bool PushU16(ENG_st_Array* pArray, u16 uw)
{
    return ENG_fn_pArrayPush(pArray, sizeof uw, &uw) != nullptr;
}

// Puts every node on the free chain in index order. While a node is free its m_ulWord holds the
// next free index, and once in use the same word holds kind and sub-kind. The last entry points at
// the capacity, which ends the chain. Child lists are left untouched.
void ChainNodes(ANI_st_NodePool* p)
{
    for (u32 i = 0; i < p->m_ulCapacity; ++i)
        p->m_astEntries[i].m_ulWord = i + 1;
    p->m_ulFreeCount = p->m_ulCapacity;
    p->m_ulFreeHead = 0;
}

// Links chain like nodes but have a separate m_ulNextFree field, so chaining leaves their ends,
// tag and mask as they were.
void ChainLinks(ANI_st_LinkPool* p)
{
    for (u32 i = 0; i < p->m_ulCapacity; ++i)
        p->m_astEntries[i].m_ulNextFree = i + 1;
    p->m_ulFreeCount = p->m_ulCapacity;
    p->m_ulFreeHead = 0;
}

// Follows the free chain from its head, so the cost grows with the number of free nodes. An index
// past the pool is never met on the chain and gets false, so callers must check the range first.
bool IsFree(const ANI_st_NodePool* p, u32 ulIndex)
{
    u32 ulAt = p->m_ulFreeHead;
    for (u32 n = 0; n < p->m_ulFreeCount && ulAt < p->m_ulCapacity; ++n) {
        if (ulAt == ulIndex)
            return true;
        ulAt = p->m_astEntries[ulAt].m_ulWord;
    }
    return false;
}

// Gives the manager only when both pools exist, so that callers can use either pool without a
// further test.
ANI_st_GraphManager* Manager()
{
    ANI_st_GraphManager* m = ANI_fn_pstGetGraphManager();
    return m && m->m_pstNodes && m->m_pstLinks ? m : nullptr;
}

// A node index that names a node in use (not past the pool).
const ANI_st_GraphNode* NodeAt(const ANI_st_GraphManager* m, u16 uwNode)
{
    return uwNode < m->m_pstNodes->m_ulCapacity ? &m->m_pstNodes->m_astEntries[uwNode] : nullptr;
}

// ---- walks

struct WalkState {
    // Only the first m_ulVisited entries are meaningful; the rest is left unset.
    u16 m_auwVisited[ANI_C_ulWalkNodes];
    u32 m_ulVisited;
    bool m_bOverflow;
};

// A link with an end unset is not followed. ANI_C_uwNoNode as filter follows every tag, and a link
// without a tag belongs to every graph: filter 7 takes links tagged 7 or untagged and skips one
// tagged 3.
bool Follows(const ANI_st_GraphLink& l, u16 uwFilter)
{
    return l.m_uwChild != ANI_C_uwNoNode && l.m_uwParent != ANI_C_uwNoNode &&
           (uwFilter == ANI_C_uwNoNode || l.m_uwTag == ANI_C_uwNoNode || l.m_uwTag == uwFilter);
}

// Animation and empty nodes are leaves. Link creation and the walk both ask here, so a leaf
// neither gains children nor is searched for them.
bool MayHaveChildren(u8 ucKind)
{
    return ucKind != ANI_C_ucNodeAnimation && ucKind != ANI_C_ucNodeEmpty;
}

// Depth first: a node is reported before its links, and pfnBefore and pfnAfter bracket the whole
// subtree of a link's child.
void Walk(WalkState* s, u16 uwFilter, ANI_tdpfnWalkNode pfnNode, u16 uwNode, ANI_st_GraphManager* m,
          ANI_tdpfnWalkLink pfnBefore, ANI_tdpfnWalkLink pfnAfter, void* pUser)
{
    const ANI_st_GraphNode* pstNode = NodeAt(m, uwNode);
    if (!pstNode)
        return;
    // A node reached by a second path is neither reported nor expanded again, though the link
    // leading to it still is reported. This also ends the walk on a cycle, since a node is
    // recorded before its children are entered.
    for (u32 i = 0; i < s->m_ulVisited; ++i)
        if (s->m_auwVisited[i] == uwNode)
            return;
    // The node is dropped but the walk goes on elsewhere, so callbacks may already have run for a
    // partial graph. Only the flag tells the caller.
    if (s->m_ulVisited == ANI_C_ulWalkNodes) {
        s->m_bOverflow = true;
        return;
    }
    s->m_auwVisited[s->m_ulVisited++] = uwNode;
    if (pfnNode)
        pfnNode(uwNode, pUser);
    if (!MayHaveChildren(ANI_fn_ucNodeKind(pstNode)))
        return;
    // This pointer is kept across the recursion, so callbacks must not change the child lists of
    // the graph being walked.
    const u16* puwLinks = Data<u16>(pstNode->m_stChildLinks);
    for (u32 i = 0; i < pstNode->m_stChildLinks.m_ulCount; ++i) {
        const u16 uwLink = puwLinks[i];
        if (uwLink >= m->m_pstLinks->m_ulCapacity)
            continue;
        const ANI_st_GraphLink& l = m->m_pstLinks->m_astEntries[uwLink];
        if (!Follows(l, uwFilter))
            continue;
        if (pfnBefore)
            pfnBefore(uwLink, pUser);
        Walk(s, uwFilter, pfnNode, l.m_uwChild, m, pfnBefore, pfnAfter, pUser);
        if (pfnAfter)
            pfnAfter(uwLink, pUser);
    }
}

// ---- template build

struct MeasureState {
    ANI_st_GraphManager* m_pstManager;
    ANI_st_GraphMeasure m_stMeasure;
    // Links between the root and the current point of the walk: raised before a child is entered
    // and lowered after it.
    u32 m_ulDepth;
};

// Callbacks cannot stop a walk, so a failed push is gathered in m_bFailed and looked at once the
// walk is over.
struct BuildState {
    ANI_st_GraphManager* m_pstManager;
    ANI_st_GraphTemplate* m_pstTemplate;
    bool m_bFailed;
};

// A linear search that returns a u8. ANI_C_ucNoPosition is both the answer for a miss and the
// limit of the search, so an element at or past that position is not found.
u8 Find(const ENG_st_Array& a, u16 uw)
{
    const u16* p = Data<u16>(a);
    for (u32 i = 0; i < a.m_ulCount && i < ANI_C_ucNoPosition; ++i)
        if (p[i] == uw)
            return u8(i);
    return ANI_C_ucNoPosition;
}

// Longest run of links from the node at ulPosition; false on a cycle.
// aucMark: 0 unseen, 1 on the current path, 2 done (depth in aulDepth).
bool Deepest(const ANI_st_GraphTemplate* t, u32 ulPosition, u8* aucMark, u32* aulDepth)
{
    // A finished node keeps its depth, so a subtree shared by several parents is worked out once.
    if (aucMark[ulPosition] == 2)
        return true;
    // Meeting a node that is still on the current path means that the path has come back to
    // itself.
    if (aucMark[ulPosition] == 1)
        return false;
    aucMark[ulPosition] = 1;
    u32 ulDeepest = 0;
    const u16 uwFirst = Data<u16>(t->m_stFirstChild)[ulPosition];
    const u16 uwCount = Data<u16>(t->m_stChildCount)[ulPosition];
    for (u32 c = 0; c < uwCount; ++c) {
        const u32 ulChild = Data<u16>(t->m_stChildNode)[uwFirst + c];
        if (!Deepest(t, ulChild, aucMark, aulDepth))
            return false;
        // One link more than the child's own depth: in a root, layer, animation chain the
        // animation gets 0, the layer 1 and the root 2.
        if (aulDepth[ulChild] + 1 > ulDeepest)
            ulDeepest = aulDepth[ulChild] + 1;
    }
    aulDepth[ulPosition] = ulDeepest;
    aucMark[ulPosition] = 2;
    return true;
}

// Frees what the template owns but not the template record itself.
void FreeTemplateArrays(ANI_st_GraphTemplate* t)
{
    for (ENG_st_Array* a : {&t->m_stNodes, &t->m_stLinks, &t->m_stAnimNodes, &t->m_stFirstChild, &t->m_stChildCount,
                            &t->m_stChildLink, &t->m_stChildNode})
        ENG_fn_vArrayFree(a);
}

void FreeBindingArrays(ANI_st_GraphBinding* b)
{
    ENG_fn_vArrayFree(&b->m_stStates);
    ENG_fn_vArrayFree(&b->m_stWeights);
    // Cursors hold a play state and an item, which must be released while the cursor array still
    // exists.
    ANI_st_NodeCursor* c = Data<ANI_st_NodeCursor>(b->m_stCursors);
    for (u32 i = 0; i < b->m_stCursors.m_ulCount; ++i)
        ANI_fn_vResetNodeCursor(&c[i]);
    ENG_fn_vArrayFree(&b->m_stCursors);
}

}  // namespace

// ---------------------------------------------------------------- pools and manager

ANI_st_NodePool* ANI_fn_pCreateNodePool()
{
    auto* p = static_cast<ANI_st_NodePool*>(ANI_fn_pModuleAlloc(sizeof(ANI_st_NodePool)));
    if (p) {
        p->m_ulCapacity = ANI_C_ulGraphPoolSize;
        ChainNodes(p);
    }
    return p;
}

ANI_st_LinkPool* ANI_fn_pCreateLinkPool()
{
    auto* p = static_cast<ANI_st_LinkPool*>(ANI_fn_pModuleAlloc(sizeof(ANI_st_LinkPool)));
    if (p) {
        p->m_ulCapacity = ANI_C_ulGraphPoolSize;
        ChainLinks(p);
    }
    return p;
}

// Only the free chains and the template count change here. Child lists and templates are not
// freed, so with graphs in use ANI_fn_vResetGraphManager is the call to make.
void ANI_fn_vResetGraphPools(ANI_st_GraphManager* pstManager)
{
    if (pstManager->m_pstNodes)
        ChainNodes(pstManager->m_pstNodes);
    if (pstManager->m_pstLinks)
        ChainLinks(pstManager->m_pstLinks);
    pstManager->m_stTemplates.m_ulCount = 0;
}

// Pass -1 to start and then the last result, until -1 comes back. The 64-bit counter keeps the
// largest s32 index from overflowing when 1 is added. Each step searches the free chain again, so
// a full scan is slow.
s32 ANI_fn_lNextUsedNode(const ANI_st_NodePool* pstPool, s32 lIndex)
{
    for (s64 i = s64(lIndex) + 1; i < s64(pstPool->m_ulCapacity); ++i)
        if (!IsFree(pstPool, u32(i)))
            return s32(i);
    return -1;
}

// Frees templates whether or not someone still holds them; a handle kept by a holder then finds no
// template, or later another one that took its slot. With bFreeAll 0 the template in slot 0 stays,
// with its count.
void ANI_fn_vFreeTemplates(ANI_st_GraphManager* pstManager, u8 bFreeAll)
{
    ENG_st_Array& table = pstManager->m_stTemplates;
    auto** ppt = Data<ANI_st_GraphTemplate*>(table);
    for (u32 i = bFreeAll ? 0 : 1; i < table.m_ulCount; ++i) {
        if (ANI_st_GraphTemplate* t = ppt[i]) {
            ppt[i] = nullptr;
            // Brings the count down to 1 so that the last release frees: a count of 3 takes two
            // releases here and a third below. A count of 0 skips the loop and is set to 1.
            for (u32 n = t->m_uwRefCount; n > 1; --n)
                ANI_fn_vReleaseTemplate(t);
            t->m_uwRefCount = 1;
            ANI_fn_vReleaseTemplate(t);
        }
    }
    if (bFreeAll || table.m_ulCount == 0) {
        ENG_fn_vArrayFree(&table);
        return;
    }
    table.m_ulCount = 1;
}

void ANI_fn_vResetGraphManager(ANI_st_GraphManager* pstManager, u8 bRebuild, u8 bFreeAll)
{
    if (!pstManager)
        return;
    if (ANI_st_NodePool* p = pstManager->m_pstNodes) {
        // One pass over the free chain instead of one per node.
        bool abFree[ANI_C_ulGraphPoolSize] = {};
        // The free nodes must be known first, because only nodes in use own a child list to free.
        u32 ulAt = p->m_ulFreeHead;
        for (u32 n = 0; n < p->m_ulFreeCount && ulAt < p->m_ulCapacity; ++n) {
            abFree[ulAt] = true;
            ulAt = p->m_astEntries[ulAt].m_ulWord;
        }
        for (u32 i = 0; i < p->m_ulCapacity; ++i)
            if (!abFree[i]) {
                p->m_astEntries[i].m_ulWord = 255;
                ENG_fn_vArrayFree(&p->m_astEntries[i].m_stChildLinks);
            }
        // Has to follow the passes above, since it rewrites the words that form the old chain.
        ChainNodes(p);
    }
    if (ANI_st_LinkPool* p = pstManager->m_pstLinks) {
        ChainLinks(p);
        for (u32 i = 0; i < p->m_ulCapacity; ++i) {
            // The walk does not ask whether a link is free, so both ends are cleared to make
            // Follows refuse it.
            p->m_astEntries[i].m_uwChild = ANI_C_uwNoNode;
            p->m_astEntries[i].m_uwParent = ANI_C_uwNoNode;
            p->m_astEntries[i].m_ucMask = ANI_C_ucNoMask;
        }
    }
    // With bFreeAll 0 the template in slot 0 outlives its nodes. The fresh chains hand out indices
    // from 0 again, so if the request graph was built first on fresh pools, rebuilding it gives
    // the same indices and the kept template fits it.
    ANI_fn_vFreeTemplates(pstManager, bFreeAll);
    if (bRebuild)
        if (ANI_st_RequestContext* pstContext = ANI_fn_pstGetRequestContext())
            ANI_fn_vBuildRequestGraph(pstContext);
}

void ANI_fn_vFreeGraphManager(ANI_st_GraphManager* pstManager)
{
    // Must come before the pools are freed, because the child lists are reached through the nodes.
    // With the pools gone Manager() gives null, so handles find no template and nothing can be
    // created.
    ANI_fn_vResetGraphManager(pstManager, 0, 1);
    ANI_fn_vModuleFree(pstManager->m_pstNodes);
    ANI_fn_vModuleFree(pstManager->m_pstLinks);
    pstManager->m_pstNodes = nullptr;
    pstManager->m_pstLinks = nullptr;
}

// ---------------------------------------------------------------- graph building

u8 ANI_fn_ucNodeKind(const ANI_st_GraphNode* pstNode)
{
    // The low four bits are the kind and the next four the sub-kind, so sub-kind 3 adds 0x30 to
    // the word. This means something only for a node in use, as a free node keeps a chain index
    // there.
    return u8(pstNode->m_ulWord & 0x0F);
}

// Returns the new node's pool index, or -1 when there is no manager or no free node.
s32 ANI_fn_lCreateNode(u8 ucKind, u8 ucSubKind)
{
    ANI_st_GraphManager* m = Manager();
    if (!m)
        return -1;
    ANI_st_NodePool* p = m->m_pstNodes;
    if (p->m_ulFreeCount == 0 || p->m_ulFreeHead >= p->m_ulCapacity)
        return -1;
    const u32 ulIndex = p->m_ulFreeHead;
    ANI_st_GraphNode& n = p->m_astEntries[ulIndex];
    // The next free index must be read before the kind overwrites the same word.
    p->m_ulFreeHead = n.m_ulWord;
    --p->m_ulFreeCount;
    // Sub-kind 3 only means something to a root node.
    const u8 ucSub = (ucSubKind == 3 && (ucKind & 0x0F) != ANI_C_ucNodeRoot) ? 0 : u8(ucSubKind & 0x0F);
    n.m_ulWord = u32(ucSub << 4) | (ucKind & 0x0F);
    // Any storage the entry still had is overwritten, not freed, so a node should return to the
    // chain without a list.
    n.m_stChildLinks = {};
    return s32(ulIndex);
}

// Two answers mean failure: ANI_C_uwNoNode when the parent is past the pool, free or a leaf, and
// -1 when there is no manager, free link or memory. uwChild is stored unchecked.
s32 ANI_fn_lCreateLink(u16 uwChild, u16 uwParent, u8 ucMask, u16 uwTag)
{
    ANI_st_GraphManager* m = Manager();
    if (!m)
        return -1;
    // The range test comes first because IsFree answers false for an index past the pool.
    if (uwParent >= m->m_pstNodes->m_ulCapacity || IsFree(m->m_pstNodes, uwParent))
        return ANI_C_uwNoNode;
    ANI_st_GraphNode& parent = m->m_pstNodes->m_astEntries[uwParent];
    if (!MayHaveChildren(ANI_fn_ucNodeKind(&parent)))
        return ANI_C_uwNoNode;
    ANI_st_LinkPool* p = m->m_pstLinks;
    if (p->m_ulFreeCount == 0 || p->m_ulFreeHead >= p->m_ulCapacity)
        return -1;
    const u32 ulIndex = p->m_ulFreeHead;
    // The parent's list grows first, so that running out of memory takes nothing.
    if (!PushU16(&parent.m_stChildLinks, u16(ulIndex)))
        return -1;
    ANI_st_GraphLink& l = p->m_astEntries[ulIndex];
    // The chain moves on before the assignment below replaces the whole entry.
    p->m_ulFreeHead = l.m_ulNextFree;
    --p->m_ulFreeCount;
    l = {0, uwTag, uwChild, uwParent, ucMask};
    return s32(ulIndex);
}

// ---------------------------------------------------------------- walks

s32 ANI_fn_lWalkGraph(u16 uwFilter, ANI_tdpfnWalkNode pfnNode, u16 uwRoot, ANI_st_GraphManager* pstManager,
                      ANI_tdpfnWalkLink pfnBefore, ANI_tdpfnWalkLink pfnAfter, void* pUser)
{
    // Gives the number of nodes visited, 0 without pools and -1 when the visited list ran full.
    // Each callback may be null. The state lives on the stack, so a callback may start another
    // walk.
    if (!pstManager || !pstManager->m_pstNodes || !pstManager->m_pstLinks)
        return 0;
    WalkState s;
    s.m_ulVisited = 0;
    s.m_bOverflow = false;
    Walk(&s, uwFilter, pfnNode, uwRoot, pstManager, pfnBefore, pfnAfter, pUser);
    return s.m_bOverflow ? -1 : s32(s.m_ulVisited);
}

ANI_st_GraphMeasure ANI_fn_stMeasureGraph(u16 uwRoot, u16 uwGraphId)
{
    // Without a manager the caller gets an all-zero measure, which ANI_fn_pBuildTemplate refuses
    // for having no nodes.
    MeasureState s = {Manager(), {}, 0};
    if (!s.m_pstManager)
        return s.m_stMeasure;
    const s32 lVisited = ANI_fn_lWalkGraph(
        uwGraphId,
        [](u16 uwNode, void* pUser) {
            auto* s = static_cast<MeasureState*>(pUser);
            const ANI_st_GraphNode& n = s->m_pstManager->m_pstNodes->m_astEntries[uwNode];
            ++s->m_stMeasure.m_ulNodes;
            const u8 k = ANI_fn_ucNodeKind(&n);
            s->m_stMeasure.m_ulAnimationNodes += k == ANI_C_ucNodeAnimation;
            s->m_stMeasure.m_ulEmptyNodes += k == ANI_C_ucNodeEmpty;
            // Counts the whole child list, including links the filter skips, so this is an upper
            // limit for the graph measured.
            if (MayHaveChildren(k) && n.m_stChildLinks.m_ulCount > s->m_stMeasure.m_ulMostChildren)
                s->m_stMeasure.m_ulMostChildren = n.m_stChildLinks.m_ulCount;
        },
        uwRoot, s.m_pstManager,
        [](u16, void* pUser) {
            auto* s = static_cast<MeasureState*>(pUser);
            ++s->m_stMeasure.m_ulLinks;
            // The deepest point of this walk, which can be less than the longest path, as a shared
            // node is expanded only on its first visit.
            if (++s->m_ulDepth > s->m_stMeasure.m_ulDepth)
                s->m_stMeasure.m_ulDepth = s->m_ulDepth;
        },
        [](u16, void* pUser) { --static_cast<MeasureState*>(pUser)->m_ulDepth; }, &s);
    s.m_stMeasure.m_bOverflow = lVisited < 0;
    return s.m_stMeasure;
}

// ---------------------------------------------------------------- templates

ANI_st_GraphTemplate* ANI_fn_pBuildTemplate(u16 uwRoot, u16 uwGraphId)
{
    // Copies the part of the graph under uwRoot that uwGraphId selects into position tables. Later
    // changes to the links do not reach a template already built. The reference count is left for
    // the caller to set.
    ANI_st_GraphManager* m = Manager();
    if (!m || uwRoot >= m->m_pstNodes->m_ulCapacity || IsFree(m->m_pstNodes, uwRoot))
        return nullptr;
    const ANI_st_GraphMeasure g = ANI_fn_stMeasureGraph(uwRoot, uwGraphId);
    // Positions index the node slots and link weights of the evaluation record, so a graph larger
    // than those arrays is refused here.
    if (g.m_bOverflow || g.m_ulNodes == 0 || g.m_ulNodes > ANI_C_ulEvalNodes || g.m_ulLinks > ANI_C_ulEvalLinks)
        return nullptr;

    // The arrays inside are used without being set first, so the build depends on zeroed memory
    // from the allocator.
    auto* t = static_cast<ANI_st_GraphTemplate*>(ANI_fn_pModuleAlloc(sizeof(ANI_st_GraphTemplate)));
    if (!t)
        return nullptr;
    t->m_uwRoot = uwRoot;
    t->m_uwGraphId = uwGraphId;
    t->m_uwAnimationNodes = u16(g.m_ulAnimationNodes);
    t->m_uwEmptyNodes = u16(g.m_ulEmptyNodes);
    // The first three arrays get room only, because pushes fill them and their count gives the
    // next position. The four child tables are written by index, so they need their full count
    // from the start.
    bool bOk = ENG_fn_bArrayResize(&t->m_stNodes, 2, g.m_ulNodes) &&
               (g.m_ulLinks == 0 || ENG_fn_bArrayResize(&t->m_stLinks, 2, g.m_ulLinks)) &&
               (g.m_ulAnimationNodes == 0 || ENG_fn_bArrayResize(&t->m_stAnimNodes, 2, g.m_ulAnimationNodes)) &&
               Fill(&t->m_stFirstChild, 2, g.m_ulNodes) && Fill(&t->m_stChildCount, 2, g.m_ulNodes) &&
               Fill(&t->m_stChildLink, 2, g.m_ulLinks) && Fill(&t->m_stChildNode, 2, g.m_ulLinks);

    // Starting as failed when memory ran out sends the build past both stages to the clean-up.
    BuildState s = {m, t, !bOk};
    if (bOk) {
        // Nodes and links in walk order.
        ANI_fn_lWalkGraph(
            uwGraphId,
            [](u16 uwNode, void* pUser) {
                auto* s = static_cast<BuildState*>(pUser);
                const u16 uwPosition = u16(s->m_pstTemplate->m_stNodes.m_ulCount);
                s->m_bFailed |= !PushU16(&s->m_pstTemplate->m_stNodes, uwNode);
                // The animation list holds positions within the template, not pool indices.
                if (ANI_fn_ucNodeKind(&s->m_pstManager->m_pstNodes->m_astEntries[uwNode]) == ANI_C_ucNodeAnimation)
                    s->m_bFailed |= !PushU16(&s->m_pstTemplate->m_stAnimNodes, uwPosition);
            },
            uwRoot, m,
            [](u16 uwLink, void* pUser) {
                auto* s = static_cast<BuildState*>(pUser);
                s->m_bFailed |= !PushU16(&s->m_pstTemplate->m_stLinks, uwLink);
            },
            nullptr, &s);
    }
    if (!s.m_bFailed) {
        // The child table: counts, first entries, then the entries in the
        // order of each parent's child links.
        auto count = [](u16 uwLink, void* pUser) {
            auto* s = static_cast<BuildState*>(pUser);
            ANI_st_GraphTemplate* t = s->m_pstTemplate;
            const u8 p = ANI_fn_ucFindNodePosition(t, s->m_pstManager->m_pstLinks->m_astEntries[uwLink].m_uwParent);
            if (p != ANI_C_ucNoPosition)
                ++Data<u16>(t->m_stChildCount)[p];
        };
        ANI_fn_lWalkGraph(uwGraphId, nullptr, uwRoot, m, count, nullptr, &s);
        // With a root, one layer and two animations the counts are 1, 2, 0, 0, which gives first
        // entries 0, 1, 3, 3.
        u16* puwFirst = Data<u16>(t->m_stFirstChild);
        u16* puwCount = Data<u16>(t->m_stChildCount);
        for (u32 i = 1; i < g.m_ulNodes; ++i)
            puwFirst[i] = u16(puwFirst[i - 1] + puwCount[i - 1]);
        // The counts start again from zero because the second walk uses them as write cursors: the
        // layer's second child goes to entry 1 + 1 = 2. They end at their former values.
        std::memset(puwCount, 0, 2 * g.m_ulNodes);
        auto enter = [](u16 uwLink, void* pUser) {
            auto* s = static_cast<BuildState*>(pUser);
            ANI_st_GraphTemplate* t = s->m_pstTemplate;
            const ANI_st_GraphLink& l = s->m_pstManager->m_pstLinks->m_astEntries[uwLink];
            const u8 p = ANI_fn_ucFindNodePosition(t, l.m_uwParent);
            const u8 c = ANI_fn_ucFindNodePosition(t, l.m_uwChild);
            const u8 k = ANI_fn_ucFindLinkPosition(t, uwLink);
            if (p == ANI_C_ucNoPosition || c == ANI_C_ucNoPosition || k == ANI_C_ucNoPosition)
                return;
            u16& n = Data<u16>(t->m_stChildCount)[p];
            const u32 e = Data<u16>(t->m_stFirstChild)[p] + n;
            if (e >= t->m_stChildLink.m_ulCount)
                return;
            Data<u16>(t->m_stChildLink)[e] = k;
            Data<u16>(t->m_stChildNode)[e] = c;
            ++n;
        };
        ANI_fn_lWalkGraph(uwGraphId, nullptr, uwRoot, m, enter, nullptr, &s);

        // The evaluation stacks one mask per link on a path: a path longer
        // than its mask stack (or a cycle, a path without end) is refused.
        u8 aucMark[ANI_C_ulEvalNodes] = {};
        // The measured depth will not do here. With links root-X, X-Z, root-Y and Y-X the walk
        // sees 2 links at most, since X is not expanded again under Y, but the path root, Y, X, Z
        // has 3.
        u32 aulDepth[ANI_C_ulEvalNodes] = {};
        // The walk reports the root first, so it is at position 0. A path of 3 links needs room
        // for 4 masks.
        if (!Deepest(t, 0, aucMark, aulDepth) || aulDepth[0] + 1 > ANI_C_ulEvalMaskDepth)
            s.m_bFailed = true;
    }
    if (s.m_bFailed) {
        FreeTemplateArrays(t);
        ANI_fn_vModuleFree(t);
        return nullptr;
    }
    return t;
}

// Counts of 0 and 1 both free the template. The manager's table is not touched, so whoever drops
// the last reference through here must first clear the slot.
void ANI_fn_vReleaseTemplate(ANI_st_GraphTemplate* pstTemplate)
{
    if (!pstTemplate)
        return;
    if (pstTemplate->m_uwRefCount > 1) {
        --pstTemplate->m_uwRefCount;
        return;
    }
    FreeTemplateArrays(pstTemplate);
    ANI_fn_vModuleFree(pstTemplate);
}

// The handle is an index into the template table, shared by all who ask for the same root and
// graph id. A hit gives the template as first built, so links added under that root since then are
// missing until the last holder lets go and it is built anew.
u16 ANI_fn_hAcquireTemplate(u16 uwRoot, u16 uwGraphId)
{
    ANI_st_GraphManager* m = Manager();
    if (!m)
        return ANI_C_hNoGraph;
    ENG_st_Array& table = m->m_stTemplates;
    auto** ppt = Data<ANI_st_GraphTemplate*>(table);
    u32 ulFreeSlot = table.m_ulCount;
    for (u32 i = 0; i < table.m_ulCount; ++i) {
        if (!ppt[i]) {
            // The search goes on past an empty slot, since a match may still follow it.
            ulFreeSlot = i;
            continue;
        }
        if (ppt[i]->m_uwRoot == uwRoot && ppt[i]->m_uwGraphId == uwGraphId) {
            // A template whose count is full gives a further asker no graph.
            static ENG_st_HolderKind s_stKind("ANI: graph template");
            return ENG_fn_bTakeHolder(&ppt[i]->m_uwRefCount, &s_stKind) ? u16(i) : ANI_C_hNoGraph;
        }
    }
    // Handles must stay below ANI_C_hNoGraph, so that this value cannot name a slot.
    if (ulFreeSlot >= ANI_C_hNoGraph)
        return ANI_C_hNoGraph;
    ANI_st_GraphTemplate* t = ANI_fn_pBuildTemplate(uwRoot, uwGraphId);
    if (!t)
        return ANI_C_hNoGraph;
    // One reference for the caller, and also what lets the release below free the template at once
    // if the table cannot grow.
    t->m_uwRefCount = 1;
    if (ulFreeSlot < table.m_ulCount) {
        ppt[ulFreeSlot] = t;
        return u16(ulFreeSlot);
    }
    if (!ENG_fn_bArrayPushPointer(&table, t)) {
        ANI_fn_vReleaseTemplate(t);
        return ANI_C_hNoGraph;
    }
    return u16(table.m_ulCount - 1);
}

void ANI_fn_vReleaseGraphHandle(u16 hGraph)
{
    ANI_st_GraphTemplate* t = ANI_fn_pGetTemplate(hGraph);
    if (!t)
        return;
    // The last holder empties the slot before the template goes, leaving no stale pointer in the
    // table. The slot may then be given to another graph, so a released handle must not be used
    // again.
    if (t->m_uwRefCount <= 1)
        Data<ANI_st_GraphTemplate*>(Manager()->m_stTemplates)[hGraph] = nullptr;
    ANI_fn_vReleaseTemplate(t);
}

ANI_st_GraphTemplate* ANI_fn_pGetTemplate(u16 hGraph)
{
    ANI_st_GraphManager* m = Manager();
    // ANI_C_hNoGraph fails this range test too, so callers may pass an unbound handle. An emptied
    // slot also gives null.
    if (!m || hGraph >= m->m_stTemplates.m_ulCount)
        return nullptr;
    return Data<ANI_st_GraphTemplate*>(m->m_stTemplates)[hGraph];
}

u8 ANI_fn_ucFindNodePosition(const ANI_st_GraphTemplate* pstTemplate, u16 uwNode)
{
    return Find(pstTemplate->m_stNodes, uwNode);
}

u8 ANI_fn_ucFindLinkPosition(const ANI_st_GraphTemplate* pstTemplate, u16 uwLink)
{
    return Find(pstTemplate->m_stLinks, uwLink);
}

// Turns a link's position into its place among one node's children, counted from that node's first
// entry. If the first entry is 1 and the link stands in entry 2, the answer is 1.
u8 ANI_fn_ucFindChildSlot(u8 ucNodePosition, const ANI_st_GraphTemplate* pstTemplate, u8 ucLinkPosition)
{
    if (ucNodePosition >= pstTemplate->m_stNodes.m_ulCount || ucLinkPosition == ANI_C_ucNoPosition)
        return ANI_C_ucNoPosition;
    const u16 uwFirst = Data<u16>(pstTemplate->m_stFirstChild)[ucNodePosition];
    const u16 uwCount = Data<u16>(pstTemplate->m_stChildCount)[ucNodePosition];
    for (u32 c = 0; c < uwCount && c < ANI_C_ucNoPosition; ++c)
        if (Data<u16>(pstTemplate->m_stChildLink)[uwFirst + c] == ucLinkPosition)
            return u8(c);
    return ANI_C_ucNoPosition;
}

// ---------------------------------------------------------------- bindings

void ANI_fn_vInitChannelState(ANI_st_ChannelState* pstState, const ANI_st_GraphNode* pstNode)
{
    const u8 ucKind = ANI_fn_ucNodeKind(pstNode);
    // Any animation pointer in the state is wiped without a release, so the state must not own one
    // when this is called.
    std::memset(pstState, 0, sizeof *pstState);
    pstState->m_ulKind = ucKind;
    // Kinds above ANI_C_ucNodeEmpty stay zeroed and inactive, with only their kind set.
    if (ucKind > ANI_C_ucNodeEmpty)
        return;
    pstState->m_ucStateFlags = ANI_C_ucChannelActive;
    if (ucKind == ANI_C_ucNodeAnimation || ucKind == ANI_C_ucNodeRoot) {
        pstState->m_ulAnimationId = ANI_C_uwNoNode;
        pstState->m_ulNextAnimationId = ANI_C_uwNoNode;
        pstState->m_fTimeScale = 1.0f;
    }
    if (ucKind == ANI_C_ucNodeRoot) {
        pstState->m_pstAnimation = nullptr;
        // Slot 0 is a real child slot, so having none selected needs its own value.
        pstState->m_ucSelectedSlot = ANI_C_ucNoPosition;
        pstState->m_fCrossfadeLeft = 0.0f;
    }
}

void ANI_fn_vResetNodeCursor(ANI_st_NodeCursor* pstCursor)
{
    // Leaves the values ANI_fn_lBindGraph gives a new cursor, except that m_uwNextItemId is kept.
    // The pointers are cleared after release so that a second reset does not release the same
    // objects twice.
    pstCursor->m_stPlayer.m_ucEntry = 255;
    ANI_fn_vReleasePlayState(pstCursor->m_stPlayer.m_pstPlayState);
    pstCursor->m_stPlayer.m_pstPlayState = nullptr;
    pstCursor->m_ucFlags = 1;
    if (pstCursor->m_pstItem)
        ANI_fn_vReleaseAnimSet(pstCursor->m_pstItem);
    pstCursor->m_pstItem = nullptr;
    pstCursor->m_fFramesDone = FLT_MAX;
}

// Gives up everything the binding holds: the graph reference, items, cursors, parameters and
// overlay.
void ANI_fn_vFreeBinding(ANI_st_GraphBinding* b)
{
    ANI_fn_vReleaseGraphHandle(b->m_hGraph);
    b->m_hGraph = ANI_C_hNoGraph;
    ANI_st_ChannelState* pst = Data<ANI_st_ChannelState>(b->m_stStates);
    // The kind is read from the state and not from the template, which may be gone after the
    // release above. Only states of animation nodes have their item released.
    for (u32 i = 0; i < b->m_stStates.m_ulCount; ++i)
        if (pst[i].m_ulKind == ANI_C_ucNodeAnimation && pst[i].m_pstAnimation) {
            ANI_fn_vReleaseAnimSet(pst[i].m_pstAnimation);
            pst[i].m_pstAnimation = nullptr;
        }
    FreeBindingArrays(b);
    ANI_st_GraphParam* pp = Data<ANI_st_GraphParam>(b->m_stParams);
    // Each parameter owns a target list, which must go before the array that holds it.
    for (u32 i = 0; i < b->m_stParams.m_ulCount; ++i)
        ENG_fn_vArrayFree(&pp[i].m_stTargets);
    ENG_fn_vArrayFree(&b->m_stParams);
    ANI_fn_vFreeOverlay(b);
}

s32 ANI_fn_lBindGraph(void* pBinding, u16 uwRoot, u16 uwGraphId)
{
    auto* b = static_cast<ANI_st_GraphBinding*>(pBinding);
    if (const ANI_st_GraphTemplate* t = ANI_fn_pGetTemplate(b->m_hGraph)) {
        // Asking again for the graph already bound changes nothing, so node times, weights and
        // cursors carry on.
        if (t->m_stNodes.m_ulCount && Data<u16>(t->m_stNodes)[0] == uwRoot && t->m_uwGraphId == uwGraphId)
            return b->m_hGraph;
        ANI_fn_vReleaseGraphHandle(b->m_hGraph);
    }
    // The reference was given back above, so the handle is cleared before ANI_fn_vFreeBinding,
    // which would otherwise release it again.
    b->m_hGraph = ANI_C_hNoGraph;
    if (uwRoot == ANI_C_uwNoNode) {
        ANI_fn_vFreeBinding(b);
        return ANI_C_hNoGraph;
    }
    const u16 h = ANI_fn_hAcquireTemplate(uwRoot, uwGraphId);
    // The old arrays fit the old graph and go even when no new template was found. Parameters and
    // overlay stay.
    FreeBindingArrays(b);
    const ANI_st_GraphTemplate* t = ANI_fn_pGetTemplate(h);
    if (!t)
        return ANI_C_hNoGraph;  // no template: left unbound
    const u32 ulNodes = t->m_stNodes.m_ulCount, ulLinks = t->m_stLinks.m_ulCount;
    const u32 ulAnims = t->m_stAnimNodes.m_ulCount;
    // States are indexed by node position, weights by link position and cursors by place in the
    // template's animation list.
    if (!Fill(&b->m_stStates, sizeof(ANI_st_ChannelState), ulNodes) || !Fill(&b->m_stWeights, sizeof(f32), ulLinks) ||
        !Fill(&b->m_stCursors, sizeof(ANI_st_NodeCursor), ulAnims)) {
        FreeBindingArrays(b);
        ANI_fn_vReleaseGraphHandle(h);
        return ANI_C_hNoGraph;
    }
    // The handle is stored only once all arrays exist, so a bound handle implies arrays of
    // matching size.
    b->m_hGraph = h;
    ANI_st_GraphManager* m = Manager();
    const u16* puwNodes = Data<u16>(t->m_stNodes);
    for (u32 i = 0; i < ulNodes; ++i)
        ANI_fn_vInitChannelState(&Data<ANI_st_ChannelState>(b->m_stStates)[i], &m->m_pstNodes->m_astEntries[puwNodes[i]]);
    for (u32 i = 0; i < ulAnims; ++i) {
        ANI_st_NodeCursor& c = Data<ANI_st_NodeCursor>(b->m_stCursors)[i];
        c = {};
        c.m_ucFlags = 1;
        c.m_uwNextItemId = 0;
        c.m_fFramesDone = FLT_MAX;
        c.m_stPlayer.m_ucEntry = 255;
    }
    return h;
}

// ---------------------------------------------------------------- request graph

void ANI_fn_vBuildRequestGraph(ANI_st_RequestContext* pstContext)
{
    // Without pools every index is set to none, so that no stale node or link is used.
    if (!Manager()) {
        pstContext->m_uwRoot = ANI_C_uwNoNode;
        for (u32 l = 0; l < ANI_C_ulRequestLayers; ++l) {
            pstContext->m_auwLayers[l] = pstContext->m_auwLayerLinks[l] = ANI_C_uwNoNode;
            for (u32 s = 0; s < ANI_C_ulRequestLayers; ++s)
                pstContext->m_auwSlots[l * 5 + s] = pstContext->m_auwSlotLinks[l * 5 + s] = ANI_C_uwNoNode;
        }
        pstContext->m_hGraph = ANI_C_hNoGraph;
        return;
    }
    pstContext->m_uwRoot = u16(ANI_fn_lCreateNode(ANI_C_ucNodeRoot, 0));
    for (u32 l = 0; l < ANI_C_ulRequestLayers; ++l) {
        const u16 uwLayer = u16(ANI_fn_lCreateNode(ANI_C_ucNodeLayer, 0));
        pstContext->m_auwLayers[l] = uwLayer;
        // Both nodes must exist by now, because linking checks the parent. With no tag, the link
        // is followed under every filter.
        pstContext->m_auwLayerLinks[l] = u16(ANI_fn_lCreateLink(uwLayer, pstContext->m_uwRoot, ANI_C_ucNoMask, ANI_C_uwNoNode));
        for (u32 s = 0; s < ANI_C_ulRequestLayers; ++s) {
            const u16 uwSlot = u16(ANI_fn_lCreateNode(ANI_C_ucNodeAnimation, 0));
            // Slot s of layer l is at l * 5 + s, so slot 3 of layer 2 is entry 13. Entries stay
            // apart only while ANI_C_ulRequestLayers is at most 5.
            pstContext->m_auwSlots[l * 5 + s] = uwSlot;
            pstContext->m_auwSlotLinks[l * 5 + s] = u16(ANI_fn_lCreateLink(uwSlot, uwLayer, ANI_C_ucNoMask, ANI_C_uwNoNode));
        }
    }
    // Acquired last, because the template records the links as they are at this moment.
    const u16 h = ANI_fn_hAcquireTemplate(pstContext->m_uwRoot, ANI_C_uwNoNode);
    // A context that already has a handle keeps it, and the extra reference just taken is given
    // back. Before a first build m_hGraph must therefore be ANI_C_hNoGraph, or the new template's
    // only reference is dropped.
    if (pstContext->m_hGraph == ANI_C_hNoGraph)
        pstContext->m_hGraph = h;
    else
        ANI_fn_vReleaseGraphHandle(h);
}
