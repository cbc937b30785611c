/*
 * Owns the physics runtime and the single world built on it, from module start to shutdown.
 * Start-up makes the command queue, then the world with its scene, materials and record pools,
 * then the controller manager; a reset replaces the world's contents but keeps the runtime and the
 * manager. The file-wide pointers tie this together, so releasing follows a fixed order: queued
 * commands, controllers, scene, report, pools. During the fetch of a step the runtime calls the
 * report classes, which find the engine's records through userData and append contacts and
 * triggers to the lists of the objects involved.
 */
#include "engine/physics/phy_world.h"

#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_language.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_queries.h"
#include "engine/physics/phy_dynamics.h"
#include "engine/physics/phy_game_material.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_queries.h"
#include "platform/win32/win32_dialog.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

// The one world; null before a successful start and after the close.
PHY_st_World* s_pstWorld = nullptr;
// Made by the first PHY_fn_vCreateWorld and kept across resets, so later worlds skip the start-up.
NxPhysicsSDK* s_pSDK = nullptr;
// How PHY_fn_vCreateWorld, which returns nothing, reports a missing runtime or scene.
bool s_bFailed = false;
PHY_st_PhysGroupTable* s_pstGroupTable = nullptr;
// Handed to the runtime, the cooking library and the controller manager, so it must outlive the
// three of them.
PHY_cl_Allocator s_oAllocator;
// Built by placement new in aligned memory, so it needs an explicit destructor call before the
// memory is freed.
ControllerManager* s_pManager = nullptr;
NxController** s_ppControllers = nullptr;  // 256, made with the controller table
// Place of the group number inside a 64-bit mask: by default one bit, bit 2.
u8 s_ucGroupStart = 2;
u8 s_ucGroupWidth = 1;
bool s_bContinuousCD = true;

// Joint breaks: the broken joint's record is marked released; wake and sleep
// notifications need nothing.
class PHY_cl_Notify : public NxUserNotify {
public:
    // The record is marked because true tells the runtime to delete the joint, after which the
    // record's joint must not be used.
    bool onJointBreak(NxReal, NxJoint& oJoint) override
    {
        if (auto* pRecord = static_cast<PHY_st_JointRecord*>(oJoint.userData))
            pRecord->m_ucReleased = 1;
        return true;
    }
    void onWake(NxActor**, NxU32) override {}
    void onSleep(NxActor**, NxU32) override {}
} s_oNotify;

// Triggers: an entry in the trigger list of the trigger's object.
class PHY_cl_TriggerReport : public NxUserTriggerReport {
public:
    void onTrigger(NxShape& oTrigger, NxShape& oOther, NxTriggerFlag ulStatus) override;
} s_oTriggerReport;

// Turns constants kept as bit patterns into the exact float they describe.
f32 FromBits(u32 ul) { return std::bit_cast<f32>(ul); }

}  // namespace

// ---------------------------------------------------------------- allocator
void* PHY_cl_Allocator::mallocDEBUG(size_t size, const char*, int) { return malloc(size); }

// Refuses empty requests and anything above 67,108,848 bytes, 16 short of 64 MiB. The check comes
// before the size is narrowed to 32 bits, so a huge size cannot wrap to a small one.
void* PHY_cl_Allocator::malloc(size_t size)
{
    if (size == 0 || size > 0x3FFFFF0)
        return nullptr;
    return Trov::GetDefaultAllocator()->AllocAligned(static_cast<u32>(size), 16);
}

// Has the same upper limit, but a size of zero is passed on to the allocator.
void* PHY_cl_Allocator::realloc(void* memory, size_t size)
{
    if (size > 0x3FFFFF0)
        return nullptr;
    return Trov::GetDefaultAllocator()->ReallocAligned(memory, static_cast<u32>(size), 16);
}

void PHY_cl_Allocator::free(void* memory) { Trov::Free(memory); }

// ---------------------------------------------------------------- groups
u8 PHY_fn_ucGroupFromMask(u32 ulHigh, u32 ulLow)
{
    // With the default field a low word of 4 gives (4 >> 2) & 1 = 1, while 11 gives 2 & 1 = 0.
    const u64 ullValue = (static_cast<u64>(ulHigh) << 32) | ulLow;
    // Shifting a 64-bit value by 64 is undefined, hence the separate case for a full-width field.
    const u64 ullField = s_ucGroupWidth >= 64 ? ~0ull : ((1ull << s_ucGroupWidth) - 1);
    return static_cast<u8>((ullValue >> s_ucGroupStart) & ullField);
}

// A field that is empty, wider than the eight bits of the result or reaching past bit 63 is
// ignored and the old one stays. Start 56 with width 8 is accepted, start 60 with width 8 is not.
void PHY_fn_vSetGroupField(u8 ucStart, u8 ucWidth)
{
    if (ucWidth == 0 || ucStart >= 64 || ucWidth > 8 || ucStart + ucWidth > 64)
        return;
    s_ucGroupStart = ucStart;
    s_ucGroupWidth = ucWidth;
}

u8 PHY_fn_ucGroupFieldWidth() { return s_ucGroupWidth; }
u8 PHY_fn_ucGroupFieldStart() { return s_ucGroupStart; }

bool PHY_fn_bContinuousCollision() { return s_bContinuousCD; }
// Just stores the wish: the runtime's parameter is set in PHY_fn_vCreateWorld, so a change shows
// with the next world.
void PHY_fn_vSetContinuousCollision(bool bOn) { s_bContinuousCD = bOn; }

// ---------------------------------------------------------------- record pools
PHY_st_RecordPool* PHY_fn_pstNewRecordPool(u16 uwCapacity, u32 ulRecordSize)
{
    // Slot: the two link words, then the record at pointer alignment.
    const u32 ulOffset = 8;
    // Rounds the slot up to 16 bytes: a 40-byte record gives (8 + 40 + 15) & ~15 = 48. The record
    // begins 8 bytes into the slot, so it must not need more than 8-byte alignment.
    const u32 ulStride = (ulOffset + ulRecordSize + 15) & ~15u;
    // The 16 spare bytes pay for rounding the header up when the slots' start is set below.
    const u32 ulBytes = static_cast<u32>(sizeof(PHY_st_RecordPool)) + 16 + ulStride * uwCapacity;
    auto* pPool = static_cast<PHY_st_RecordPool*>(ENG_fn_pAlignedAlloc16(ulBytes));
    if (!pPool)
        return nullptr;
    std::memset(pPool, 0, ulBytes);
    pPool->m_uwCapacity = uwCapacity;
    pPool->m_ulStride = ulStride;
    pPool->m_ulRecordOffset = ulOffset;
    pPool->m_pSlots = reinterpret_cast<u8*>(pPool) + ((sizeof(PHY_st_RecordPool) + 15) & ~size_t(15));
    // Chains the slots into the free list, word 0 being the next slot and word 1 the previous.
    // Three slots give 0, 1, 2 with no link at either end.
    for (u16 i = 0; i < uwCapacity; ++i) {
        auto* pLinks = reinterpret_cast<u16*>(pPool->m_pSlots + static_cast<size_t>(i) * ulStride);
        pLinks[0] = i + 1 < uwCapacity ? static_cast<u16>(i + 1) : PHY_C_uwNoLink;
        pLinks[1] = i > 0 ? static_cast<u16>(i - 1) : PHY_C_uwNoLink;
    }
    pPool->m_uwFreeHead = uwCapacity ? 0 : PHY_C_uwNoLink;
    pPool->m_uwUsedHead = PHY_C_uwNoLink;
    pPool->m_uwFreeCount = uwCapacity;
    return pPool;
}

// Header and slots are one block, so records still in use go with it.
void PHY_fn_vFreeRecordPool(PHY_st_RecordPool* pstPool) { ENG_fn_vAlignedFree16(pstPool); }

namespace {
// The two link words at the start of slot i; the caller keeps i below the capacity.
u16* Links(PHY_st_RecordPool* p, u16 i)
{
    return reinterpret_cast<u16*>(p->m_pSlots + static_cast<size_t>(i) * p->m_ulStride);
}

// Takes slot i out of the list whose head is uwHead and pushes it on the list
// whose head is uwTo.
void MoveSlot(PHY_st_RecordPool* p, u16 i, u16& uwFrom, u16& uwTo)
{
    u16* l = Links(p, i);
    // A slot without a previous one is the head of its list, so the head itself moves on. Taking
    // slot 0 from free list 0, 1, 2 leaves 1 as the free head and makes 0 the used head.
    if (l[1] != PHY_C_uwNoLink)
        Links(p, l[1])[0] = l[0];
    else
        uwFrom = l[0];
    if (l[0] != PHY_C_uwNoLink)
        Links(p, l[0])[1] = l[1];
    // The old links are overwritten only now, after both neighbours have been joined.
    l[0] = uwTo;
    l[1] = PHY_C_uwNoLink;
    if (uwTo != PHY_C_uwNoLink)
        Links(p, uwTo)[1] = i;
    uwTo = i;
}
}  // namespace

// Answers null when the pool is used up; it does not grow. The record comes with whatever its last
// user left in it, so the taker must clear it.
void* PHY_fn_pTakeRecord(PHY_st_RecordPool* p)
{
    if (!p || p->m_uwFreeCount == 0 || p->m_uwFreeHead >= p->m_uwCapacity)
        return nullptr;
    const u16 i = p->m_uwFreeHead;
    MoveSlot(p, i, p->m_uwFreeHead, p->m_uwUsedHead);
    --p->m_uwFreeCount;
    return p->m_pSlots + static_cast<size_t>(i) * p->m_ulStride + p->m_ulRecordOffset;
}

// Turns the pointer back into a slot number and ignores pointers that are not the start of a
// record of this pool. The record must be in use, as its slot is unlinked from the used list.
void PHY_fn_vReturnRecord(PHY_st_RecordPool* p, void* pRecord)
{
    if (!p || !pRecord)
        return;
    const auto* pb = static_cast<const u8*>(pRecord);
    if (pb < p->m_pSlots + p->m_ulRecordOffset)
        return;
    const size_t off = static_cast<size_t>(pb - p->m_pSlots - p->m_ulRecordOffset);
    // With a stride of 48 an offset of 96 is slot 2, while 100 falls inside a record and is
    // refused.
    if (off % p->m_ulStride || off / p->m_ulStride >= p->m_uwCapacity)
        return;
    // Queued commands may still name this record; they have to let go before the slot can be
    // handed out again.
    PHY_fn_vForgetQueuedPointer(pRecord);
    MoveSlot(p, static_cast<u16>(off / p->m_ulStride), p->m_uwUsedHead, p->m_uwFreeHead);
    ++p->m_uwFreeCount;
}

// Takes a cleared record and links it with the actor both ways. Null without a world or when the
// pool is empty, in which case the actor is left untouched.
PHY_st_BodyRecord* PHY_fn_pTakeBodyRecord(NxActor* pActor)
{
    if (!s_pstWorld)
        return nullptr;
    auto* p = static_cast<PHY_st_BodyRecord*>(PHY_fn_pTakeRecord(s_pstWorld->m_pstBodyPool));
    if (!p)
        return nullptr;
    std::memset(p, 0, sizeof *p);
    p->m_pActor = pActor;
    p->m_fPushLimit = 100.0f;
    // 255 stands for no body index, as it does in the contact records.
    p->m_ucBodyIndex = 255;
    // All bits start set, the one for bodies that do not drive among them, so
    // PHY_fn_vWriteBackPoses passes the body over until real flags are written.
    p->m_ucFlags = 255;
    if (pActor) {
        pActor->setGroup(1);
        // The contact report comes back from the actor to the record this way.
        pActor->userData = p;
    }
    return p;
}

// ---------------------------------------------------------------- failure
const char* PHY_fn_szInitFailureText(u32 ulLanguage)
{
    // A language without a text of its own gets the English one.
    switch (ulLanguage) {
    case ENG_e_LangGerman:
        return "Initialisierung von Ageia PhysX fehlgeschlagen. Bitte installieren Sie den Ageia PhysX-Treiber "
               "erneut.";
    case ENG_e_LangFrench:
        // UTF-8 bytes as hex escapes. The literal is split after some of them because a following
        // c or A would be read as another hex digit.
        return "\xC3\x89" "chec de l\xE2\x80\x99initialisation d\xE2\x80\x99" "Ageia PhysX. Veuillez r\xC3\xA9installer "
               "le pilote Ageia PhysX.";
    case ENG_e_LangSpanish:
        return "Error al inicializar Ageia PhysX. Por favor, reinstala el controlador Ageia PhysX.";
    case ENG_e_LangItalian: return "Inizializzazione di Ageia PhysX fallita. Reinstalla il driver Ageia PhysX.";
    default: return "Initialization of Ageia PhysX failed. Please reinstall the Ageia PhysX Driver.";
    }
}

// ---------------------------------------------------------------- world
namespace {

void MakeMaterials(PHY_st_World* w)
{
    const ENG_st_GameMaterialList* pList = PHY_fn_pstGetMaterialList();
    if (!pList || !pList->m_ppEntries)
        return;
    // Counts the materials made, not the list entries: the scene's material 0 is the default, so
    // the first one made here is number 1.
    u32 ulMade = 0;
    for (u32 i = 0; i < pList->m_uwCount; ++i) {
        const ENG_st_GameMaterial* p = pList->m_ppEntries[i];
        // Skipped entries leave no gap in the scene's numbering. If entry 1 of three is skipped,
        // map slot 1 holds 0 and slot 2 holds 2.
        if (!p || p->m_ucKind != 0)
            continue;
        const ENG_st_MaterialSurface& m = p->m_stSurface;
        NxMaterialDesc d;
        // Dynamic friction is capped at 1; static friction is passed as it is.
        d.dynamicFriction = std::min(m.m_fDynamicFriction, 1.0f);
        d.staticFriction = m.m_fStaticFriction;
        d.restitution = PHY_fn_fHalfToFloat(m.m_uwRestitution);
        d.dynamicFrictionV = PHY_fn_fHalfToFloat(m.m_uwAnisoDynamicFriction);
        d.staticFrictionV = PHY_fn_fHalfToFloat(m.m_uwAnisoStaticFriction);
        d.dirOfAnisotropy = NxVec3(m.m_afAnisoDirection[0], m.m_afAnisoDirection[1], m.m_afAnisoDirection[2]);
        // The second pair of friction values counts only with a direction to apply it along, so a
        // zero direction leaves the flag off.
        d.flags = d.dirOfAnisotropy.isZero() ? 0 : NX_MF_ANISOTROPIC;
        d.frictionCombineMode = static_cast<NxCombineMode>(m.m_ulFrictionCombine);
        d.restitutionCombineMode = NX_CM_AVERAGE;
        // Declared outside the condition because the description keeps a pointer to it until the
        // material is created.
        NxSpringDesc oSpring(m.m_fSpring, m.m_fDamper, m.m_fSpringTarget);
        if (m.m_fSpring != 0 || m.m_fDamper != 0)
            d.spring = &oSpring;
        w->m_pScene->createMaterial(d);
        ++ulMade;
        // Lets the contact report turn the runtime's material number back into the engine's list
        // index.
        w->m_poContactReport->m_auwMaterialMap[ulMade] = static_cast<u16>(i);
        // The map has room for 255 materials after the default one: the rest
        // are not made, so shapes that name them get the default material.
        if (ulMade == PHY_C_ulMaterialMapSize - 1)
            break;
    }
}

// A static plane facing up at z = -1000, two units below the scene's lower bound, to stop bodies
// that fall out of the world. Zero density and no body description make it immovable. It gets no
// body record, so the contact report ignores it.
NxActor* MakeCatchPlane(NxScene* pScene)
{
    NxPlaneShapeDesc oPlane;
    oPlane.normal = NxVec3(0, 0, 1);
    oPlane.d = -1000.0f;
    oPlane.groupsMask.bits0 = oPlane.groupsMask.bits1 = oPlane.groupsMask.bits2 = oPlane.groupsMask.bits3 =
        0xFFFFFFFF;
    NxActorDesc oActor;
    oActor.density = 0;
    oActor.pushShape(&oPlane);
    NxActor* pActor = pScene->createActor(oActor);
    if (pActor)
        pActor->setGroup(1);
    return pActor;
}

}  // namespace

void PHY_fn_vCreateWorld(PHY_st_World* w)
{
    // Wipes the pointers without freeing anything, so the world must be new memory or already
    // through PHY_fn_vReleaseWorld.
    std::memset(w, 0, sizeof *w);
    PHY_fn_vClearCollectors();
    w->m_fFrameTime = ENG_fn_pdGetClock()->m_fGameFrameTime;
    w->m_ucControllerFlag = 1;

    // Runs for the first world, or again after a failed attempt or a close.
    if (!s_pSDK) {
        NxPhysicsSDKDesc oDesc;
        oDesc.hwPageSize = 65536;
        oDesc.hwPageMax = 256;
        oDesc.hwConvexMax = 2048;
        oDesc.flags = 0;
        s_pSDK = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &s_oAllocator, nullptr, oDesc, nullptr);
        if (!s_pSDK) {
            MessageBox(nullptr, PHY_fn_szInitFailureText(ENG_fn_ulGetLanguageId()), "Varn Pelmora", MB_ICONERROR);
            // Returns before the scene and pools exist; the world's pointers stay null and
            // PHY_fn_vInitModule gives its memory back.
            s_bFailed = true;
            return;
        }
        // Paired with NxCloseCooking in PHY_fn_vCloseModule; world resets do not touch it.
        NxInitCooking(&s_oAllocator, nullptr);
    }
    // Clears the mark of an earlier failure, now that the runtime exists.
    s_bFailed = false;
    s_pSDK->setParameter(NX_BOUNCE_THRESHOLD, -1.0f);
    s_pSDK->setParameter(NX_SKIN_WIDTH, 0.01f);
    s_pSDK->setParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, 0.1f);
    s_pSDK->setParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED, 0.1f);
    s_pSDK->setParameter(NX_DYN_FRICT_SCALING, 1.0f);
    s_pSDK->setParameter(NX_STA_FRICT_SCALING, 1.0f);
    // The one place where the stored continuous collision switch reaches the runtime.
    s_pSDK->setParameter(NX_CONTINUOUS_CD, s_bContinuousCD ? 1.0f : 0.0f);
    s_pSDK->setParameter(NX_ADAPTIVE_FORCE, 0.0f);

    NxBounds3 oBounds;
    oBounds.min = NxVec3(-9000, -9000, -998);
    oBounds.max = NxVec3(9000, 9000, 999);
    NxSceneDesc oScene;
    oScene.gravity = NxVec3(0, 0, -9.81f);
    // Fixed steps of the nominal length, at most eight for one simulate call.
    oScene.maxTimestep = FromBits(PHY_C_ulNominalStepBits);
    oScene.maxIter = 8;
    oScene.timeStepMethod = NX_TIMESTEP_FIXED;
    // Points at a local, which must live until createScene below.
    oScene.maxBounds = &oBounds;
    oScene.simType = NX_SIMULATION_SW;
    // The eleven words between the bounds planes and the up axis.
    oScene.flags = 0;
    oScene.internalThreadCount = 0x40;
    oScene.backgroundThreadCount = 0;
    oScene.threadMask = 0;
    oScene.backgroundThreadMask = 0;
    oScene.simThreadStackSize = 0x55555554;
    oScene.simThreadPriority = 0x55555554;
    oScene.workerThreadStackSize = 0;
    oScene.workerThreadPriority = 1;
    oScene.backgroundThreadPriority = 0;
    oScene.customScheduler = 1;
    oScene.upAxis = 0;
    oScene.subdivisionLevel = 5;
    oScene.staticStructure = 4;
    oScene.dynamicStructure = 0;
    w->m_pScene = s_pSDK->createScene(oScene);
    // The runtime stays for a later attempt, but this world has no scene and no pools.
    if (!w->m_pScene) {
        s_bFailed = true;
        return;
    }
    NxScene* pScene = w->m_pScene;
    // Or-ing with the zero constants set below leaves the shapes' masks as they are, so the
    // swapped AND of the two masks alone decides whether a pair collides.
    pScene->setFilterOps(NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_SWAP_AND);
    pScene->setFilterBool(true);
    pScene->setFilterConstant0(NxGroupsMask());
    pScene->setFilterConstant1(NxGroupsMask());
    // Material 0 is the scene's own default, used by shapes whose material was not made.
    if (NxMaterial* pDefault = pScene->getMaterialFromIndex(0)) {
        pDefault->setStaticFriction(0.5f);
        pDefault->setDynamicFriction(0.5f);
        pDefault->setRestitution(0.0f);
        pDefault->setFrictionCombineMode(NX_CM_MULTIPLY);
    }
    void* pReport = ENG_fn_pAlignedAlloc16(sizeof(PHY_cl_ContactReport));
    // A failed allocation leaves the scene without contact reports and, further down, without the
    // game's materials, whose map lives in the report.
    w->m_poContactReport = pReport ? new (pReport) PHY_cl_ContactReport() : nullptr;
    pScene->setUserContactReport(w->m_poContactReport);
    pScene->setUserTriggerReport(&s_oTriggerReport);
    pScene->setUserNotify(&s_oNotify);
    // Pairs of groups 1 and 2, and pairs within group 2, report touches at start, during and at
    // end. Nothing is asked for between two actors of group 1, the group given to new body records
    // and the catch plane.
    constexpr NxU32 ulTouchAll = NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH;
    pScene->setActorGroupPairFlags(1, 2, ulTouchAll);
    pScene->setActorGroupPairFlags(2, 2, ulTouchAll);
    MakeCatchPlane(pScene);
    // Makes the next SettleActors cast its ray, so the new plane is taken in by the scene.
    w->m_ucActorsChanged = 1;
    if (w->m_poContactReport)
        MakeMaterials(w);

    // The gravity set in the scene's description is also sent through the queue, with the world's
    // cell in front: four words. The queue must therefore exist before a world is made.
    struct {
        u32 ulWorld;
        f32 afGravity[3];
    } stGravity = {Trov::PointerToCell(w), {0.0f, 0.0f, -9.81f}};
    PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 52, &stGravity, sizeof stGravity);

    // Made last, so a failed scene leaves no pools behind.
    w->m_pstBodyPool = PHY_fn_pstNewRecordPool(PHY_C_uwBodyPoolSize, sizeof(PHY_st_BodyRecord));
    w->m_pstShapePool = PHY_fn_pstNewRecordPool(PHY_C_uwShapePoolSize, sizeof(PHY_st_ShapeRecord));
    w->m_pstJointPool = PHY_fn_pstNewRecordPool(PHY_C_uwJointPoolSize, sizeof(PHY_st_JointRecord));
    w->m_fNominalStep = FromBits(PHY_C_ulNominalStepBits);
    w->m_fStepThreshold = FromBits(PHY_C_ulStepThresholdBits);
}

// Empties the world but leaves its memory to the caller. What is freed here is also set to null,
// so PHY_fn_vCreateWorld can start over in the same memory.
void PHY_fn_vReleaseWorld(PHY_st_World* w)
{
    if (!w)
        return;
    PHY_fn_vClearCollectors();
    // Pending commands may point at actors and records, so they run while the scene and the pools
    // still exist.
    PHY_fn_vReplayCommands();
    Trov::Free(s_ppControllers);
    s_ppControllers = nullptr;
    // The controllers have actors in the scene and must go before it does; the manager itself
    // stays for the next world.
    if (s_pManager)
        s_pManager->purgeControllers();
    ENG_fn_vAlignedFree16(w->m_pstControllers);
    w->m_pstControllers = nullptr;
    w->m_ulControllerCount = 0;
    if (w->m_pScene) {
        // Detached first, so the scene holds no pointer to the report destroyed next.
        w->m_pScene->setUserContactReport(nullptr);
        s_pSDK->releaseScene(*w->m_pScene);
        w->m_pScene = nullptr;
    }
    if (w->m_poContactReport) {
        // The counterpart of the placement new in PHY_fn_vCreateWorld.
        w->m_poContactReport->~PHY_cl_ContactReport();
        ENG_fn_vAlignedFree16(w->m_poContactReport);
        w->m_poContactReport = nullptr;
    }
    // The pools outlast the scene because its actors and shapes point to their records through
    // userData.
    PHY_fn_vFreeRecordPool(w->m_pstBodyPool);
    PHY_fn_vFreeRecordPool(w->m_pstShapePool);
    PHY_fn_vFreeRecordPool(w->m_pstJointPool);
    w->m_pstBodyPool = w->m_pstShapePool = w->m_pstJointPool = nullptr;
}

void PHY_fn_vResetWorld()
{
    // Before the module started (no queue) there is no world to reset.
    if (!PHY_fn_pstGetCommandQueue())
        return;
    // A scene must not be released in the middle of a step, so a running one is waited for and its
    // results taken.
    if (s_pstWorld && s_pstWorld->m_ucSimulating && s_pstWorld->m_pScene) {
        s_pstWorld->m_pScene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        s_pstWorld->m_ucSimulating = 0;
    }
    // A scene writer: no query runs while the world is made again.
    PHY_fn_vEnterAllQueryLocks();
    if (!s_pstWorld) {
        s_pstWorld = static_cast<PHY_st_World*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_World)));
        if (s_pstWorld) {
            std::memset(s_pstWorld, 0, sizeof *s_pstWorld);
            PHY_fn_vCreateWorld(s_pstWorld);
        }
    } else {
        // Released and created in the same memory, so pointers to the world itself remain valid,
        // though not those to its scene, pools or records.
        PHY_fn_vReleaseWorld(s_pstWorld);
        PHY_fn_vCreateWorld(s_pstWorld);
    }
    PHY_fn_vLeaveAllQueryLocks();
}

// May be called again: existing parts are kept. The queue comes first because creating a world
// already queues a command.
bool PHY_fn_vInitModule()
{
    if (!PHY_fn_pstGetCommandQueue())
        if (!PHY_fn_pstNewCommandQueue())
            return false;
    if (!s_pstWorld) {
        s_pstWorld = static_cast<PHY_st_World*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_World)));
        if (!s_pstWorld)
            return false;
        PHY_fn_vCreateWorld(s_pstWorld);
        // The world is dropped so that the other functions see none, and a later call tries
        // afresh. The queue is kept.
        if (s_bFailed) {
            ENG_fn_vAlignedFree16(s_pstWorld);
            s_pstWorld = nullptr;
            return false;
        }
        // Made after the first world and independent of it, so that resets can go on using it.
        if (!s_pManager) {
            void* p = ENG_fn_pAlignedAlloc16(sizeof(ControllerManager));
            s_pManager = p ? new (p) ControllerManager(&s_oAllocator) : nullptr;
        }
    }
    return true;
}

// The locks come before the module, and the description types and default description after it has
// started. A failed start leaves those last steps out.
bool ENG_fn_vInitPhysicsModule()
{
    PHY_fn_vCreateQueryLocks();
    if (!PHY_fn_vInitModule())
        return false;
    PHY_fn_vRegisterDescriptionTypes();
    PHY_fn_vMakeDefaultDescription();
    if (!s_pstGroupTable) {
        s_pstGroupTable = static_cast<PHY_st_PhysGroupTable*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_PhysGroupTable)));
        // A missing table is not a failure: the start still succeeds, and the code here that
        // clears or frees the table tests the pointer or passes it on.
        if (s_pstGroupTable)
            std::memset(s_pstGroupTable, 0, sizeof *s_pstGroupTable);
    }
    return true;
}

// Goes backwards through the start: world, then manager, then runtime. PHY_fn_vReleaseWorld still
// needs the last two, and it replays the queue, which is therefore freed at the very end.
void PHY_fn_vCloseModule()
{
    if (s_pstWorld) {
        NxCloseCooking();
        PHY_fn_vReleaseWorld(s_pstWorld);
        if (s_pManager) {
            s_pManager->~ControllerManager();
            ENG_fn_vAlignedFree16(s_pManager);
            s_pManager = nullptr;
        }
        if (s_pSDK) {
            s_pSDK->release();
            s_pSDK = nullptr;
        }
        ENG_fn_vAlignedFree16(s_pstWorld);
        s_pstWorld = nullptr;
    }
    PHY_fn_vFreeCommandQueue(PHY_fn_pstGetCommandQueue());
}

// Takes down what ENG_fn_vInitPhysicsModule set up around the module, the query locks among it, so
// no query may follow.
void PHY_fn_vReleaseModuleRecords()
{
    PHY_fn_vReleaseDefaultDescription();
    PHY_fn_vDeleteQueryLocks();
    PHY_fn_vResetGameMaterialCache();
    ENG_fn_vAlignedFree16(s_pstGroupTable);
    s_pstGroupTable = nullptr;
}

void PHY_fn_vFreeWorldPhysics(WOR_st_World* pWorldOfObjects, bool bResetPhysics)
{
    PHY_st_CommandQueue* pQueue = PHY_fn_pstGetCommandQueue();
    u8 ucDeferred = 0;
    if (pQueue) {
        // Commands still waiting concern actors about to be released, so they are dropped, not
        // replayed.
        PHY_fn_vDiscardCommands(pQueue);
        ucDeferred = pQueue->m_ucDeferred;
        // With deferral off the releases below take effect at once instead of waiting in the
        // queue. The former mode is put back at the end.
        pQueue->m_ucDeferred = 0;
    }
    if (pWorldOfObjects)
        WOR_fn_vForEachInCategoryOf(
            pWorldOfObjects, GAO_C_eCategoryDyna,
            [](GAO_st_GameObject* pObject, void*) {
                // Components of other kinds carry no actors to release here.
                if (PHY_st_Component* p = pObject->m_pstDynamics; p && p->m_ucKind == PHY_C_ucFullComponent)
                    PHY_fn_vReleaseActors(p);
            },
            nullptr);
    // After the objects have let go of their actors; the reset then replaces the scene and the
    // pools whole.
    if (bResetPhysics)
        PHY_fn_vResetWorld();
    // The table is emptied whether or not the physics world was reset.
    if (s_pstGroupTable)
        std::memset(s_pstGroupTable, 0, sizeof *s_pstGroupTable);
    if (pQueue)
        pQueue->m_ucDeferred = ucDeferred;
}

PHY_st_World* PHY_fn_pstGetWorld() { return s_pstWorld; }
NxPhysicsSDK* PHY_fn_pGetSDK() { return s_pSDK; }
ControllerManager* PHY_fn_pGetControllerManager() { return s_pManager; }
PHY_st_PhysGroupTable* PHY_fn_pstGetPhysGroupTable() { return s_pstGroupTable; }
bool PHY_fn_bModuleFailed() { return s_bFailed; }

// A missing table, an index out of range and an empty slot all read as null.
NxController* PHY_fn_pGetNxController(u32 ulIndex)
{
    return s_ppControllers && ulIndex < PHY_C_ulControllerSlots ? s_ppControllers[ulIndex] : nullptr;
}

// The controller tables are made with the first controller; the command that
// creates the runtime's controller stores it here.
NxController** PHY_fn_ppControllerTable(bool bMake)
{
    // With bMake false this is a mere lookup. A new table is zeroed, so slots not yet filled read
    // as null.
    if (!s_ppControllers && bMake) {
        s_ppControllers = static_cast<NxController**>(ENG_fn_pAlignedAlloc16(sizeof(NxController*) * PHY_C_ulControllerSlots));
        if (s_ppControllers)
            std::memset(s_ppControllers, 0, sizeof(NxController*) * PHY_C_ulControllerSlots);
    }
    return s_ppControllers;
}

// ---------------------------------------------------------------- reports
PHY_cl_ContactReport::PHY_cl_ContactReport()
{
    // Slots for materials that were not made, the default one included, then read as no material.
    std::fill(std::begin(m_auwMaterialMap), std::end(m_auwMaterialMap), PHY_C_uwNoLink);
}

namespace {

// A contact lists record that collects records: physics component with
// contact mode 3.
PHY_st_ContactLists* Collector(GAO_st_GameObject* pObject)
{
    if (!pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulDynamics))
        return nullptr;
    PHY_st_Component* p = pObject->m_pstDynamics;
    // The contact mode must be exactly 3, so an object with other settings has no collector even
    // if its lists exist.
    if (!p || p->m_ucKind != PHY_C_ucFullComponent || p->m_stInstances.m_stContacts.m_ucMode != 3)
        return nullptr;
    return &p->m_stInstances.m_stContacts;
}

// Remembers one touched object at a time, and the latest report wins. If B is reported while A is
// held, B replaces it, and the later end of A's touch changes nothing.
void UpdateTouch(GAO_st_GameObject* pObject, GAO_st_GameObject* pOther, NxU32 ulEvents)
{
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulMotion) || !pObject->m_pstExtended)
        return;
    PHY_st_MotionBlock* pTouch = pObject->m_pstExtended->m_pstMotion;
    if (!pTouch)
        return;
    if (ulEvents & NX_NOTIFY_ON_END_TOUCH) {
        if (pTouch->m_pstTouched == pOther) {
            pTouch->m_ucByte0 = 0;
            pTouch->m_pstTouched = nullptr;
        }
    } else if (pTouch->m_pstTouched != pOther) {
        pTouch->m_ucByte0 = 1;
        pTouch->m_pstTouched = pOther;
    }
}

// Appends one record to list A while it holds fewer than 128; the list grows
// by doubling like the command queue's word list.
void Append(PHY_st_ContactLists* pLists, const u8* pRecord)
{
    PHY_st_GrowList* pList = pLists->m_pstListA;
    // Records beyond the limit are dropped without notice. The fetch pass sets the count back to
    // zero, so the limit applies afresh to each step.
    if (!pList || pList->m_ulCount >= PHY_C_ulMaxContactRecords)
        return;
    if (pList->m_ulCount + 1 > pList->m_ulCapacity) {
        // Capacities run 1, 2, 4 and so on up to 128.
        u32 ulCap = pList->m_ulCapacity ? pList->m_ulCapacity * 2 : 1;
        while (ulCap < pList->m_ulCount + 1)
            ulCap *= 2;
        void* p = Trov::GetDefaultAllocator()->ReallocAligned(pList->m_pData, ulCap * PHY_C_ulContactRecordSize, 16);
        // Without memory this record is lost, while the list's pointer, count and capacity stay as
        // they were.
        if (!p)
            return;
        pList->m_pData = p;
        pList->m_ulCapacity = ulCap;
    }
    std::memcpy(static_cast<u8*>(pList->m_pData) + pList->m_ulCount * PHY_C_ulContactRecordSize, pRecord,
                PHY_C_ulContactRecordSize);
    ++pList->m_ulCount;
}

// Writes the lowest byte first, so 0x11223344 becomes 44 33 22 11, and needs no alignment of p.
void Put32(u8* p, u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}
void PutF(u8* p, f32 f) { Put32(p, std::bit_cast<u32>(f)); }
void PutVec(u8* p, const NxVec3& v)
{
    PutF(p, v.x);
    PutF(p + 4, v.y);
    PutF(p + 8, v.z);
}

}  // namespace

// Writes one fixed-size record per contact point and gives it to each object that collects. Both
// actors need a body record; contacts with the catch plane end there.
void PHY_cl_ContactReport::onContactNotify(NxContactPair& oPair, NxU32 ulEvents)
{
    auto* pBodyA = oPair.actors[0] ? static_cast<PHY_st_BodyRecord*>(oPair.actors[0]->userData) : nullptr;
    auto* pBodyB = oPair.actors[1] ? static_cast<PHY_st_BodyRecord*>(oPair.actors[1]->userData) : nullptr;
    if (!pBodyA || !pBodyB)
        return;
    GAO_st_GameObject* pA = pBodyA->m_pstOwner;
    GAO_st_GameObject* pB = pBodyB->m_pstOwner;
    PHY_st_ContactLists* pListsA = Collector(pA);
    PHY_st_ContactLists* pListsB = Collector(pB);
    // Touch tracking sits behind this test, so a pair in which neither object collects does not
    // update it either.
    if (!pListsA && !pListsB)
        return;
    // Contacts between parts of one object do not count as touching something.
    if (pA && pB && pA != pB) {
        UpdateTouch(pA, pB, ulEvents);
        UpdateTouch(pB, pA, ulEvents);
    }
    NxContactStreamIterator it(oPair.stream);
    while (it.goNextPair()) {
        NxShape* pShape[2] = {it.getShape(0), it.getShape(1)};
        // Each shape must still belong to its actor.
        bool bFound[2] = {false, false};
        for (int k = 0; k < 2; ++k) {
            if (!pShape[k] || !oPair.actors[k])
                continue;
            NxShape* const* pp = oPair.actors[k]->getShapes();
            for (NxU32 i = 0; i < oPair.actors[k]->getNbShapes(); ++i)
                bFound[k] |= pp[i] == pShape[k];
        }
        // A shape its actor no longer has ends the whole stream, not just this pair; records
        // already appended stay.
        if (!bFound[0] || !bFound[1])
            break;
        u16 auwCode[2];
        u8 aucShapeIndex[2];
        for (int k = 0; k < 2; ++k) {
            NxMaterialIndex m = pShape[k]->getMaterial();
            // Material numbers beyond the map get the same code as unmapped ones.
            auwCode[k] = m < PHY_C_ulMaterialMapSize ? m_auwMaterialMap[m] : PHY_C_uwNoLink;
            auto* pRecord = static_cast<PHY_st_ShapeRecord*>(pShape[k]->userData);
            aucShapeIndex[k] = pRecord ? pRecord->m_ucShapeIndex : 255;
        }
        while (it.goNextPatch()) {
            const NxVec3 stNormal = it.getPatchNormal();
            while (it.goNextPoint()) {
                // Zeroed first, so the bytes not written below, such as 28 to 31 and 68 to 75, are
                // defined.
                u8 aucRecord[PHY_C_ulContactRecordSize] = {};
                const NxVec3 stPoint = it.getPoint();
                PutVec(aucRecord + 0, stPoint);
                PutVec(aucRecord + 12, stNormal);
                // Setting the sign bit makes the separation negative whatever it was: 0.02 is
                // stored as -0.02, and -0.01 stays.
                Put32(aucRecord + 24, std::bit_cast<u32>(it.getSeparation()) | 0x80000000u);
                // Eight code slots a side, A's from byte 32 and B's from 48, low byte first. A
                // contact point has one material a side, so slots 1 to 7 are marked empty.
                for (int k = 0; k < 8; ++k) {
                    const u16 a = k == 0 ? auwCode[0] : PHY_C_uwNoLink;
                    const u16 b = k == 0 ? auwCode[1] : PHY_C_uwNoLink;
                    aucRecord[32 + 2 * k] = static_cast<u8>(a);
                    aucRecord[33 + 2 * k] = static_cast<u8>(a >> 8);
                    aucRecord[48 + 2 * k] = static_cast<u8>(b);
                    aucRecord[49 + 2 * k] = static_cast<u8>(b >> 8);
                }
                // Bytes 64 to 67 hold shape and body indices, with 255 on a side whose body has no
                // owning object.
                aucRecord[64] = pA ? aucShapeIndex[0] : 255;
                aucRecord[65] = pB ? aucShapeIndex[1] : 255;
                aucRecord[66] = pA ? pBodyA->m_ucBodyIndex : 255;
                aucRecord[67] = pB ? pBodyB->m_ucBodyIndex : 255;
                Put32(aucRecord + 76, Trov::PointerToCell(pA));
                Put32(aucRecord + 80, Trov::PointerToCell(pB));
                // The velocity at the contact point, spin included; a side without an object keeps
                // zeros.
                if (pA)
                    PutVec(aucRecord + 132, oPair.actors[0]->getPointVelocity(stPoint));
                if (pB)
                    PutVec(aucRecord + 144, oPair.actors[1]->getPointVelocity(stPoint));
                // Both lists get the same bytes with A and B in the same order, so a reader tells
                // its own side by the object cells at 76 and 80.
                if (pListsA)
                    Append(pListsA, aucRecord);
                if (pListsB)
                    Append(pListsB, aucRecord);
            }
        }
    }
}

// Adds an entry to the list of the object that owns the trigger shape; the other object is merely
// named in it. Shapes without a record or an owner are ignored.
void PHY_cl_TriggerReport::onTrigger(NxShape& oTrigger, NxShape& oOther, NxTriggerFlag ulStatus)
{
    auto* pT = static_cast<PHY_st_ShapeRecord*>(oTrigger.userData);
    auto* pO = static_cast<PHY_st_ShapeRecord*>(oOther.userData);
    if (!pT || !pO || !pO->m_pstOwner || !pT->m_pstOwner)
        return;
    GAO_st_GameObject* pOwner = pT->m_pstOwner;
    if (!(pOwner->m_ulIdentityFlags & GAO_C_ulDynamics) || !pOwner->m_pstDynamics ||
        pOwner->m_pstDynamics->m_ucKind != PHY_C_ucFullComponent)
        return;
    PHY_st_GrowList* pList = pOwner->m_pstDynamics->m_stInstances.m_pstTriggers;
    if (!pList)
        return;
    PHY_st_TriggerEntry stEntry{};
    stEntry.m_ulObject = Trov::PointerToCell(pO->m_pstOwner);
    stEntry.m_ucTriggerZone = pT->m_ucZoneListIndex;
    // A zone list index of 255 means the shape came from a zone set, so the other index is stored
    // and m_ucFromZoneList tells the reader which one it is.
    const bool bZoneSet = pO->m_ucZoneListIndex == 255;
    stEntry.m_ucOtherZone = bZoneSet ? pO->m_ucZoneSetIndex : pO->m_ucZoneListIndex;
    stEntry.m_ucOtherShape = pO->m_ucShapeIndex;
    // Enter gives 1, stay 4, and both together 5. Leave is tested last and overwrites the rest
    // with 2.
    u8 ucStatus = 0;
    if (ulStatus & NX_TRIGGER_ON_ENTER)
        ucStatus = 1;
    if (ulStatus & NX_TRIGGER_ON_STAY)
        ucStatus |= 4;
    if (ulStatus & NX_TRIGGER_ON_LEAVE)
        ucStatus = 2;
    stEntry.m_ucStatus = ucStatus;
    stEntry.m_ucFromZoneList = bZoneSet ? 0 : 1;
    // Grows from 4 to 8, 16 and on; unlike the contact list it has no upper limit. If memory runs
    // out the entry is dropped and the list stays as it was.
    if (pList->m_ulCount + 1 > pList->m_ulCapacity) {
        u32 ulCap = pList->m_ulCapacity ? pList->m_ulCapacity * 2 : 4;
        void* p = Trov::GetDefaultAllocator()->ReallocAligned(pList->m_pData, ulCap * sizeof stEntry, 16);
        if (!p)
            return;
        pList->m_pData = p;
        pList->m_ulCapacity = ulCap;
    }
    static_cast<PHY_st_TriggerEntry*>(pList->m_pData)[pList->m_ulCount++] = stEntry;
}

// The objects' actors are released in either case; a nonzero ulArg also has the physics world made
// anew.
void ENG_fn_vResetAfterWorldChange(WOR_st_World* pWorld, u32 ulArg)
{
    PHY_fn_vFreeWorldPhysics(pWorld, ulArg != 0);
}
