#pragma once
// Character controllers: capsules moved each frame by the motion AI code
// gives them, written back to their objects after the step, tested for
// overlap and swept, pushing the bodies they walk into. Creation, teleport
// and resize go through the command queue, so they take effect at the next
// replay while a step runs.
#include "engine/foundation/mth_types.h"
#include "engine/physics/phy_world.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// Controller flags.
constexpr u32 PHY_C_ulCtrlInAir = 0x1;
constexpr u32 PHY_C_ulCtrlEnabled = 0x2;   // off for good below z -1000
constexpr u32 PHY_C_ulCtrlCreated = 0x4;
constexpr u32 PHY_C_ulCtrlPositionSet = 0x8;  // the next write-back uses the stored position
constexpr u32 PHY_C_ulCtrlModeShift = 4;      // bits 4 to 6: motion mode
constexpr u32 PHY_C_ulCtrlActive = 0x80;

// Null when all 256 records are in use (nothing is queued then).
PHY_st_Controller* PHY_fn_pCreateController(const MTH_st_Vector3* pstFeet, const MTH_st_Vector3* pstDimensions,
                                            GAO_st_GameObject* pOwner, f32 fStepOffset, f32 fSlopeLimit);
s32 PHY_fn_lSetControllerPosition(const MTH_st_Vector3* pstFeet, u32 ulIndex);
s32 PHY_fn_lResizeController(const MTH_st_Vector3* pstDimensions, u32 ulIndex);
// The feet of the controller (the origin without a runtime controller); the
// kind - 2.
s32 PHY_fn_lGetControllerFootPosition(u32 ulIndex, PHY_st_World* pstWorld, MTH_st_Vector3* pstOut);
bool PHY_fn_bControllerOverlapTest(u32 ulIndex);
bool PHY_fn_lControllerOverlapTest(u32 ulIndex, const MTH_st_Vector3* pstPosition, const MTH_st_Vector3* pstDimensions,
                                   const u64* pullCollidesWith, const u64* pullIs);
// The nearest controller met by the segment (each a sphere above its feet);
// out is that point, else the end.
bool PHY_fn_bSweepControllers(const MTH_st_Vector3* pstStart, const MTH_st_Vector3* pstEnd, MTH_st_Vector3* pstOut,
                              GAO_st_GameObject* const* ppIgnore, u32 ulCount);
void PHY_fn_vMoveControllers(f32 fDt);
void PHY_fn_vUpdateControllers(f32 fDt);
// The controller group words for the engine's group field settings.
void PHY_fn_vControllerGroupWords(u32 aulWords[4]);

// The hit report every controller is given.
class PHY_cl_ControllerHitReport : public NxUserControllerHitReport {
public:
    NxControllerAction onShapeHit(const NxControllerShapeHit& stHit) override;
    NxControllerAction onControllerHit(const NxControllersHit&) override { return NX_ACTION_NONE; }
};
NxUserControllerHitReport* PHY_fn_pControllerHitReport();
void PHY_fn_vOnShapeHit(const NxControllerShapeHit& stHit);
