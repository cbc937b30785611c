#pragma once
// The effect work of the frame graph's tasks: "Special FX" (effect lists of
// visible objects), "Dust FX" (viewport matrices, the deflector table, the
// particle systems of objects) and the dust-volume tasks (env_dustfx.h); the
// view update of a particle tree and the after-load activation of every
// object's particles.
#include "engine/effects/par_particle.h"
#include "trov/core/trov_types.h"

struct GAO_st_Deflector;
struct GAO_st_GameObject;
struct GEO_st_Box;
struct LGT_st_Light;
struct REN_st_Viewport;
struct WOR_st_World;

// "Special FX" (PAR_fn_vSpecialFXFrame, par_particles.h, on the current
// world): decal geometry, the effect-list camera, the vertex ring's next
// slot, the sun, and the effect lists of the world's visible objects.
void PAR_fn_vSpecialFXFrameOn(WOR_st_World* pWorld, f32 fDt);
// The first object of the world's light category whose light has both
// 0x4001 flags, as the effect lists' sun; null when none.
LGT_st_Light* PAR_fn_pstFindSun(const WOR_st_World* pWorld);

// "Dust FX" (ENV_fn_vDustFXFrame, env_environment.h, on the current world,
// after the task advanced the pooled effects): viewport matrices, the
// deflector table, the particles-in-view flag, and the particle systems of
// the visible particle objects.
void ENV_fn_vDustFXFrameOn(WOR_st_World* pWorld, f32 fDt, f32 fNow);
// The frame's snapshot step (with the safe-data copies, while no task
// changes systems): the drawing copy of every system of the world's visible
// particle objects (identity 0x20000), which a draw on another thread reads
// while the next "Dust FX" runs.
void PAR_fn_vSnapshotWorldParticles(WOR_st_World* pWorld);

// Rebuilds PAR_g_apstDeflectors from the world's deflector category (at most
// PAR_C_ulMaxDeflectors, in order) and animates each deflector's strength.
void ENV_fn_vUpdateDeflectorTable(WOR_st_World* pWorld, f32 fDt);
// The table is read until the next rebuild, after the script step that may
// remove an object or free its deflector: a deflector that leaves the world
// or is freed is dropped from it (the rest keep their order). Only a record
// the rebuild listed (its listed byte set) reads or writes the table, so the
// loader may free the records it never put in a world while "Dust FX" runs;
// a listed one must leave on the main thread or a task ordered against
// "Dust FX".
void ENV_fn_vForgetDeflector(GAO_st_Deflector* pDeflector);

// The view update of a system with a generator and of the systems in its
// child slots: the re-test countdown, the bounds against the viewports,
// the view distance and level of detail, and visibility. Sets the world's
// particles-in-view flag when a system of the tree is seen with particles
// in view.
void PAR_fn_vUpdateSystemView(GAO_st_GameObject* pObject, WOR_st_World* pWorld,
                              PAR_cl_ParticleSystemInstance* poSystem, u8 bForced);
// Whether some system's particles were in view this frame (cleared by
// "Dust FX" before the particle pass).
extern u8 PAR_g_bParticlesInView;

// After a world's load: each used object entry with identity 0x20000 and a
// generator reference has it activated and its tree value copied down.
void PAR_fn_vActivateObjectParticles(WOR_st_World* pWorld);
// Stores the value in the reference and in the references of the child
// slots of its system, recursively.
void PAR_fn_vCopyTreeValue(PAR_st_GeneratorRef* pstRef, u32 ulValue);

// The views the particle view test uses this frame: the frustum and the
// camera position of each viewport of the world in use (flag bit 0), taken
// from their view-projection; none when the renderer keeps no frustum, and
// every box then counts as seen.
void PAR_fn_vPrepareViewTest(const WOR_st_World* pWorld);
// Whether the box touches a prepared view (always true without frustums);
// and the squared distance from the nearest prepared viewer to the box,
// less the radius (0 inside it or without viewers).
bool PAR_fn_bBoxSeen(const GEO_st_Box* pBox);
f32 PAR_fn_fViewDistanceSq(const GEO_st_Box* pBox, f32 fRadius);
// The world's first viewport in use, else its first viewport; null without
// one. A viewport's camera matrix, null without a camera.
const REN_st_Viewport* PAR_fn_pstFirstView(const WOR_st_World* pWorld);
const MTH_st_Matrix* PAR_fn_pstCameraMatrix(const REN_st_Viewport* pViewport);
