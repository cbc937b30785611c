#pragma once
// What the animation module's start and frame tasks use of the animation
// graph, the actor update and the pose evaluation: the graph manager's
// pools, the per-worker evaluation context and pose work record, and the
// actor's due and visibility tests and its update.
//
// Not built yet: graph instances, their evaluation and the pose. The pools
// exist and are kept, but no graph is ever taken from them; the standard
// request graph is not built (the request context names no graph); an actor
// update only clears the flags each update clears.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct ANI_st_RequestContext;
struct GAO_st_GameObject;

constexpr u32 ANI_C_ulGraphPoolSize = 2048;
constexpr u16 ANI_C_hNoGraph = 0xFFFF;
constexpr u16 ANI_C_uwPoolEnd = 0xFFFF;

// A fixed pool whose free entries are linked by index.
struct ANI_st_GraphPool {
    u32 m_ulCapacity;
    u32 m_ulFreeCount;
    u16 m_uwFreeHead;  // ANI_C_uwPoolEnd when none is free
    u16* m_puwNext;    // per entry: the next free entry
};

struct ANI_st_GraphManager {
    ANI_st_GraphPool m_stNodes;
    ANI_st_GraphPool m_stLinks;
};

// Pool of ulCapacity entries, all free; false (pool empty) when out of memory.
bool ANI_fn_bCreateGraphPool(ANI_st_GraphPool* pstPool, u32 ulCapacity);
// Every entry free again.
void ANI_fn_vClearGraphPool(ANI_st_GraphPool* pstPool);
void ANI_fn_vFreeGraphPool(ANI_st_GraphPool* pstPool);

// Frees every graph instance, resets the players, and with bRebuild rebuilds
// the request context's standard graph when the context exists.
void ANI_fn_vResetGraphManager(ANI_st_GraphManager* pstManager, u8 bRebuild, u8 bSecond);
// Builds the context's standard request graph (root, 5 layers, 5 x 5 slots).
void ANI_fn_vBuildRequestGraph(ANI_st_RequestContext* pstContext);

// The evaluation context of one frame worker.
struct ANI_st_EvalContext {
    void* m_apPointers[3];   // the actor being evaluated and its access record
    u8 m_ucPaletteWrite;
    u8 m_ucSkeleton;
    ENG_st_Array m_stAddRefs;   // animation sets to add a reference to at the step's end
    ENG_st_Array m_stReleases;  // animation sets to release at the step's end
    void* m_apBuffers[4];       // pose buffers the context owns
};

// The graph-evaluation record of one frame worker.
struct ANI_st_PoseWork {
    ANI_st_EvalContext* m_pstContext;
    u32 m_aulWords[4];
};

// The record made empty (no context yet); answers it.
ANI_st_PoseWork* ANI_fn_pInitPoseWork(ANI_st_PoseWork* pstRecord);
// Frees the four buffers the context owns.
void ANI_fn_vFreeWorkRecord(ANI_st_EvalContext* pstContext);
// Resets the context's pose slots; answers it.
ANI_st_EvalContext* ANI_fn_pResetPoseContext(ANI_st_EvalContext* pstContext);

// The actor's tests and update as the frame tasks call them. The due test
// adds the frame time to the actor's pending time; without a graph to
// evaluate, an actor with a list or a bank is due every frame. The
// visibility test is the object's visible flag of this frame.
bool ANI_fn_bIsUpdateDue(u8 ucFrameCounter, ANI_st_Actor* pstActor, GAO_st_GameObject* pstObject, f32 fDt);
bool ANI_fn_bIsActorVisible(const GAO_st_GameObject* pstObject);
void ANI_fn_vUpdateActor(ANI_st_Actor* pstActor, f32 fDt, ANI_st_PoseWork* pstWork, GAO_st_GameObject* pstObject);

// The skeleton chain solver's scratch record; the animation world reset
// clears its two counters.
struct SKL_st_ChainScratch {
    u16 m_uwCount0;
    u16 m_uwCount1;
};
SKL_st_ChainScratch* SKL_fn_pstGetChainScratch();
