#pragma once
// Animation graphs: the manager's node and link pools, shared by every
// graph; templates compiled from a (root, graph id) pair and shared by
// reference; actor bindings to templates. Also what the module's start and
// frame tasks use of the evaluation: the per-worker evaluation context and
// the actor's visibility test.
//
// The evaluation of a bound graph is in ani_graph_eval.h, the actor update
// that calls it in ani_actor_update.h.
#include "engine/animation/ani_binding.h"
#include "engine/animation/ani_pose.h"
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct ANI_st_RequestContext;
struct GAO_st_GameObject;

constexpr u32 ANI_C_ulGraphPoolSize = 2048;
constexpr u16 ANI_C_hNoGraph = 0xFFFF;
constexpr u16 ANI_C_uwNoNode = 0xFFFF;
constexpr u8 ANI_C_ucNoPosition = 255;
constexpr u8 ANI_C_ucNoMask = 255;

// What one evaluation can hold; a template beyond them is refused, as it
// would overrun the evaluation's fixed tables.
constexpr u32 ANI_C_ulEvalNodes = 128;
constexpr u32 ANI_C_ulEvalLinks = 160;
constexpr u32 ANI_C_ulEvalMaskDepth = 32;   // stacked masks, the full bottom one included
// Nodes a walk can visit: positions are bytes and 255 means none.
constexpr u32 ANI_C_ulWalkNodes = 255;

// Node kinds (the low nibble of the kind byte).
enum : u8 {
    ANI_C_ucNodeAnimation = 0,
    ANI_C_ucNodeSync = 1,
    ANI_C_ucNodeBlend = 2,
    ANI_C_ucNodeLayer = 3,
    ANI_C_ucNodeRoot = 4,
    ANI_C_ucNodeEmpty = 5,
};

struct ANI_st_GraphNode {
    // While the node is free: the index of the next free node. In use: the
    // low byte is the kind byte (sub-kind << 4 | kind); 255 after a reset.
    u32 m_ulWord;
    ENG_st_Array m_stChildLinks;  // u16 link indices, in creation order
};

struct ANI_st_GraphLink {
    u32 m_ulNextFree;  // while the link is free: the next free link
    u16 m_uwTag;       // the graph id it belongs to; 0xFFFF: every graph
    u16 m_uwChild;
    u16 m_uwParent;
    u8 m_ucMask;
};

// A pool of entries chained by index while free. Entries are taken from the
// head and come back only all together, by a reset.
struct ANI_st_NodePool {
    u32 m_ulCapacity;
    u32 m_ulFreeCount;
    u32 m_ulFreeHead;
    ANI_st_GraphNode m_astEntries[ANI_C_ulGraphPoolSize];
};
struct ANI_st_LinkPool {
    u32 m_ulCapacity;
    u32 m_ulFreeCount;
    u32 m_ulFreeHead;
    ANI_st_GraphLink m_astEntries[ANI_C_ulGraphPoolSize];
};

// A graph compiled for one (root, graph id): flat arrays indexed by
// position. All arrays hold u16.
struct alignas(16) ANI_st_GraphTemplate {
    u16 m_uwRefCount;
    u16 m_uwRoot;
    u16 m_uwGraphId;
    // Counts of the compile, kept with the template; the walk goes by the
    // node arrays, so nothing reads them.
    u16 m_uwAnimationNodes;
    u16 m_uwEmptyNodes;
    ENG_st_Array m_stNodes;        // node indices in walk order, the root first
    ENG_st_Array m_stLinks;        // link indices in walk order
    ENG_st_Array m_stAnimNodes;    // positions of the animation nodes
    ENG_st_Array m_stFirstChild;   // per node position
    ENG_st_Array m_stChildCount;   // per node position
    ENG_st_Array m_stChildLink;    // per child entry: link position
    ENG_st_Array m_stChildNode;    // per child entry: child node position
};

struct ANI_st_GraphManager {
    ANI_st_NodePool* m_pstNodes;
    ANI_st_LinkPool* m_pstLinks;
    ENG_st_Array m_stTemplates;  // ANI_st_GraphTemplate*, null for a freed slot; index = handle
};

// ---- pools and manager (the module's manager, ANI_fn_pstGetGraphManager)

// A pool with every entry free and zeroed; null when out of memory.
ANI_st_NodePool* ANI_fn_pCreateNodePool();
ANI_st_LinkPool* ANI_fn_pCreateLinkPool();
// Both pools chained again from entry 0 and the template table emptied,
// nothing freed.
void ANI_fn_vResetGraphPools(ANI_st_GraphManager* pstManager);
// Releases every node, link and template; with bRebuild rebuilds the
// request context's graph when the context exists. bFreeAll frees the
// template table whole; otherwise template 0 (the request graph's) stays.
void ANI_fn_vResetGraphManager(ANI_st_GraphManager* pstManager, u8 bRebuild, u8 bFreeAll);
void ANI_fn_vFreeTemplates(ANI_st_GraphManager* pstManager, u8 bFreeAll);
// Frees the pools and the table; the manager record stays.
void ANI_fn_vFreeGraphManager(ANI_st_GraphManager* pstManager);
// The first node after lIndex (start with -1) that is in use; -1 when none.
s32 ANI_fn_lNextUsedNode(const ANI_st_NodePool* pstPool, s32 lIndex);

// ---- graph building

// Node index, or -1 when the pool is empty or there is no manager (nothing
// changes then).
s32 ANI_fn_lCreateNode(u8 ucKind, u8 ucSubKind);
// Link index; 0xFFFF (nothing allocated) when the parent is an animation or
// an empty node or no node in use; -1 when the link pool is empty.
s32 ANI_fn_lCreateLink(u16 uwChild, u16 uwParent, u8 ucMask, u16 uwTag);
u8 ANI_fn_ucNodeKind(const ANI_st_GraphNode* pstNode);

// ---- walks

typedef void (*ANI_tdpfnWalkNode)(u16 uwNode, void* pUser);
typedef void (*ANI_tdpfnWalkLink)(u16 uwLink, void* pUser);
// Depth-first from the root, each node once: the node callback, then for a
// node that may have children each link of this graph (tag 0xFFFF, or equal
// to the filter, or any with filter 0xFFFF) between the link callbacks.
// Answers the nodes visited; -1 when the graph has more nodes than a walk
// can visit.
s32 ANI_fn_lWalkGraph(u16 uwFilter, ANI_tdpfnWalkNode pfnNode, u16 uwRoot, ANI_st_GraphManager* pstManager,
                      ANI_tdpfnWalkLink pfnBefore, ANI_tdpfnWalkLink pfnAfter, void* pUser);

struct ANI_st_GraphMeasure {
    u32 m_ulNodes;
    u32 m_ulLinks;
    u32 m_ulAnimationNodes;
    u32 m_ulEmptyNodes;
    u32 m_ulMostChildren;
    u32 m_ulDepth;  // links on the deepest path the walk follows
    bool m_bOverflow;  // more nodes than a walk can visit
};
ANI_st_GraphMeasure ANI_fn_stMeasureGraph(u16 uwRoot, u16 uwGraphId);

// ---- templates

// A new template with reference count 0; null when the graph is beyond
// what one evaluation holds (more than 128 nodes, 160 links, or a path
// nesting more masks than 32, a cycle included), or out of memory.
ANI_st_GraphTemplate* ANI_fn_pBuildTemplate(u16 uwRoot, u16 uwGraphId);
// The handle of the template for the pair, one reference more; 0xFFFF when
// none could be built.
u16 ANI_fn_hAcquireTemplate(u16 uwRoot, u16 uwGraphId);
// One reference less; at zero frees the template.
void ANI_fn_vReleaseTemplate(ANI_st_GraphTemplate* pstTemplate);
// Releases the handle's template, clearing its table slot first when this
// was the last reference; a dead handle is ignored.
void ANI_fn_vReleaseGraphHandle(u16 hGraph);
// The live template a handle names, else null.
ANI_st_GraphTemplate* ANI_fn_pGetTemplate(u16 hGraph);
u8 ANI_fn_ucFindNodePosition(const ANI_st_GraphTemplate* pstTemplate, u16 uwNode);
u8 ANI_fn_ucFindLinkPosition(const ANI_st_GraphTemplate* pstTemplate, u16 uwLink);
// The child entry of the node at ucNodePosition whose link is at
// ucLinkPosition; 255 when none.
u8 ANI_fn_ucFindChildSlot(u8 ucNodePosition, const ANI_st_GraphTemplate* pstTemplate, u8 ucLinkPosition);

// ---- bindings

// Binds, rebinds or (root 0xFFFF) unbinds. Rebinding to the pair already
// bound keeps every state. When no template can be built the binding is
// left unbound. Answers the handle (0xFFFF unbound).
s32 ANI_fn_lBindGraph(void* pBinding, u16 uwRoot, u16 uwGraphId);
// Resets the variables of an actor's animation graph after load (the
// world's after-load step).
void ANI_fn_vResetGraphVariables(void* pGraph, u32 ulArg);
void ANI_fn_vFreeBinding(ANI_st_GraphBinding* pstBinding);
void ANI_fn_vInitChannelState(ANI_st_ChannelState* pstState, const ANI_st_GraphNode* pstNode);
void ANI_fn_vResetNodeCursor(ANI_st_NodeCursor* pstCursor);

// Builds the context's standard request graph (root, 5 layers, 5 x 5 slots).
void ANI_fn_vBuildRequestGraph(ANI_st_RequestContext* pstContext);

// The evaluation context of one frame worker.
enum : u32 { ANI_C_ulContextAccess = 0, ANI_C_ulContextObject = 1, ANI_C_ulContextActor = 2 };
struct alignas(16) ANI_st_EvalContext {
    ANI_st_Pose m_stResult;       // every applied animation blends into it
    ANI_st_Pose m_stScratch;      // one animation's tracks at a time
    MTH_st_Matrix m_stRoot;       // the applied animation's root transform
    MTH_st_Matrix m_stInverseRoot;
    void* m_apPointers[3];   // the access record, the object and the actor being evaluated
    u8 m_ucPaletteWrite;
    u8 m_ucSkeleton;
    ENG_st_Array m_stAddRefs;   // animation sets to add a reference to at the step's end
    ENG_st_Array m_stReleases;  // animation sets to release at the step's end
    // The slot of each entry of the two lists above, at the same place: a
    // slot whose new set's count refuses it is put right at the step's end.
    ENG_st_Array m_stAddSlots;
    ENG_st_Array m_stReleaseSlots;
    void* m_apBuffers[4];       // pose buffers the context owns
};

// Frees the four buffers the context owns.
void ANI_fn_vFreeWorkRecord(ANI_st_EvalContext* pstContext);

// The object's visible flag of this frame (the collecting step's test).
bool ANI_fn_bIsActorVisible(const GAO_st_GameObject* pstObject);

