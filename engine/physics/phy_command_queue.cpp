/*
 * Carries out physics commands, each an id followed by argument words, either at once or later
 * from one growable list. PHY_fn_lAddCommand runs a command directly or appends it, depending on
 * the queue's deferred flag; PHY_fn_vReplayCommands walks the list in order, and both paths end in
 * PHY_fn_lExecuteCommand. Stored records carry no length, so kWords, the sizes that callers pass
 * and the words the executor reads must agree. Commands naming a released object are marked by
 * their offset in s_setDead, which has to be emptied together with the list, since old offsets
 * mean nothing in a new one.
 */
#include "engine/physics/phy_command_queue.h"

#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_controllers.h"
#include "engine/physics/phy_dynamics.h"
#include "engine/physics/phy_world.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>

namespace {

PHY_st_CommandQueue* s_pstQueue = nullptr;
// Word offsets of stored commands that name an object released since they
// were stored: the replay skips them.
std::set<u32> s_setDead;

// Argument words for each id, without the id word itself: command 3 takes 8 and so fills 9 places
// in the list. The largest entry, 17, is also the size of the replay's argument copy, so a longer
// command needs that array enlarged too.
constexpr u8 kWords[PHY_C_ulCommandCount] = {
    10, 1, 4, 8, 2,                                  // 0-4 controllers
    2, 2, 2, 4, 3, 1, 2, 5, 4, 4, 17, 17, 17,        // 5-17 shapes
    1, 4, 10, 5, 13, 2, 1, 2, 5, 4, 4,               // 18-28 actors
    5, 5, 8, 8, 8, 8, 5, 5,                          // 29-36 forces
    2, 2, 1, 1, 2, 2, 2, 2,                          // 37-44
    2, 2, 2, 2, 2, 4, 4,                             // 45-51
    4, 4, 4, 2, 2, 2,                                // 52-57 scene
    5, 1, 17, 1,                                     // 58-61
};

// Which argument words name objects that can go away while a command waits.
bool NamesObject(u32 ulId, u32 ulWord)
{
    // Word 0 is a shape record for 5 to 17, a body record for 45 and 46, and an actor for the
    // rest. Words are compared as stored, so forgetting an actor does not mark commands that name
    // its body record.
    if (ulId >= 5 && ulId <= 51)
        return ulWord == 0;
    if (ulId == 53 || ulId == 54)
        return ulWord == 1 || ulWord == 2;
    if (ulId == 58)
        return ulWord == 1 || ulWord == 2;
    if (ulId == 60 || ulId == 61)
        return ulWord == 0;
    return false;
}

// ---- argument words
f32 F(const u32* w, u32 i) { return std::bit_cast<f32>(w[i]); }
NxVec3 V(const u32* w, u32 i) { return {F(w, i), F(w, i + 1), F(w, i + 2)}; }
template <class T>
T* P(const u32* w, u32 i)
{
    return Trov::CellToPointer<T>(w[i]);
}

// An engine matrix (rows: three axes, then the translation) in the
// runtime's form: orientation transposed, translation from the fourth row.
NxMat34 FromEngine(const u32* w, u32 i)
{
    NxMat34 m;
    // Word i + 4 * c + r goes to row r, column c, so the second axis, words i + 4 to i + 6,
    // becomes column 1. The fourth word of each engine row is not read.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.M(r, c) = F(w, i + static_cast<u32>(c * 4 + r));
    m.t = NxVec3(F(w, i + 12), F(w, i + 13), F(w, i + 14));
    return m;
}

NxShape* ShapeOf(const u32* w, u32 i)
{
    // The shape is looked up through its record when the command runs, so a replay acts on the
    // shape the record holds then, not on the one it held when the command was stored.
    auto* p = P<PHY_st_ShapeRecord>(w, i);
    return p ? p->m_pShape : nullptr;
}

PHY_st_World* World() { return PHY_fn_pstGetWorld(); }

// The controller's shape takes the record's groups: the shape mask is the
// four words reversed, the group the field of (w2, w3), and the active mask
// every group value that shares a bit with the field of (w0, w1).
void ApplyControllerGroups(PHY_st_Controller* c, NxController* pController)
{
    const u32* g = c->m_aulGroupWords;
    const u8 ucOwn = PHY_fn_ucGroupFromMask(g[2], g[3]);
    const u8 ucHits = PHY_fn_ucGroupFromMask(g[0], g[1]);
    // Capped at 32 because the mask has 32 bits. With a field 3 bits wide and hits of 2, the
    // values 2, 3, 6 and 7 share the bit and the mask becomes 0xCC. Value 0 shares no bit and
    // stays out.
    const u32 ulValues = std::min<u32>(32, 1u << PHY_fn_ucGroupFieldWidth());
    u32 ulActive = 0;
    for (u32 v = 0; v < ulValues; ++v)
        if (v & ucHits)
            ulActive |= 1u << v;
    c->m_ulActiveGroups = ulActive;
    NxActor* pActor = pController->getActor();
    if (!pActor)
        return;
    NxGroupsMask m;
    m.bits0 = g[3];
    m.bits1 = g[2];
    m.bits2 = g[1];
    m.bits3 = g[0];
    for (NxU32 i = 0; i < pActor->getNbShapes(); ++i) {
        NxShape* s = pActor->getShapes()[i];
        s->setGroupsMask(m);
        s->userData = nullptr;
        s->setGroup(ucOwn);
        s->setFlag(NX_SF_VISUALIZATION, false);
    }
}

PHY_st_Controller* ControllerRecord(u32 ulIndex)
{
    PHY_st_World* w = World();
    if (!w || !w->m_pstControllers || ulIndex >= PHY_C_ulControllerSlots)
        return nullptr;
    return &w->m_pstControllers[ulIndex];
}

// Word 0 is the slot, 1 to 3 the position, 4 to 6 the size, 7 the step offset, 8 the slope limit,
// and the low byte of 9 the kind, where 0 means a box. Nothing happens unless the scene, the
// record, the manager and the table are there.
void CreateControllerNow(const u32* w)
{
    const u32 ulIndex = w[0];
    PHY_st_World* pw = World();
    PHY_st_Controller* c = ControllerRecord(ulIndex);
    ControllerManager* pManager = PHY_fn_pGetControllerManager();
    NxController** pp = PHY_fn_ppControllerTable(true);
    if (!pw || !pw->m_pScene || !c || !pManager || !pp)
        return;
    const NxVec3 p = V(w, 1), d = V(w, 4);
    NxBoxControllerDesc oBox;
    NxCapsuleControllerDesc oCapsule;
    NxControllerDesc* pDesc;
    if ((w[9] & 0xFF) == 0) {
        oBox.extents = d;
        pDesc = &oBox;
    } else {
        // A capsule takes its radius from x and half its height from z, and y is not used: a size
        // of (0.4, 0.4, 0.5) gives radius 0.4 and height 1.0.
        oCapsule.radius = d.x;
        oCapsule.height = 2.0f * d.z;
        pDesc = &oCapsule;
    }
    pDesc->skinWidth = 0.01f;
    pDesc->upDirection = NX_Z;
    pDesc->stepOffset = F(w, 7);
    pDesc->slopeLimit = F(w, 8);
    pDesc->position.set(p.x, p.y, p.z);
    pDesc->callback = PHY_fn_pControllerHitReport();
    NxController* pController = pManager->createController(pw->m_pScene, *pDesc);
    pp[ulIndex] = pController;
    pw->m_ucActorsChanged = 1;
    if (pController)
        ApplyControllerGroups(c, pController);
}

// The owner link is cut even if the slot has no controller. Clearing the table entry after the
// release keeps a second call from releasing the same controller again.
void ReleaseController(u32 ulIndex)
{
    PHY_st_World* pw = World();
    if (!pw || ulIndex >= pw->m_ulControllerCount)
        return;
    if (PHY_st_Controller* c = ControllerRecord(ulIndex))
        c->m_pstOwner = nullptr;
    NxController** pp = PHY_fn_ppControllerTable(false);
    if (pp && pp[ulIndex]) {
        if (ControllerManager* m = PHY_fn_pGetControllerManager())
            m->releaseController(*pp[ulIndex]);
        pp[ulIndex] = nullptr;
    }
    pw->m_ucActorsChanged = 1;
}

// The kind in word 1 must match the controller's real type, or nothing changes; this test also
// makes the casts valid. Words 2 to 4 follow the sizes used at creation, so a capsule's height is
// twice z.
void Resize(const u32* w)
{
    NxController* pc = PHY_fn_pGetNxController(w[0]);
    if (!pc)
        return;
    const NxVec3 d = V(w, 2);
    switch (w[1]) {
    case 0:
        if (pc->getType() == NX_CONTROLLER_BOX) {
            auto* b = static_cast<NxBoxController*>(pc);
            const NxVec3& e = b->getExtents();
            if (e.x != d.x || e.y != d.y || e.z != d.z)
                b->setExtents(d);
        }
        break;
    case 2:
        if (pc->getType() == NX_CONTROLLER_CAPSULE) {
            auto* cap = static_cast<NxCapsuleController*>(pc);
            if (cap->getRadius() != d.x)
                cap->setRadius(d.x);
            if (cap->getHeight() != 2.0f * d.z)
                cap->setHeight(2.0f * d.z);
            // Word 7 moves the capsule along Z, the up axis set at creation, even if radius and
            // height stayed the same.
            NxExtendedVec3 p = pc->getPosition();
            p.z += F(w, 7);
            pc->setPosition(p);
        }
        break;
    default: break;
    }
}

// Force commands act on moving bodies only.
bool Pushable(NxActor* a) { return a && a->isDynamic() && !a->readBodyFlag(NX_BF_KINEMATIC); }

// Goes from the actor through its body record to the owner's component, so userData must be a body
// record or null. The kind is tested because the same field of the object can also lead to a light
// block, as in command 61.
PHY_st_Component* ComponentOfActor(NxActor* a)
{
    auto* pBody = a ? static_cast<PHY_st_BodyRecord*>(a->userData) : nullptr;
    GAO_st_GameObject* pObject = pBody ? pBody->m_pstOwner : nullptr;
    if (!pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulDynamics))
        return nullptr;
    PHY_st_Component* p = pObject->m_pstDynamics;
    return p && p->m_ucKind == PHY_C_ucFullComponent ? p : nullptr;
}

bool MassFollowsShapes(NxActor* a)
{
    PHY_st_Component* p = ComponentOfActor(a);
    return p && (p->m_stInstances.m_ucInstanceFlags & 4);
}

void SetActorCollision(PHY_st_BodyRecord* b, bool bOn)
{
    if (!b || !b->m_pActor)
        return;
    NxActor* a = b->m_pActor;
    if (bOn)
        a->clearActorFlag(NX_AF_DISABLE_COLLISION);
    else
        a->raiseActorFlag(NX_AF_DISABLE_COLLISION);
    for (NxU32 i = 0; i < a->getNbShapes(); ++i)
        a->getShapes()[i]->setFlag(NX_SF_DISABLE_RAYCASTING, !bOn);
}

// An old skeleton is detached and released first even when turning on, so repeated calls do not
// pile them up. Shapes whose mask has neither of the two low bits of bits2 end up without one.
void SetActorCCD(PHY_st_BodyRecord* b, bool bOn)
{
    NxPhysicsSDK* sdk = PHY_fn_pGetSDK();
    if (!b || !b->m_pActor || !sdk)
        return;
    NxActor* a = b->m_pActor;
    for (NxU32 i = 0; i < a->getNbShapes(); ++i) {
        NxShape* s = a->getShapes()[i];
        if (NxCCDSkeleton* k = s->getCCDSkeleton()) {
            s->setCCDSkeleton(nullptr);
            sdk->releaseCCDSkeleton(*k);
        }
        if (!bOn)
            continue;
        if (!(s->getGroupsMask().bits2 & 3))
            continue;
        // One vertex: the centre of mass seen from the shape.
        const NxVec3 v = a->getCMassLocalPosition() - s->getLocalPosition();
        const NxU32 aulTriangle[3] = {0, 0, 0};
        NxSimpleTriangleMesh m;
        m.numVertices = 1;
        m.numTriangles = 0;
        m.pointStrideBytes = 12;
        m.triangleStrideBytes = 12;
        m.points = &v;
        m.triangles = aulTriangle;
        m.flags = 0;
        if (NxCCDSkeleton* k = sdk->createCCDSkeleton(m))
            s->setCCDSkeleton(k);
    }
}

// Zero makes the scene ignore the pair; another value sets the pair's flags to 0, which lifts the
// ignoring.
void SetPairFlags(PHY_st_World* pw, NxShape* a, NxShape* b, u32 ulEnable)
{
    if (pw && pw->m_pScene && a && b)
        pw->m_pScene->setShapePairFlags(*a, *b, ulEnable == 0 ? NX_IGNORE_PAIR : 0);
}

void ForgetFrom(const void* pObject, u32 ulFrom);

}  // namespace

// An unknown id counts as one word, the same answer the executor returns, so a walk over the list
// still moves on.
u32 PHY_fn_ulCommandWords(u32 ulId) { return ulId < PHY_C_ulCommandCount ? kWords[ulId] : 1; }

// ---------------------------------------------------------------- queue
PHY_st_CommandQueue* PHY_fn_pstNewCommandQueue()
{
    if (s_pstQueue)
        return s_pstQueue;
    s_pstQueue = static_cast<PHY_st_CommandQueue*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_CommandQueue)));
    if (!s_pstQueue)
        return nullptr;
    // Zeroing leaves m_ucDeferred off, so commands run at once until it is set, and leaves the
    // list without memory until Reserve first grows it.
    std::memset(s_pstQueue, 0, sizeof *s_pstQueue);
    s_pstQueue->m_ucInstDeferred = 1;
    return s_pstQueue;
}

void PHY_fn_vFreeCommandQueue(PHY_st_CommandQueue* pstQueue)
{
    if (!pstQueue)
        return;
    ENG_fn_vAlignedFree16(pstQueue->m_pulWords);
    ENG_fn_vAlignedFree16(pstQueue);
    if (pstQueue == s_pstQueue)
        s_pstQueue = nullptr;
    s_setDead.clear();
}

PHY_st_CommandQueue* PHY_fn_pstGetCommandQueue() { return s_pstQueue; }

namespace {
// Room for ulNeed words, grown as word-by-word appends would grow it: when a
// word does not fit, the capacity doubles (count + 1 from nothing) until it
// does, then rounds up to whole 16-byte blocks.
bool Reserve(PHY_st_CommandQueue* q, u32 ulNeed)
{
    if (ulNeed <= q->m_ulCapacity)
        return true;
    // Kept in 64 bits so that doubling cannot wrap before the size test. From an empty list, a
    // need of 5 words grows to 1, rounded to 4, then to 8; a full list of 8 that needs 18 goes to
    // 16 and then to 32.
    u64 ullCap = q->m_ulCapacity;
    for (u64 c = static_cast<u64>(q->m_ulCount) + 1; c <= ulNeed; ++c) {
        if (c <= ullCap)
            continue;
        ullCap = ullCap ? ullCap * 2 : c;
        while (ullCap < c)
            ullCap *= 2;
        ullCap = (ullCap + 3) & ~3ull;
    }
    if (ullCap * 4 > 0x3FFFFF0)
        return false;
    void* p = Trov::GetDefaultAllocator()->ReallocAligned(q->m_pulWords, static_cast<u32>(ullCap * 4), 16);
    if (!p)
        return false;
    // The cursor becomes an offset before the pointers change, because the block may get a new
    // address.
    const size_t cursor = q->m_pulCursor ? static_cast<size_t>(q->m_pulCursor - q->m_pulWords) : 0;
    q->m_pulWords = static_cast<u32*>(p);
    q->m_pulCursor = q->m_pulWords + cursor;
    q->m_ulCapacity = static_cast<u32>(ullCap);
    return true;
}
}  // namespace

// Returns the number of argument words, or -1 if there are more than 64 or the list cannot grow.
// ulSize is in bytes and has to be 4 times the id's entry in kWords, because the replay steps by
// that table and not by the size given here.
s32 PHY_fn_lAddCommand(PHY_st_CommandQueue* q, u32 ulId, const void* pArgs, u32 ulSize)
{
    const u32 ulWords = ulSize / 4;
    // Zeroed so that a command run at once with fewer words than it reads finds zeros in the
    // others.
    u32 aulArgs[64] = {};
    if (ulWords > 64)
        return -1;
    if (ulWords)
        std::memcpy(aulArgs, pArgs, ulWords * 4);
    if (!q || !q->m_ucDeferred) {
        // An actor released now leaves behind the stored commands that name
        // it (the last settings of an instantiation wait in the list even
        // while the queue runs): the replay must pass over them.
        if (ulId == 18 && ulWords >= 1)
            PHY_fn_vForgetQueuedPointer(Trov::CellToPointer(aulArgs[0]));
        PHY_fn_lExecuteCommand(ulId, aulArgs);
        return static_cast<s32>(ulWords);
    }
    // The words are appended one by one; the room for all of them is made
    // first so that a failed growth drops the command whole.
    if (!Reserve(q, q->m_ulCount + 1 + ulWords)) {
        Trov::LogF(Trov::LogError, "PHY: the command queue cannot grow; command %u dropped\n", ulId);
        return -1;
    }
    q->m_pulWords[q->m_ulCount++] = ulId;
    for (u32 i = 0; i < ulWords; ++i)
        q->m_pulWords[q->m_ulCount++] = aulArgs[i];
    return static_cast<s32>(ulWords);
}

s32 PHY_fn_vReplayCommands()
{
    PHY_st_CommandQueue* q = s_pstQueue;
    if (!q)
        return 1;
    q->m_ulReplayed = 0;
    q->m_pulCursor = q->m_pulWords;
    u32 ulWalked = 0;
    // The count is read again on each turn, so commands that the executor appends are replayed in
    // this same pass.
    while (ulWalked < q->m_ulCount) {
        const u32 ulAt = ulWalked;
        const u32 ulId = q->m_pulWords[ulAt];
        const u32 ulWords = PHY_fn_ulCommandWords(ulId);
        // A record cut short by the end of the list stops the walk.
        if (ulAt + 1 + ulWords > q->m_ulCount)
            break;
        if (!s_setDead.count(ulAt)) {
            // The executor may add commands, which may move the list: it gets
            // its own copy of the words.
            u32 aulArgs[17];
            std::memcpy(aulArgs, q->m_pulWords + ulAt + 1, ulWords * 4);
            // Releasing an actor makes the later commands naming it stale.
            if (ulId == 18)
                ForgetFrom(Trov::CellToPointer(aulArgs[0]), ulAt + 2);
            PHY_fn_lExecuteCommand(ulId, aulArgs);
        }
        ulWalked += ulWords + 1;
        q->m_pulCursor = q->m_pulWords + ulWalked;
        ++q->m_ulReplayed;
    }
    // The memory and capacity stay for the next commands. Whatever followed a record cut short is
    // dropped here too.
    q->m_ulCount = 0;
    q->m_pulCursor = q->m_pulWords;
    s_setDead.clear();
    return 1;
}

void PHY_fn_vDiscardCommands(PHY_st_CommandQueue* q)
{
    if (!q)
        return;
    q->m_ulCount = 0;
    q->m_pulCursor = q->m_pulWords;
    s_setDead.clear();
}

namespace {
// Marks records by offset, not by pointer, so that commands stored afterwards for a new object at
// the same address still run. For a release the replay passes ulAt + 2, where the next record
// starts, since command 18 has one argument; the release itself stays unmarked.
void ForgetFrom(const void* pObject, u32 ulFrom)
{
    PHY_st_CommandQueue* q = s_pstQueue;
    if (!q || !pObject || q->m_ulCount == 0)
        return;
    const u32 ulCell = Trov::FitsCell(pObject) ? Trov::PointerToCell(pObject) : 0;
    if (!ulCell)
        return;
    // Walk the stored commands from the start, so the record boundaries are
    // the replay's; mark those at or after ulFrom that name the object.
    u32 i = 0;
    while (i < q->m_ulCount) {
        const u32 ulId = q->m_pulWords[i];
        const u32 n = PHY_fn_ulCommandWords(ulId);
        if (i >= ulFrom) {
            // The second test keeps a record cut short at the end from being read past the list.
            for (u32 k = 0; k < n && i + 1 + k < q->m_ulCount; ++k)
                if (NamesObject(ulId, k) && q->m_pulWords[i + 1 + k] == ulCell) {
                    s_setDead.insert(i);
                    break;
                }
        }
        i += 1 + n;
    }
}
}  // namespace

// Starts at offset 0, so during a replay it may mark records already passed. That has no effect,
// as the set is emptied at the end.
void PHY_fn_vForgetQueuedPointer(const void* pObject) { ForgetFrom(pObject, 0); }

// ---------------------------------------------------------------- executor
s32 PHY_fn_lExecuteCommand(u32 ulId, const u32* w)
{
    if (ulId >= PHY_C_ulCommandCount)
        return 1;
    PHY_st_World* pw = World();
    // The work is split in three: this switch takes ids 0 to 18, the block after it the commands
    // on an actor, which share one null test, and the last switch the rest. An id not handled in
    // one goes on to the next.
    switch (ulId) {
    case 0: CreateControllerNow(w); break;
    case 1: ReleaseController(w[0]); break;
    case 2:
        if (NxController* c = PHY_fn_pGetNxController(w[0]))
            c->setPosition(NxExtendedVec3(F(w, 1), F(w, 2), F(w, 3)));
        break;
    case 3: Resize(w); break;
    case 4:
        if (PHY_st_Controller* c = ControllerRecord(w[0]))
            c->m_fStepOffset = F(w, 1);
        if (NxController* c = PHY_fn_pGetNxController(w[0]))
            c->setStepOffset(F(w, 1));
        break;
    // Nonzero turns collision off here, the opposite sense of command 45, where nonzero turns it
    // on.
    case 5:
        if (NxShape* s = ShapeOf(w, 0)) {
            s->setFlag(NX_SF_DISABLE_COLLISION, w[1] != 0);
            s->setFlag(NX_SF_DISABLE_RAYCASTING, w[1] != 0);
        }
        break;
    case 6:
        if (NxShape* s = ShapeOf(w, 0)) {
            // An index at or above the scene's material count falls back to 0: with 3 materials,
            // index 3 becomes 0.
            const u16 uwIndex = static_cast<u16>(w[1]);
            NxScene& sc = s->getActor().getScene();
            s->setMaterial(uwIndex < sc.getNbMaterials() ? uwIndex : 0);
        }
        break;
    case 7:
        if (NxShape* s = ShapeOf(w, 0))
            if (NxSphereShape* sp = s->isSphere())
                sp->setRadius(F(w, 1));
        break;
    case 8:
        if (NxShape* s = ShapeOf(w, 0))
            if (NxBoxShape* b = s->isBox())
                b->setDimensions(V(w, 1) * 2.0f);
        break;
    case 9:
        // Producers send it for capsules only; anything else is left alone.
        if (NxShape* s = ShapeOf(w, 0))
            if (NxCapsuleShape* c = s->isCapsule())
                c->setDimensions(F(w, 1), F(w, 2));
        break;
    case 10:
        if (NxShape* s = ShapeOf(w, 0))
            s->setFlag(NX_TRIGGER_ENABLE, true);
        break;
    case 11:
        if (NxShape* s = ShapeOf(w, 0))
            s->setGroup(static_cast<u16>(w[1]));
        break;
    case 12:
        if (auto* r = P<PHY_st_ShapeRecord>(w, 0)) {
            std::memcpy(r->m_aulMask, w + 1, 16);
            if (r->m_pShape) {
                NxGroupsMask m;
                m.bits0 = w[1], m.bits1 = w[2], m.bits2 = w[3], m.bits3 = w[4];
                r->m_pShape->setGroupsMask(m);
                // The mask words go in straight here, while a controller's are reversed, yet both
                // take the group from the words that become bits1 and bits0, in that order.
                r->m_pShape->setGroup(PHY_fn_ucGroupFromMask(w[2], w[1]));
            }
        }
        break;
    case 13:
        if (NxShape* s = ShapeOf(w, 0))
            s->setGlobalPosition(V(w, 1));
        break;
    case 14:
        if (NxShape* s = ShapeOf(w, 0))
            s->setLocalPosition(V(w, 1));
        break;
    // Here and in command 16 only the rotation is used, but the command still carries the whole
    // matrix, 17 words with the record.
    case 15:
        if (NxShape* s = ShapeOf(w, 0))
            s->setGlobalOrientation(FromEngine(w, 1).M);
        break;
    case 16:
        if (NxShape* s = ShapeOf(w, 0))
            s->setLocalOrientation(FromEngine(w, 1).M);
        break;
    case 17:
        if (NxShape* s = ShapeOf(w, 0))
            s->setGlobalPose(FromEngine(w, 1));
        break;
    case 18:
        if (NxActor* a = P<NxActor>(w, 0); a && pw && pw->m_pScene) {
            pw->m_pScene->releaseActor(*a);
            pw->m_ucActorsChanged = 1;
        }
        break;
    default: break;
    }
    // 45 and 46 are left out because their word 0 is a body record; read as an actor, it would
    // lead the calls below into the wrong object.
    if (ulId >= 19 && ulId <= 51 && ulId != 45 && ulId != 46) {
        NxActor* a = P<NxActor>(w, 0);
        if (!a)
            return kWords[ulId];
        switch (ulId) {
        case 19:
            // A kinematic actor is moved to its target by the simulation step, so it can push what
            // it meets on the way. Other actors are placed there directly.
            if (a->readBodyFlag(NX_BF_KINEMATIC))
                a->moveGlobalPosition(V(w, 1));
            else
                a->setGlobalPosition(V(w, 1));
            break;
        // These nine words lie row by row and are not transposed, unlike in FromEngine: row 1,
        // column 2 comes from word 1 + 3 + 2 = 6. Command 22 reads its rotation the same way, with
        // the translation in words 10 to 12.
        case 20: {
            NxMat33 m;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    m(r, c) = F(w, 1 + static_cast<u32>(r * 3 + c));
            a->setGlobalOrientation(m);
            break;
        }
        case 21: a->setGlobalOrientationQuat(NxQuat(F(w, 1), F(w, 2), F(w, 3), F(w, 4))); break;
        case 22: {
            NxMat34 m;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    m.M(r, c) = F(w, 1 + static_cast<u32>(r * 3 + c));
            m.t = V(w, 10);
            a->moveGlobalPose(m);
            break;
        }
        case 23: a->setMaxAngularVelocity(F(w, 1)); break;
        // With a density of 0 the SDK goes by the total mass, here the present one, so a change of
        // shapes alters the inertia but not the mass. Command 25 gives a new mass instead.
        case 24:
            if (MassFollowsShapes(a))
                a->updateMassFromShapes(0, a->getMass());
            break;
        case 25:
            if (MassFollowsShapes(a))
                a->updateMassFromShapes(0, F(w, 1));
            break;
        // A tensor of three zeros means that the present one is kept; the mass is set either way.
        case 26:
            if (F(w, 2) != 0 || F(w, 3) != 0 || F(w, 4) != 0)
                a->setMassSpaceInertiaTensor(V(w, 2));
            a->setMass(F(w, 1));
            break;
        case 27: a->setCMassOffsetGlobalPosition(V(w, 1)); break;
        case 28: a->setCMassOffsetLocalPosition(V(w, 1)); break;
        case 29:
        case 30:
        case 35:
        case 36:
            if (Pushable(a)) {
                const auto mode = static_cast<NxForceMode>(w[4]);
                if (ulId == 29)
                    a->addForce(V(w, 1), mode, true);
                else if (ulId == 30)
                    a->addLocalForce(V(w, 1), mode, true);
                else if (ulId == 35)
                    a->addTorque(V(w, 1), mode, true);
                else
                    a->addLocalTorque(V(w, 1), mode, true);
            }
            break;
        // Words 1 to 3 are the force, 4 to 6 the point and 7 the mode. For 32 and 34 the point is
        // relative to the centre of mass and is shifted into the actor's frame: with the centre at
        // z = 1, a point at z = 0.5 becomes 1.5.
        case 31:
        case 32:
        case 33:
        case 34:
            if (Pushable(a)) {
                const auto mode = static_cast<NxForceMode>(w[7]);
                const NxVec3 f = V(w, 1), p = V(w, 4);
                if (ulId == 31)
                    a->addForceAtPos(f, p, mode, true);
                else if (ulId == 32)
                    a->addForceAtLocalPos(f, p + a->getCMassLocalPosition(), mode, true);
                else if (ulId == 33)
                    a->addLocalForceAtPos(f, p, mode, true);
                else
                    a->addLocalForceAtLocalPos(f, p + a->getCMassLocalPosition(), mode, true);
            }
            break;
        case 37: a->setLinearDamping(F(w, 1)); break;
        case 38: a->setAngularDamping(F(w, 1)); break;
        case 39: a->wakeUp(0.4f); break;
        case 40: a->putToSleep(); break;
        case 41: a->raiseBodyFlag(static_cast<NxBodyFlag>(w[1])); break;
        case 42: a->clearBodyFlag(static_cast<NxBodyFlag>(w[1])); break;
        case 43: a->raiseActorFlag(static_cast<NxActorFlag>(w[1])); break;
        case 44: a->clearActorFlag(static_cast<NxActorFlag>(w[1])); break;
        case 47: a->setGroup(static_cast<u16>(w[1])); break;
        case 48: a->setSleepLinearVelocity(F(w, 1)); break;
        case 49: a->setSleepAngularVelocity(F(w, 1)); break;
        case 50: a->setLinearVelocity(V(w, 1)); break;
        case 51: a->setAngularVelocity(V(w, 1)); break;
        default: break;
        }
        return kWords[ulId];
    }
    switch (ulId) {
    case 45: SetActorCollision(P<PHY_st_BodyRecord>(w, 0), (w[1] & 0xFF) != 0); break;
    case 46: SetActorCCD(P<PHY_st_BodyRecord>(w, 0), (w[1] & 0xFF) != 0); break;
    case 52:
        if (auto* pWorld = P<PHY_st_World>(w, 0); pWorld && pWorld->m_pScene)
            pWorld->m_pScene->setGravity(V(w, 1));
        break;
    case 53: {
        auto* pWorld = P<PHY_st_World>(w, 0);
        auto* a = P<PHY_st_BodyRecord>(w, 1);
        auto* b = P<PHY_st_BodyRecord>(w, 2);
        if (!a || !b || !a->m_pActor || !b->m_pActor)
            break;
        // Pair flags belong to shapes, not actors, so two actors with 3 and 2 shapes take 6 calls.
        for (NxU32 i = 0; i < a->m_pActor->getNbShapes(); ++i)
            for (NxU32 j = 0; j < b->m_pActor->getNbShapes(); ++j)
                SetPairFlags(pWorld, a->m_pActor->getShapes()[i], b->m_pActor->getShapes()[j], w[3]);
        break;
    }
    case 54: SetPairFlags(P<PHY_st_World>(w, 0), ShapeOf(w, 1), ShapeOf(w, 2), w[3] & 0xFF); break;
    // These change material 0, the scene's default, so shapes that command 6 sent back to index 0
    // are affected as well.
    case 55:
    case 56:
    case 57:
        if (auto* pWorld = P<PHY_st_World>(w, 0); pWorld && pWorld->m_pScene)
            if (NxMaterial* m = pWorld->m_pScene->getMaterialFromIndex(0)) {
                if (ulId == 55)
                    m->setRestitution(F(w, 1));
                else if (ulId == 56)
                    m->setDynamicFriction(F(w, 1));
                else
                    m->setStaticFriction(F(w, 1));
            }
        break;
    case 58: PHY_fn_vMassFromZone(P<PHY_st_BodyRecord>(w, 1), P<GAO_st_GameObject>(w, 2), w[3] & 0xFF); break;
    case 59: {
        const bool bOn = (w[0] & 0xFF) != 0;
        if (bOn != PHY_fn_bContinuousCollision()) {
            PHY_fn_vSetContinuousCollision(bOn);
            if (NxPhysicsSDK* sdk = PHY_fn_pGetSDK())
                sdk->setParameter(NX_CONTINUOUS_CD, bOn ? 1.0f : 0.0f);
        }
        break;
    }
    case 60:
        // The flag tells that m_pPlacement is a matrix placement, so it must be tested before the
        // cast. The 16 words are copied in the engine's layout, without FromEngine's
        // transposition.
        if (auto* o = P<GAO_st_GameObject>(w, 0); o && (o->m_ulIdentityFlags & GAO_C_ulMatrix) && o->m_pPlacement)
            std::memcpy(&static_cast<GAO_st_MatrixPlacement*>(o->m_pPlacement)->m_stMatrix, w + 1, 64);
        break;
    case 61:
        if (auto* o = P<GAO_st_GameObject>(w, 0); o && (o->m_ulIdentityFlags & GAO_C_ulDynamics) && o->m_pstDynamics) {
            PHY_st_Component* d = o->m_pstDynamics;
            // The kind is read through the component type before the real type is known, so both
            // structures must keep it at the same place.
            if (d->m_ucKind == PHY_C_ucFullComponent)
                PHY_fn_vReleaseActors(d);
            else if (d->m_ucKind == PHY_C_ucLightBlock)
                reinterpret_cast<PHY_st_LightBlock*>(d)->m_fValue = 0.0f;
        }
        break;
    default: break;
    }
    return kWords[ulId];
}
