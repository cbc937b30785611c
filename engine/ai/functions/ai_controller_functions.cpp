/*
 * Gives AI code access to the character controller of the current object. Nearly every function
 * finds the controller anew through AI_fn_pstPhysController and then takes one of two paths: it
 * reads or writes the controller's record directly, or it sends a command or physics call that
 * names the controller by its index. Record writes show at once in the getters, while queued work
 * may be deferred, as AI_fn_bPhysCommandsDeferred reports. The last functions work on the physics
 * world, on body records and on pairs of bodies.
 */
#include "engine/ai/functions/ai_controller_functions.h"

#include "engine/ai/functions/ai_physics_functions.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_controllers.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_ragdoll.h"
#include "trov/core/trov_cell.h"

namespace {

constexpr MTH_st_Vector3 kZero = {0.0f, 0.0f, 0.0f};
// Three bits wide, so it covers modes 0 to 7 and leaves the other flags alone.
constexpr u32 kModeMask = 7u << PHY_C_ulCtrlModeShift;

// Read by nothing: AI code may store a word there.
s32 s_lSpareWord = 0;

// The caller counts words and the queue counts bytes, hence the factor of 4.
s32 Queue(u32 ulId, const u32* pulWords, u32 ulCount)
{
    return PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), ulId, pulWords, ulCount * 4);
}

// Stores the motion and its mode together. With the header's bits 4 to 6, flags 0x31 set to mode 5
// become 0x51: the old mode is cleared before the new one is added, or the two would merge into 7.
void SetMode(const MTH_st_Vector3* pV, u32 ulMode, const MTH_st_Vector3* pW)
{
    PHY_st_Controller* c = AI_fn_pstPhysController();
    if (!c)
        return;
    c->m_stMotion = *pV;
    c->m_ulFlags = (c->m_ulFlags & ~kModeMask) | (ulMode << PHY_C_ulCtrlModeShift);
    // Modes that come without a second vector leave an earlier pending attach untouched; it is not
    // cancelled here.
    if (pW) {
        c->m_ulPendingAttachMode = (c->m_ulPendingAttachMode & ~7u) | ulMode;
        c->m_stPendingAttach = *pW;
    }
}

// The field is passed as a pointer to member, so all vector getters share one null check. The
// output is written either way and must not be null.
void Read(MTH_st_Vector3* pOut, MTH_st_Vector3 PHY_st_Controller::*pField)
{
    const PHY_st_Controller* c = AI_fn_pstPhysController();
    *pOut = c ? c->*pField : kZero;
}

// Body n of the object's component, 255 its extra body.
PHY_st_BodyRecord* BodyOf(GAO_st_GameObject* o, u32 ulBody)
{
    PHY_st_Component* p = PHY_fn_pstRagdollComponent(o);
    if (!p)
        return nullptr;
    // The number is cut to a byte before the comparison, so 511 names the extra body just as 255
    // does.
    return u8(ulBody) == 255 ? p->m_stInstances.m_pstExtraBody : PHY_fn_lGetBody(p, u8(ulBody));
}

}  // namespace

PHY_st_Controller* AI_fn_pstPhysController()
{
    PHY_st_Component* p = AI_fn_pstPhysComponent();
    return p ? p->m_stInstances.m_pstController : nullptr;
}

s32 AI_fn_lPhysReleaseController()
{
    PHY_st_Controller* c = AI_fn_pstPhysController();
    if (!c)
        return 0;
    // The index is read before the component lets go of the controller, because the command needs
    // it afterwards.
    const u32 w = c->m_ulControllerIndex;
    // From here the other functions find no controller, even if the queued release has not run
    // yet, and a second release answers 0.
    AI_fn_pstPhysComponent()->m_stInstances.m_pstController = nullptr;
    return Queue(1, &w, 1);
}

bool AI_fn_bPhysHasController()
{
    const PHY_st_Controller* c = AI_fn_pstPhysController();
    // Stricter than the other functions, which work on a controller whether or not it has an
    // owner.
    return c && c->m_pstOwner;
}

s32 AI_fn_lPhysTeleportController(const MTH_st_Vector3* pP)
{
    PHY_st_Controller* c = AI_fn_pstPhysController();
    if (!c)
        return 0;
    // Both positions are set so that the getters agree on the new place at once and no movement
    // appears to lie between them.
    c->m_stStartFeet = c->m_stMovedFeet = *pP;
    // Clears just the mode bits; the attach vector keeps its old value.
    c->m_ulPendingAttachMode &= ~7u;
    return PHY_fn_lSetControllerPosition(pP, c->m_ulControllerIndex);
}

s32 AI_fn_lPhysResizeController(const MTH_st_Vector3* pSize)
{
    PHY_st_Controller* c = AI_fn_pstPhysController();
    if (!c)
        return 0;
    // The y of the given size is not used. A size of (0.5, 9, 1) becomes (0.5, 0.5, 1.5).
    const MTH_st_Vector3 stDimensions = {pSize->x, pSize->x, pSize->z + pSize->x};
    return PHY_fn_lResizeController(&stDimensions, c->m_ulControllerIndex);
}

s32 AI_fn_lPhysControllerCommand4(u32 ulValue)
{
    PHY_st_Controller* c = AI_fn_pstPhysController();
    if (!c)
        return 0;
    // The value travels as a raw word, so a caller with a float must pass its bits.
    const u32 w[2] = {c->m_ulControllerIndex, ulValue};
    return Queue(4, w, 2);
}

void AI_fn_vPhysMoveMode2(const MTH_st_Vector3* pV) { SetMode(pV, 2, nullptr); }
void AI_fn_vPhysMoveMode4(const MTH_st_Vector3* pV) { SetMode(pV, 4, nullptr); }
void AI_fn_vPhysMoveMode3(const MTH_st_Vector3* pV, const MTH_st_Vector3* pW) { SetMode(pV, 3, pW); }
void AI_fn_vPhysMoveMode5(const MTH_st_Vector3* pV, const MTH_st_Vector3* pW) { SetMode(pV, 5, pW); }

void AI_fn_vPhysGetControllerStart(MTH_st_Vector3* pOut) { Read(pOut, &PHY_st_Controller::m_stStartFeet); }
void AI_fn_vPhysGetControllerPosition(MTH_st_Vector3* pOut) { Read(pOut, &PHY_st_Controller::m_stMovedFeet); }
void AI_fn_vPhysGetControllerResult(MTH_st_Vector3* pOut) { Read(pOut, &PHY_st_Controller::m_stVelocity); }
void AI_fn_vPhysGetControllerGravity(MTH_st_Vector3* pOut) { Read(pOut, &PHY_st_Controller::m_stGravity); }
void AI_fn_vPhysGetControllerTableVector(MTH_st_Vector3* pOut) { Read(pOut, &PHY_st_Controller::m_stGroundNormal); }

void AI_fn_vPhysSetControllerGravity(const MTH_st_Vector3* pG)
{
    if (PHY_st_Controller* c = AI_fn_pstPhysController())
        c->m_stGravity = *pG;
}

s32 AI_fn_lPhysGetControllerWordA()
{
    const PHY_st_Controller* c = AI_fn_pstPhysController();
    return c ? s32(c->m_ulCollisionFlags) : 0;
}

void AI_fn_vPhysSetControllerWordB(s32 lValue)
{
    if (PHY_st_Controller* c = AI_fn_pstPhysController())
        c->m_ulActiveGroups = u32(lValue);
}

void AI_fn_vPhysSetControllerTableValueA(s32 lValue)
{
    // The whole number is converted, not reinterpreted: 2 is stored as 2.0, and fractions cannot
    // be given this way.
    if (PHY_st_Controller* c = AI_fn_pstPhysController())
        c->m_fGravityScale = f32(lValue);
}

void AI_fn_vPhysSetControllerTableValueB(s32 lValue)
{
    // Converted from a whole number in the same way as the gravity scale.
    if (PHY_st_Controller* c = AI_fn_pstPhysController())
        c->m_fPushStrength = f32(lValue);
}

void AI_fn_vPhysSetControllerTableVector(const MTH_st_Vector3* pV)
{
    if (PHY_st_Controller* c = AI_fn_pstPhysController())
        c->m_stGroundNormal = *pV;
}

bool AI_fn_bPhysControllerTestA()
{
    const PHY_st_Controller* c = AI_fn_pstPhysController();
    return c && PHY_fn_bControllerOverlapTest(c->m_ulControllerIndex);
}

s32 AI_fn_lPhysControllerOverlap(const void*)
{
    const PHY_st_Controller* c = AI_fn_pstPhysController();
    // Null is passed for all the optional arguments, so the caller learns just whether there is an
    // overlap.
    return c && PHY_fn_lControllerOverlapTest(c->m_ulControllerIndex, nullptr, nullptr, nullptr, nullptr) ? 1 : 0;
}

void AI_fn_vPhysSetControllerGroupDefaults(u32 ulShift, u32 ulCount)
{
    // Both values are cut to a byte, so 256 arrives as 0.
    PHY_fn_vSetGroupField(u8(ulShift), u8(ulCount));
}

u8 AI_fn_ucPhysControllersExist()
{
    const PHY_st_World* w = PHY_fn_pstGetWorld();
    return w ? w->m_ucControllerFlag : 0;
}

bool AI_fn_bPhysCommandsDeferred()
{
    const PHY_st_CommandQueue* q = PHY_fn_pstGetCommandQueue();
    return q && q->m_ucDeferred != 0;
}

void AI_fn_vPhysSetSpareWord(s32 lValue) { s_lSpareWord = lValue; }

f32 AI_fn_fPhysGetBodyValue(u32 ulBody)
{
    // The number goes to the lookup as a byte. Unlike in BodyOf, 255 gets no special handling
    // here.
    const PHY_st_BodyRecord* b = PHY_fn_lGetBody(AI_fn_pstPhysComponent(), u8(ulBody));
    return b ? b->m_fPushLimit : 0.0f;
}

void AI_fn_vPhysSetBodyValue(u32 ulBody, f32 fValue)
{
    if (PHY_st_BodyRecord* b = PHY_fn_lGetBody(AI_fn_pstPhysComponent(), u8(ulBody)))
        b->m_fPushLimit = fValue;
}

s32 AI_fn_lPhysSetPairFlagsBetween(GAO_st_GameObject* pA, u32 ulBodyA, GAO_st_GameObject* pB, u32 ulBodyB, s32 lFlags)
{
    const PHY_st_BodyRecord* a = BodyOf(pA, ulBodyA);
    const PHY_st_BodyRecord* b = BodyOf(pB, ulBodyB);
    // Both bodies need a physics actor; if either lacks one, nothing is queued and the answer is
    // 0.
    if (!a || !a->m_pActor || !b || !b->m_pActor)
        return 0;
    // The command carries the addresses of the world and of both body records as cells, not body
    // numbers.
    const u32 w[4] = {Trov::PointerToCell(PHY_fn_pstGetWorld()), Trov::PointerToCell(a), Trov::PointerToCell(b),
                      u32(lFlags)};
    return Queue(53, w, 4);
}
