// The scene: Bullet world, filtering, materials, pair flags, timing, the step
// inside fetchResults and the reports that follow it.
#include "platform/physx/nx_internal.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

using namespace nx_detail;

namespace nx_detail {

// Returns null for a null shape and also for one whose user pointer was never set; FindShape
// relies on the second case to keep climbing.
ShapeImpl* ShapeOf(const btCollisionShape* s)
{
    return s ? static_cast<ShapeImpl*>(s->getUserPointer()) : nullptr;
}

namespace {

// Climbs from the innermost wrapper outward. A triangle of a mesh is wrapped as a child with no
// ShapeImpl of its own, so the first ancestor that has one names the shape that was hit.
const ShapeImpl* FindShape(const btCollisionObjectWrapper* w)
{
    for (; w; w = w->m_parent)
        if (ShapeImpl* s = ShapeOf(w->getCollisionShape()))
            return s;
    return nullptr;
}

// Finds a shape's position in its actor's compound by a linear search. Report looks shapes up by
// this same position, so the number holds only while the compound's children stay as they are. A
// trigger is not in the compound and gives -1.
int ChildIndex(const ShapeImpl* s)
{
    if (!s || !s->actor || s->trigger)
        return -1;
    const btCompoundShape* c = s->actor->compound.get();
    for (int i = 0; i < c->getNumChildShapes(); ++i)
        if (c->getChildShape(i) == s->bt.get())
            return i;
    return -1;
}

NxReal Combine(NxCombineMode m, NxReal a, NxReal b)
{
    // Any mode not named here is averaged: 0.2 and 0.6 give 0.4, where multiply would give 0.12.
    switch (m) {
    case NX_CM_MIN: return std::min(a, b);
    case NX_CM_MULTIPLY: return a * b;
    case NX_CM_MAX: return std::max(a, b);
    default: return (a + b) * 0.5f;
    }
}

// One side of a new contact point. A body standing for one shape answers
// from its filter copy, without the shape's and the actor's records.
struct ContactSide {
    const ShapeImpl* shape = nullptr;
    int index = -1;  // in the body's compound; -1 on a trigger's own object
    NxMaterialIndex material = 0;
    const SceneImpl* scene = nullptr;
};

inline ContactSide SideOf(const btCollisionObjectWrapper* w)
{
    ContactSide side;
    side.shape = FindShape(w);
    // With no shape found the side stays empty, and ContactAdded then leaves friction and
    // restitution as Bullet set them.
    if (!side.shape)
        return side;
    const btCollisionObject* o = w->getCollisionObject();
    if (IsPooledBody(o)) {
        const ShapeFilter& f = BodyPool::FilterOf(o);
        // The filter copy is used only when it describes the very shape that was hit; otherwise
        // the slower lookup below answers.
        if (f.shape == side.shape) {
            side.index = 0;  // the compound's only child
            side.material = f.material;
            side.scene = f.scene;
            return side;
        }
    }
    side.index = ChildIndex(side.shape);
    side.material = side.shape->material;
    // A shape without an actor has no scene, hence the null check on the scene in ContactAdded.
    side.scene = side.shape->actor ? side.shape->actor->scene : nullptr;
    return side;
}

// Every new contact point: which shape of each side it belongs to, and the
// friction and restitution of their two materials.
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int, const btCollisionObjectWrapper* w1,
                  int, int)
{
    const ContactSide s0 = SideOf(w0);
    const ContactSide s1 = SideOf(w1);
    // Overwrites the indices Bullet filled in with positions in each body's compound. Report reads
    // them back through shapeAt to learn which two shapes a point belongs to.
    cp.m_index0 = s0.index;
    cp.m_index1 = s1.index;
    // One side's scene is enough, since both objects come from the same world. The callback is
    // global, so the scene has to be reached through the shape.
    if (s0.shape && s1.shape && s0.scene) {
        const SceneImpl::CombinedMaterial* c = s0.scene->Combined(s0.material, s1.material);
        if (c) {
            cp.m_combinedFriction = c->friction;
            cp.m_combinedRestitution = c->restitution;
        }
    }
    return true;
}

// The shapes an object stands for: a trigger object its one shape, an actor's
// body every shape that is not a trigger.
template <class F>
bool AnyShape(const btCollisionObject* o, F&& f)
{
    auto* a = static_cast<ActorImpl*>(o->getUserPointer());
    // An object with no actor behind it stands for no shapes, so it collides with nothing.
    if (!a)
        return false;
    if (IsTriggerObject(o)) {
        ShapeImpl* s = ShapeOf(o->getCollisionShape());
        return s && f(s);
    }
    // A body that stands for one shape skips the walk over the actor's list.
    if (a->bodyShape)
        return f(a->bodyShape);
    // Stops at the first shape for which f returns true. Triggers are left out because they have
    // collision objects of their own and are tested through those.
    for (NxShape* sh : a->shapes)
        if (!sh->m_impl->trigger && f(sh->m_impl))
            return true;
    return false;
}

// Tests the shapes of both objects pairwise and stops at the first pair allowed to collide. The
// answer is for the object pair as a whole, so one passing shape pair sends both objects on to the
// narrow phase.
bool ObjectsCollide(const btCollisionObject* o0, const btCollisionObject* o1)
{
    return AnyShape(o0, [&](ShapeImpl* a) {
        return AnyShape(o1, [&](ShapeImpl* b) { return a->actor->scene->ShapesCollide(a, b); });
    });
}

// Filtering runs on every step, so a changed mask, flag or pair setting holds
// from the next step on; a pair that stops colliding loses its contacts.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info)
{
    auto* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    bool collide = false;
    // When both bodies carry a filter copy, one Collide call settles the pair without touching
    // shape or actor records. If either copy has no shape, the full walk is needed.
    if (IsPooledBody(o0) && IsPooledBody(o1) && BodyPool::FilterOf(o0).shape && BodyPool::FilterOf(o1).shape) {
        const ShapeFilter& f0 = BodyPool::FilterOf(o0);
        collide = f0.scene->Collide(f0, BodyPool::FilterOf(o1));
    } else {
        collide = ObjectsCollide(o0, o1);
    }
    if (!collide) {
        // The algorithm stays with the pair, but its manifolds are emptied. Old points left there
        // would still be counted by Report as touching or as a trigger overlap.
        if (pair.m_algorithm) {
            btManifoldArray arr;
            pair.m_algorithm->getAllContactManifolds(arr);
            for (int i = 0; i < arr.size(); ++i)
                arr[i]->clearManifold();
        }
        return;
    }
    btCollisionDispatcher::defaultNearCallback(pair, d, info);
}

// The operation is chosen once for the four words.
inline NxGroupsMask Op(NxFilterOp op, const NxGroupsMask& a, const NxGroupsMask& b)
{
    // Applies one two-word function to the four words in turn, so the switch below runs once for
    // each mask and not once for each word.
    auto each = [&a, &b](auto f) -> NxGroupsMask {
        return {f(a.bits0, b.bits0), f(a.bits1, b.bits1), f(a.bits2, b.bits2), f(a.bits3, b.bits3)};
    };
    switch (op) {
    case NX_FILTEROP_OR: return each([](NxU32 x, NxU32 y) { return x | y; });
    case NX_FILTEROP_XOR: return each([](NxU32 x, NxU32 y) { return x ^ y; });
    case NX_FILTEROP_NAND: return each([](NxU32 x, NxU32 y) { return ~(x & y); });
    case NX_FILTEROP_NOR: return each([](NxU32 x, NxU32 y) { return ~(x | y); });
    case NX_FILTEROP_NXOR: return each([](NxU32 x, NxU32 y) { return ~(x ^ y); });
    // The one operation that crosses words: the low two words of a meet the high two of b and the
    // other way round. With a.bits0 = 1 and b.bits2 = 1 the result has bits0 = 1, while a plain
    // AND of the same masks could be zero.
    case NX_FILTEROP_SWAP_AND: return {a.bits0 & b.bits2, a.bits1 & b.bits3, a.bits2 & b.bits0, a.bits3 & b.bits1};
    default: return each([](NxU32 x, NxU32 y) { return x & y; });
    }
}

}  // namespace

// Computes (a op0 k0) op2 (b op1 k1) and passes when "some bit is set" equals filterBool. With
// three ANDs, constants of all ones, a.bits0 = 6 and b.bits0 = 3, the result is 2: the pair passes
// if filterBool is true and is refused if it is false. The first mask goes with k0 and the second
// with k1, so argument order matters when the constants or the first two operations differ.
bool SceneImpl::MaskPasses(const NxGroupsMask& a, const NxGroupsMask& b) const
{
    NxGroupsMask r = Op(ops[2], Op(ops[0], a, k0), Op(ops[1], b, k1));
    bool nonZero = (r.bits0 | r.bits1 | r.bits2 | r.bits3) != 0;
    return nonZero == filterBool;
}

// Builds both filter records on the spot, for callers that hold shapes rather than pooled bodies;
// the rules themselves live in Collide alone.
bool SceneImpl::ShapesCollide(const ShapeImpl* a, const ShapeImpl* b) const
{
    return Collide(FilterOf(a), FilterOf(b));
}

// A chain of refusals, with simple flag tests ahead of the table lookups because this runs for
// every candidate pair. A pair must get past all of them, and trigger pairs go through the group
// and mask tests too.
bool SceneImpl::Collide(const ShapeFilter& a, const ShapeFilter& b) const
{
    auto collides = [](const ShapeFilter& f) { return !(f.shapeFlags & NX_SF_DISABLE_COLLISION); };
    auto trigger = [](const ShapeFilter& f) { return (f.shapeFlags & NX_TRIGGER_ENABLE) != 0; };
    // Shapes of one actor never collide with each other, and one disabled side is enough to refuse
    // the pair.
    if (a.actor == b.actor || !collides(a) || !collides(b))
        return false;
    if ((a.actorFlags | b.actorFlags) & NX_AF_DISABLE_COLLISION)
        return false;
    // Two actors that are both not dynamic are refused here, whatever their groups and masks say.
    if (!a.dynamic && !b.dynamic)
        return false;
    if (trigger(a) && trigger(b))
        return false;
    // Triggers watch moving things, not the static world.
    if ((trigger(a) && !b.dynamic) || (trigger(b) && !a.dynamic))
        return false;
    // Every pair asks, on every step: the tables are mostly empty.
    if (!shapePairs.empty()) {
        auto sp = shapePairs.find(Key(a.shape, b.shape));
        if (sp != shapePairs.end() && (sp->second & NX_IGNORE_PAIR))
            return false;
    }
    if (!actorPairs.empty()) {
        auto ap = actorPairs.find(Key(a.actor, b.actor));
        if (ap != actorPairs.end() && (ap->second & NX_IGNORE_PAIR))
            return false;
    }
    // The lower group goes in the high half, so either order gives one key: groups 5 and 2 become
    // (2 << 16) | 5 = 131077. setGroupCollisionFlag builds its key the same way, and the two must
    // stay in step.
    NxU32 g0 = std::min(a.group, b.group), g1 = std::max(a.group, b.group);
    if (!groupCollisionOff.empty() && groupCollisionOff.count((g0 << 16) | g1))
        return false;
    // The masks are asked last, so they can refuse a pair but cannot bring back one refused above.
    return MaskPasses(a.mask, b.mask);
}

// Joins the flags set for the two actors' groups with those set for the two actors themselves; a
// missing entry adds nothing. If the groups ask for start of touch and the actors for end of
// touch, the pair hears both. Zero means nobody asked, and Report then takes its cheap path.
NxU32 SceneImpl::PairFlags(const ActorImpl* a, const ActorImpl* b) const
{
    NxU32 flags = 0;
    NxU32 g0 = std::min(a->group, b->group), g1 = std::max(a->group, b->group);
    auto gp = groupPairs.find((g0 << 16) | g1);
    if (gp != groupPairs.end())
        flags |= gp->second;
    auto ap = actorPairs.find(Key(a, b));
    if (ap != actorPairs.end())
        flags |= ap->second;
    return flags;
}

// Returns the joint friction and restitution of two materials, computed once per step for each
// ordered pair of indices. The result points into the list or the spare slot, which later calls or
// steps overwrite, so callers must read it at once, as ContactAdded does.
const SceneImpl::CombinedMaterial* SceneImpl::Combined(NxMaterialIndex i0, NxMaterialIndex i1) const
{
    // The key keeps the order given, so (1, 2) and (2, 1) take two entries with equal contents.
    const NxU32 key = (NxU32{i0} << 16) | i1;
    // The list is trusted only within a step. Step empties it before each one, so a changed
    // material or scaling takes effect from the next step.
    if (stepping)
        for (NxU32 k = 0; k < combinedCount; ++k)
            if (combined[k].key == key)
                return &combined[k];
    const NxMaterial* m0 = Material(i0);
    const NxMaterial* m1 = Material(i1);
    // Material falls back to material 0, so this is reached only when there is no usable default
    // either.
    if (!m0 || !m1)
        return nullptr;
    // When the two materials name different modes, the one with the higher enum value wins,
    // separately for friction and restitution.
    NxCombineMode fm = std::max(m0->getFrictionCombineMode(), m1->getFrictionCombineMode());
    NxCombineMode rm = std::max(m0->getRestitutionCombineMode(), m1->getRestitutionCombineMode());
    // The scaling applies to friction alone. Averaged frictions of 0.5 and 0.3 with a scale of 2
    // give 0.8, while restitution is combined unscaled.
    NxReal scale = sdk->getParameter(NX_DYN_FRICT_SCALING);
    const CombinedMaterial c{key, Combine(fm, m0->getDynamicFriction(), m1->getDynamicFriction()) * scale,
                             Combine(rm, m0->getRestitution(), m1->getRestitution())};
    // Outside a step (a contact query) or with the list full: not kept.
    CombinedMaterial& slot = stepping && combinedCount < std::size(combined) ? combined[combinedCount++] : combinedSpare;
    slot = c;
    return &slot;
}

// An index that is out of range or whose material was released answers with material 0, so shapes
// still holding such an index keep working. Null comes back only when slot 0 has nothing to give.
const NxMaterial* SceneImpl::Material(NxMaterialIndex i) const
{
    if (i < materials.size() && materials[i])
        return materials[i];
    return materials.empty() ? nullptr : materials[0];
}

// Must run before the shape's memory goes: Report reads the flags of shapes in triggerPairs, and a
// later shape at the same address would inherit the old pair flags. A trigger overlap erased here
// produces no leave event.
void SceneImpl::ForgetShape(const ShapeImpl* s)
{
    for (auto it = shapePairs.begin(); it != shapePairs.end();)
        it = (it->first.first == s || it->first.second == s) ? shapePairs.erase(it) : std::next(it);
    for (auto it = triggerPairs.begin(); it != triggerPairs.end();)
        it = (it->first == s || it->second == s) ? triggerPairs.erase(it) : std::next(it);
}

// The same duty for actors: Report follows the pointers in touching to announce ended contacts. A
// forgotten pair gets no end-of-touch event.
void SceneImpl::ForgetActor(const ActorImpl* a)
{
    for (auto it = actorPairs.begin(); it != actorPairs.end();)
        it = (it->first.first == a || it->first.second == a) ? actorPairs.erase(it) : std::next(it);
    // Erasing keeps the remaining pairs in order, so touchingSorted stays valid.
    std::erase_if(touching, [a](const auto& key) { return key.first == a || key.second == a; });
}

}  // namespace nx_detail

// ---------------------------------------------------------------- creation
NxScene* nx_detail::CreateScene(NxPhysicsSDK* sdk, const NxSceneDesc& desc)
{
    auto* scene = New<NxScene>();
    auto* s = New<SceneImpl>();
    // Has to be set before setGravity and the material creation below, since the scene's methods
    // work through it.
    scene->m_impl = s;
    s->face = scene;
    s->sdk = sdk;
    // The pieces are built in order of need: the dispatcher takes the configuration, and the world
    // takes raw pointers to all four, which must outlive it.
    s->config = std::make_unique<btDefaultCollisionConfiguration>();
    s->dispatcher = std::make_unique<btCollisionDispatcher>(s->config.get());
    s->dispatcher->setNearCallback(NearCallback);
    s->broadphase = std::make_unique<btDbvtBroadphase>();
    s->solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    s->world = std::make_unique<btDiscreteDynamicsWorld>(s->dispatcher.get(), s->broadphase.get(), s->solver.get(),
                                                         s->config.get());
    s->world->getSolverInfo().m_numIterations = 8;
    // This is one global pointer for the whole process, so every scene shares the callback and
    // installing it again is harmless.
    gContactAddedCallback = ContactAdded;
    // Bodies fall asleep after resting about as long as the runtime's wake
    // counter (0.4 s) rather than Bullet's two seconds.
    gDeactivationTime = 0.4f;
    // Goes through the public setter so that the stored value and the Bullet world agree from the
    // start; there are no actors to update yet.
    scene->setGravity(desc.gravity);
    s->notify = desc.userNotify;
    s->triggerReport = desc.userTriggerReport;
    s->contactReport = desc.userContactReport;
    s->maxTimestep = desc.maxTimestep;
    s->maxIter = desc.maxIter;
    s->method = desc.timeStepMethod;
    scene->userData = desc.userData;
    // Material 0, the default material.
    NxMaterialDesc md;
    md.dynamicFriction = 0.5f;
    md.staticFriction = 0.5f;
    // A material's index is its position in the list. Pushed first, this one becomes slot 0, the
    // fallback that Material relies on.
    auto* m0 = New<NxMaterial>(scene, NxMaterialIndex(0));
    m0->loadFromDesc(md);
    s->materials.push_back(m0);
    return scene;
}

void nx_detail::DestroyScene(NxScene* scene)
{
    SceneImpl* s = scene->m_impl;
    // Joints and effectors go before the actors they may act on. Each loop depends on the release
    // call taking the object off the list; otherwise it would not end.
    while (!s->joints.empty())
        scene->releaseJoint(*s->joints.back());
    while (!s->effectors.empty())
        scene->releaseEffector(*s->effectors.back());
    while (!s->actors.empty())
        scene->releaseActor(*s->actors.back());
    for (NxMaterial* m : s->materials)
        Delete(m);
    // The world holds raw pointers to the dispatcher, broadphase, solver and configuration, so it
    // is torn down while they still live in the SceneImpl.
    s->world.reset();
    Delete(s);
    Delete(scene);
}

// ---------------------------------------------------------------- settings
void NxScene::setGravity(const NxVec3& g)
{
    Record("setGravity", 0, g.z);
    m_impl->gravity = g;
    // Bullet also writes the new gravity into its active bodies, so each actor's flags are applied
    // again afterwards to restore its own settings.
    m_impl->world->setGravity(Bt(g));
    for (NxActor* a : m_impl->actors)
        a->m_impl->ApplyFlags();
}

void NxScene::getGravity(NxVec3& g) const { g = m_impl->gravity; }

NxMaterial* NxScene::createMaterial(const NxMaterialDesc& desc)
{
    Record("createMaterial", static_cast<NxU32>(m_impl->materials.size()), desc.dynamicFriction);
    // Bounds the list so that an index fits its 16 bits: the last one given out is 65534. A
    // refused call returns null and adds nothing.
    if (!desc.isValid() || m_impl->materials.size() >= 0xFFFF)
        return nullptr;
    // New materials go at the end, so a released slot is not reused and an old index cannot come
    // to mean another material.
    auto* m = New<NxMaterial>(this, static_cast<NxMaterialIndex>(m_impl->materials.size()));
    m->loadFromDesc(desc);
    m_impl->materials.push_back(m);
    return m;
}

void NxScene::releaseMaterial(NxMaterial& m)
{
    NxMaterialIndex i = m.getMaterialIndex();
    // The pointer comparison also turns away a material that is not the one this scene holds at
    // that index.
    if (i == 0 || i >= m_impl->materials.size() || m_impl->materials[i] != &m)
        return;  // the default material stays
    // The slot is emptied, not removed, because removal would shift every later index. Shapes that
    // still use this one fall back to material 0.
    m_impl->materials[i] = nullptr;
    Delete(&m);
}

// Counts the slots, including the default and the emptied ones, so it is the upper bound for a
// walk by index rather than the number of live materials.
NxU32 NxScene::getNbMaterials() const { return static_cast<NxU32>(m_impl->materials.size()); }

NxMaterial* NxScene::getMaterialFromIndex(NxMaterialIndex i)
{
    // Unlike Material, this gives null for a released or unknown index instead of the default.
    return i < m_impl->materials.size() ? m_impl->materials[i] : nullptr;
}

void NxScene::setShapePairFlags(NxShape& a, NxShape& b, NxU32 flags)
{
    Record("setShapePairFlags", flags);
    // Replaces the earlier flags rather than adding to them. Collide looks at NX_IGNORE_PAIR here;
    // contact reports take their flags from the actor and group tables instead.
    m_impl->shapePairs[SceneImpl::Key(a.m_impl, b.m_impl)] = flags;
}

NxU32 NxScene::getShapePairFlags(NxShape& a, NxShape& b) const
{
    auto it = m_impl->shapePairs.find(SceneImpl::Key(a.m_impl, b.m_impl));
    // A pair that was never set reads the same as one set to 0.
    return it == m_impl->shapePairs.end() ? 0 : it->second;
}

void NxScene::setActorPairFlags(NxActor& a, NxActor& b, NxU32 flags)
{
    // Serves two readers: Collide checks NX_IGNORE_PAIR, and PairFlags passes the flags on to
    // contact reporting.
    m_impl->actorPairs[SceneImpl::Key(a.m_impl, b.m_impl)] = flags;
}

NxU32 NxScene::getActorPairFlags(NxActor& a, NxActor& b) const
{
    auto it = m_impl->actorPairs.find(SceneImpl::Key(a.m_impl, b.m_impl));
    return it == m_impl->actorPairs.end() ? 0 : it->second;
}

void NxScene::setActorGroupPairFlags(NxActorGroup a, NxActorGroup b, NxU32 flags)
{
    Record("setActorGroupPairFlags", (NxU32(a) << 16) | b, static_cast<NxReal>(flags));
    // Ordered so that (a, b) and (b, a) share one entry, with the same key layout PairFlags uses.
    // This table decides which contacts are reported; whether groups collide is held apart in
    // groupCollisionOff.
    NxU32 g0 = std::min(a, b), g1 = std::max(a, b);
    m_impl->groupPairs[(g0 << 16) | g1] = flags;
}

NxU32 NxScene::getActorGroupPairFlags(NxActorGroup a, NxActorGroup b) const
{
    NxU32 g0 = std::min(a, b), g1 = std::max(a, b);
    auto it = m_impl->groupPairs.find((g0 << 16) | g1);
    return it == m_impl->groupPairs.end() ? 0 : it->second;
}

// Only the pairs that are switched off are stored. An empty set means all groups collide, which
// lets Collide skip the lookup altogether.
void NxScene::setGroupCollisionFlag(NxCollisionGroup a, NxCollisionGroup b, bool enable)
{
    NxU32 key = (NxU32(std::min(a, b)) << 16) | std::max(a, b);
    if (enable)
        m_impl->groupCollisionOff.erase(key);
    else
        m_impl->groupCollisionOff.insert(key);
}

bool NxScene::getGroupCollisionFlag(NxCollisionGroup a, NxCollisionGroup b) const
{
    return !m_impl->groupCollisionOff.count((NxU32(std::min(a, b)) << 16) | std::max(a, b));
}

void NxScene::setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2)
{
    Record("setFilterOps", (NxU32(op0) << 16) | (NxU32(op1) << 8) | NxU32(op2));
    // op0 joins the first mask with constant 0, op1 the second with constant 1, and op2 joins
    // those two results; see MaskPasses.
    m_impl->ops[0] = op0;
    m_impl->ops[1] = op1;
    m_impl->ops[2] = op2;
}
void NxScene::setFilterBool(bool flag)
{
    Record("setFilterBool", flag);
    // True lets a pair through when the combined mask has a bit set, false when it has none.
    m_impl->filterBool = flag;
}
void NxScene::setFilterConstant0(const NxGroupsMask& m) { m_impl->k0 = m; }
void NxScene::setFilterConstant1(const NxGroupsMask& m) { m_impl->k1 = m; }
void NxScene::getFilterOps(NxFilterOp& op0, NxFilterOp& op1, NxFilterOp& op2) const
{
    op0 = m_impl->ops[0];
    op1 = m_impl->ops[1];
    op2 = m_impl->ops[2];
}
bool NxScene::getFilterBool() const { return m_impl->filterBool; }
NxGroupsMask NxScene::getFilterConstant0() const { return m_impl->k0; }
NxGroupsMask NxScene::getFilterConstant1() const { return m_impl->k1; }

// The three report objects are kept as plain pointers and called from Report, so they must live
// until they are replaced or cleared.
void NxScene::setUserNotify(NxUserNotify* n) { m_impl->notify = n; }
NxUserNotify* NxScene::getUserNotify() const { return m_impl->notify; }
void NxScene::setUserTriggerReport(NxUserTriggerReport* r) { m_impl->triggerReport = r; }
NxUserTriggerReport* NxScene::getUserTriggerReport() const { return m_impl->triggerReport; }
// With null set, Report still tracks which pairs touch. A report set later therefore gets no start
// event for pairs that were already in contact.
void NxScene::setUserContactReport(NxUserContactReport* r) { m_impl->contactReport = r; }
NxUserContactReport* NxScene::getUserContactReport() const { return m_impl->contactReport; }

NxU32 NxScene::getNbActors() const { return static_cast<NxU32>(m_impl->actors.size()); }
// Points into the scene's own list, so adding or releasing an actor can make it stale.
NxActor** NxScene::getActors() { return m_impl->actors.data(); }
NxU32 NxScene::getNbJoints() const { return static_cast<NxU32>(m_impl->joints.size()); }
// Counts the steps of the last fetch that had work to do; it can be 0 with a fixed step when too
// little time has gathered.
NxU32 NxScene::getLastStepCount() const { return m_impl->lastSteps; }
NxReal NxScene::getLastStepSize() const { return m_impl->lastStepSize; }

// ---------------------------------------------------------------- stepping
void NxScene::setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method)
{
    Record("setTiming", static_cast<NxU32>(method) << 16 | maxIter, maxTimestep);
    // Bad values reject the whole call, so the three settings stay a matching set.
    if (maxTimestep <= 0 || maxIter == 0)
        return;
    m_impl->maxTimestep = maxTimestep;
    m_impl->maxIter = maxIter;
    m_impl->method = method;
}

void NxScene::getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method, NxU32* numSubSteps) const
{
    maxTimestep = m_impl->maxTimestep;
    maxIter = m_impl->maxIter;
    method = m_impl->method;
    // The count is optional; pass null to leave it out.
    if (numSubSteps)
        *numSubSteps = m_impl->lastSteps;
}

void NxScene::simulate(NxReal elapsedTime)
{
    Record("simulate", 0, elapsedTime);
    // Only queues time; the stepping happens in fetchResults. Two calls with 0.01 and 0.02 before
    // a fetch are run as 0.03, and a negative or NaN time adds nothing.
    m_impl->pending += elapsedTime > 0 ? elapsedTime : 0;
    m_impl->simulating = true;
}

bool NxScene::flushStream()
{
    Record("flushStream");
    // Nothing is buffered, because simulate does no work that would need a push.
    return true;
}

// Results count as ready as soon as simulate was called, since the work is done in the fetch
// itself. Both arguments are ignored.
bool NxScene::checkResults(NxSimulationStatus, bool) { return m_impl->simulating; }

// Runs the queued time as one or more steps, then drops the forces and targets given for it, then
// reports. It returns false without stepping if simulate was not called since the last fetch.
bool NxScene::fetchResults(NxSimulationStatus, bool)
{
    Record("fetchResults");
    SceneImpl* s = m_impl;
    if (!s->simulating)
        return false;
    s->simulating = false;
    NxReal dt = s->pending;
    s->pending = 0;
    s->lastSteps = 0;
    s->brokenJoints.clear();
    if (s->method == NX_TIMESTEP_VARIABLE) {
        // Pieces of at most maxTimestep, at most maxIter of them.
        // The count is bounded as a float first (the platform layer has no
        // shared float-to-integer helper): a NaN, zero or tiny maxTimestep
        // takes maxIter pieces rather than a conversion with no answer.
        const NxReal fPieces = std::ceil(dt / s->maxTimestep - 1e-6f);
        // The 1e-6 taken off above keeps a rounding error from adding a piece: a ratio of
        // 2.0000002 still gives 2. With dt 0.05 and maxTimestep 0.02 the ratio 2.5 gives 3 pieces.
        NxU32 n = 0;
        // The comparison is negated on purpose: a NaN fails every comparison, so this form sends
        // it to the maxIter branch and never to the cast.
        if (dt > 0)
            n = !(fPieces < static_cast<NxReal>(s->maxIter)) ? s->maxIter
                : fPieces > 0 ? static_cast<NxU32>(fPieces) : 0;
        // A very small dt can round down to no pieces, so any positive time gets at least one
        // step, still within maxIter.
        n = std::min(std::max(n, dt > 0 ? 1u : 0u), s->maxIter);
        // When maxIter cuts the count, the step stays at maxTimestep and the rest of the time is
        // lost. With dt 0.5, maxTimestep 0.02 and 8 iterations, 25 pieces become 8 and 0.16 s is
        // simulated. If maxTimestep is NaN, std::min keeps its first argument, dt / n.
        NxReal h = n ? std::min(dt / n, s->maxTimestep) : 0;
        for (NxU32 i = 0; i < n; ++i)
            s->Step(h);
        s->lastStepSize = h;
    } else {
        // Fixed stepping carries the remainder over. With a step of 0.02, a fetch of 0.05 takes
        // two steps and leaves 0.01; a following 0.03 makes 0.04 and takes two more.
        s->accumulator += dt;
        NxU32 n = 0;
        // The small tolerance lets a step run when rounding has left the sum a hair short, rather
        // than delaying it to the next fetch.
        while (s->accumulator >= s->maxTimestep * (1 - 1e-5f) && n < s->maxIter) {
            s->Step(s->maxTimestep);
            s->accumulator -= s->maxTimestep;
            ++n;
        }
        // What the frame could not take is dropped, not carried on for ever.
        if (n == s->maxIter)
            s->accumulator = std::min(s->accumulator, s->maxTimestep);
        // A step taken within that tolerance can leave the sum slightly below zero.
        s->accumulator = std::max(s->accumulator, 0.0f);
        s->lastStepSize = s->maxTimestep;
    }
    // Forces and targets hold for every step of this fetch and are cleared only now. Clearing them
    // inside Step would push a body in the first piece alone.
    for (ActorImpl* a : s->pendingActors) {
        a->force.zero();
        a->torque.zero();
        a->hasTarget = false;
        // Cleared together with the list, so the flag and membership of pendingActors keep
        // agreeing.
        a->pending = false;
    }
    s->pendingActors.clear();
    // Comes after all the steps, so it sees the contacts of the last one. It runs even when no
    // step was taken.
    s->Report();
    return true;
}

namespace nx_detail {

// Continuous collision: with the runtime's switch on, a moving body with a
// skeleton on any shape is swept, after the step, as a sphere a little
// smaller than itself from where it was to where it went; when the sweep meets
// a shape it collides with, the body is put back at the meeting point and
// loses its speed into the surface, so it cannot pass through thin things in
// one step. (Bullet's own motion clamping skips compound bodies.)
NxReal CcdRadius(const SceneImpl* s, const ActorImpl* a)
{
    // Returns 0 when the body needs no sweep; callers test for a radius above 0.
    if (s->sdk->getParameter(NX_CONTINUOUS_CD) == 0)
        return 0;
    bool skeleton = false;
    for (NxShape* sh : a->shapes)
        skeleton |= sh->m_impl->ccd != nullptr;
    if (!skeleton)
        return 0;
    btVector3 lo, hi;
    // The box is taken in the body's own frame, so the radius does not change as the body turns.
    a->compound->getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 d = hi - lo;
    // Forty percent of the shortest side, never under 0.01: extents of 1, 2 and 0.5 give 0.2.
    return std::max(0.01f, std::min(d.x(), std::min(d.y(), d.z())) * 0.4f);
}

void SweepBack(SceneImpl* s, ActorImpl* a, const btVector3& from, NxReal r)
{
    btTransform& t = a->body->getWorldTransform();
    const btVector3 to = t.getOrigin();
    const btVector3 move = to - from;
    // A move no longer than the radius is left to the ordinary contacts; this also keeps slow
    // bodies from paying for a sweep.
    if (move.length2() <= r * r)
        return;
    btSphereShape sphere(r);
    btTransform tf(btMatrix3x3::getIdentity(), from), tt(btMatrix3x3::getIdentity(), to);
    btVector3 lo = from, hi = from;
    // The box around the whole path, grown by the radius, so every shape the sphere could meet is
    // among the candidates.
    lo.setMin(to);
    hi.setMax(to);
    lo -= btVector3(r, r, r);
    hi += btVector3(r, r, r);
    btScalar best = 1;
    // Set with every hit that lowers best, so read only after one; zero
    // rather than unset for the compiler, which cannot see that.
    btVector3 normal(0, 0, 0);
    s->ForShapesInBox(lo, hi, [&](ShapeImpl* other) {
        if (other->actor == a || other->IsTrigger())
            return;
        bool hits = false;
        // One shape of this body that may collide with the other is enough. Using ShapesCollide
        // keeps the sweep under the same filters as ordinary contacts.
        for (NxShape* mine : a->shapes)
            hits |= !mine->m_impl->IsTrigger() && s->ShapesCollide(mine->m_impl, other);
        if (!hits)
            return;
        btCollisionWorld::ClosestConvexResultCallback cb(from, to);
        btCollisionWorld::objectQuerySingle(&sphere, tf, tt, other->actor->body.get(), other->bt.get(),
                                            Bt(ShapeWorld(other)), cb, 0);
        // A hit counts only if it is nearer than the best so far and its surface faces the motion.
        // Without the last test, a body leaving a surface it already touches would be held there.
        if (cb.hasHit() && cb.m_closestHitFraction < best && cb.m_hitNormalWorld.dot(move) < 0) {
            best = cb.m_closestHitFraction;
            normal = cb.m_hitNormalWorld.normalized();
        }
    });
    if (best >= 1)
        return;
    // Stops a tenth of the radius short of the hit, expressed as a fraction of the move and capped
    // so the body never lands behind its start. With r 0.2, a move of 2 and a hit at 0.5, back is
    // 0.01 and the body goes to 0.49 of the way.
    const btScalar back = std::min<btScalar>(best, r * 0.1f / move.length());
    t.setOrigin(from + move * (best - back));
    // Keeps Bullet's interpolation pose in line with the corrected one, so the position past the
    // surface does not linger there.
    a->body->setInterpolationWorldTransform(t);
    btVector3 v = a->body->getLinearVelocity();
    // Only the part of the speed into the surface is removed; sliding is kept. With v = (10, 0, 3)
    // and normal (-1, 0, 0), into is -10 and the result is (0, 0, 3).
    const btScalar into = v.dot(normal);
    if (into < 0)
        a->body->setLinearVelocity(v - normal * into);
    // The broadphase box still matches the place the body was moved from; a body outside the world
    // has no box to update.
    if (a->inWorld)
        s->world->updateSingleAabb(a->body.get());
}

// Rebuilds the two short lists that Step walks, so that it need not visit every actor. They hold
// raw pointers, so walksStale must be set when a listed actor goes or its kind changes.
void SceneImpl::RefreshWalks()
{
    moving.clear();
    withTriggers.clear();
    for (NxActor* face : actors) {
        ActorImpl* a = face->m_impl;
        // Reset for every actor first, so one that no longer moves does not keep a slot in the
        // rebuilt list. movingSlot is the actor's index in moving, whose entry holds a copy of its
        // angular speed limit.
        a->movingSlot = -1;
        if (a->Moving()) {
            a->movingSlot = static_cast<int>(moving.size());
            moving.push_back({a->body.get(), a, a->maxAngVel});
        }
        if (a->triggerShapes > 0)
            withTriggers.push_back(a);
    }
    walksStale = false;
}

void SceneImpl::Step(NxReal h)
{
    ++frame;
    ++lastSteps;
    // Done before anything below reads moving.
    if (walksStale)
        RefreshWalks();
    // Start positions have to be taken before the world moves; SweepBack compares them with the
    // result.
    std::vector<std::pair<ActorImpl*, btVector3>> swept;
    if (sdk->getParameter(NX_CONTINUOUS_CD) != 0)
        for (const MovingBody& m : moving)
            if (CcdRadius(this, m.actor) > 0)
                swept.emplace_back(m.actor, m.body->getWorldTransform().getOrigin());
    // Only actors given a force or a target have anything to apply; each
    // body takes its own, so their order does not matter.
    for (ActorImpl* a : pendingActors) {
        if (!a->dynamic)
            continue;
        if (a->Kinematic()) {
            if (a->hasTarget) {
                // Bullet places a body by its centre of mass, so the target pose of the actor is
                // shifted by its local centre of mass first.
                btTransform t = Bt(a->target) * btTransform(btMatrix3x3::getIdentity(), Bt(a->com));
                a->body->setWorldTransform(t);
            }
            // A kinematic body follows its target and takes no forces.
            continue;
        }
        // Applying a force does not wake a Bullet body, so a sleeping one is passed over.
        if (!a->body->isActive())
            continue;
        if (!a->force.isZero())
            a->body->applyCentralForce(Bt(a->force));
        if (!a->torque.isZero())
            a->body->applyTorque(Bt(a->torque));
    }
    // Both calls must come before the world steps, so that what they apply counts in this step.
    EffectorForces(this);
    JointsBeforeStep(this, h);
    // Empties the combined-material list; stepping then lets Combined fill it for the contacts of
    // this step.
    combinedCount = 0;
    stepping = true;
    // With 0 substeps Bullet advances once by exactly h, with no clock of its own. It also clears
    // applied forces at the end, which is why the loop above applies them again on every step.
    world->stepSimulation(h, 0);
    stepping = false;
    // Before the joints' work after the step, so that they see the corrected positions.
    for (auto& [a, from] : swept)
        SweepBack(this, a, from, CcdRadius(this, a));
    JointsAfterStep(this, h);
    // The joint work can mark the lists stale, and the loops below must not follow old pointers.
    if (walksStale)
        RefreshWalks();
    NxReal defMax = sdk->getParameter(NX_MAX_ANGULAR_VELOCITY);
    for (const MovingBody& m : moving) {
        // A negative limit means the actor has none of its own and takes the SDK's value; a limit
        // of 0 means no clamping.
        NxReal maxW = m.maxAngVel >= 0 ? m.maxAngVel : defMax;
        btVector3 w = m.body->getAngularVelocity();
        // Shortens the vector and keeps its axis: a speed of 14 with a limit of 7 is scaled by
        // 0.5.
        if (maxW > 0 && w.length2() > maxW * maxW)
            m.body->setAngularVelocity(w * (maxW / w.length()));
    }
    // Triggers are separate collision objects, so they are brought to their actor's new pose by
    // hand after it has moved.
    for (ActorImpl* a : withTriggers)
        a->SyncTriggers();
}

namespace {
struct StreamPoint {
    NxVec3 pos;
    // The distance between the surfaces, negative when they overlap.
    NxReal sep;
};
// Groups the points of one shape pair whose normals nearly agree, so a flat contact has one normal
// and several points.
struct StreamPatch {
    NxVec3 normal;
    std::vector<StreamPoint> points;
};
struct StreamPair {
    // In the order of the actors in the reported pair, so shapes[0] belongs to actors[0].
    NxShape* shapes[2];
    std::vector<StreamPatch> patches;
};
}  // namespace

}  // namespace nx_detail

// The contact stream handed to reports is a list of StreamPair.
struct NxContactStreamData {
    std::vector<nx_detail::StreamPair> pairs;
};

namespace nx_detail {

void SceneImpl::Report()
{
    // Joints that broke in this fetch.
    if (notify)
        for (auto& [joint, f] : brokenJoints)
            if (notify->onJointBreak(f, *joint))
                joint->m_impl->state = NX_JS_BROKEN;
    // Emptied even when no notify object is set, so old breaks are not told to one set later.
    brokenJoints.clear();

    NxReal skin = std::max(sdk->getParameter(NX_SKIN_WIDTH), 0.0f);
    struct PairData {
        ActorImpl* a[2];
        NxContactStreamData stream;
    };
    // Keyed by actor pair, since several manifolds can belong to one pair. The map's order is
    // needed by the merge below, and its nodes stay put, so events can point at the data.
    std::map<std::pair<const ActorImpl*, const ActorImpl*>, PairData> now;
    // The trigger always comes first in these pairs, whichever side of the manifold it was on.
    std::set<std::pair<const ShapeImpl*, const ShapeImpl*>> triggersNow;
    std::vector<std::pair<const ActorImpl*, const ActorImpl*>> touchingQuiet;
    touchingQuiet.reserve(touching.size());

    // Turns the index stored by ContactAdded back into a shape. A trigger, or a body whose shape
    // is not the compound, answers with its own shape; an index out of range falls back to the
    // actor's first shape, or null if it has none.
    auto shapeAt = [](const btCollisionObject* o, ActorImpl* a, int index) -> ShapeImpl* {
        if (IsTriggerObject(o) || o->getCollisionShape() != a->compound.get())
            return ShapeOf(o->getCollisionShape());
        if (index >= 0 && index < a->compound->getNumChildShapes())
            return ShapeOf(a->compound->getChildShape(index));
        return a->shapes.empty() ? nullptr : a->shapes[0]->m_impl;
    };

    int nm = dispatcher->getNumManifolds();
    for (int i = 0; i < nm; ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        auto* a0 = static_cast<ActorImpl*>(o0->getUserPointer());
        auto* a1 = static_cast<ActorImpl*>(o1->getUserPointer());
        // Manifolds outlive their contacts, and those emptied by NearCallback also end here.
        if (!a0 || !a1 || m->getNumContacts() == 0)
            continue;
        bool t0 = IsTriggerObject(o0);
        bool t1 = IsTriggerObject(o1);
        if (t0 || t1) {
            for (int k = 0; k < m->getNumContacts(); ++k) {
                const btManifoldPoint& p = m->getContactPoint(k);
                // A trigger needs real overlap; the skin width used for contacts does not apply to
                // it.
                if (p.getDistance() > 0)
                    continue;
                ShapeImpl* s0 = shapeAt(o0, a0, p.m_index0);
                ShapeImpl* s1 = shapeAt(o1, a1, p.m_index1);
                if (!s0 || !s1)
                    continue;
                // Collide refuses a pair of two triggers, so at most one side is a trigger.
                if (t0)
                    triggersNow.insert({s0, s1});
                else
                    triggersNow.insert({s1, s0});
            }
            continue;
        }
        auto key = Key(a0, a1);
        // Pairs nobody asked to hear about only keep their touching state.
        if (!contactReport || PairFlags(a0, a1) == 0) {
            for (int k = 0; k < m->getNumContacts(); ++k)
                if (m->getContactPoint(k).getDistance() <= skin) {
                    // One close point settles the matter. Two actors with several manifolds can
                    // add their key more than once; sortUnique removes the copies when a report
                    // needs them.
                    touchingQuiet.push_back(key);
                    break;
                }
            continue;
        }
        auto it = now.find(key);
        if (it == now.end())
            it = now.emplace(key, PairData{{a0, a1}, {}}).first;
        // The first manifold of a pair fixes which actor comes first. A later one may list them
        // the other way round, and its shapes and normal are then flipped to match.
        bool swap = it->second.a[0] != a0;
        for (int k = 0; k < m->getNumContacts(); ++k) {
            const btManifoldPoint& p = m->getContactPoint(k);
            if (p.getDistance() > skin)
                continue;
            ShapeImpl* s0 = shapeAt(o0, a0, p.m_index0);
            ShapeImpl* s1 = shapeAt(o1, a1, p.m_index1);
            if (!s0 || !s1)
                continue;
            NxVec3 normal = Nx(p.m_normalWorldOnB);
            if (swap) {
                std::swap(s0, s1);
                normal = -normal;
            }
            auto& pairs = it->second.stream.pairs;
            // A linear search is enough for the few shape pairs between two actors. The pointer is
            // taken again after each push, because growing the vector moves its elements.
            StreamPair* sp = nullptr;
            for (auto& q : pairs)
                if (q.shapes[0] == s0->face && q.shapes[1] == s1->face)
                    sp = &q;
            if (!sp) {
                pairs.push_back({{s0->face, s1->face}, {}});
                sp = &pairs.back();
            }
            StreamPatch* patch = nullptr;
            for (auto& q : sp->patches)
                if (q.normal.dot(normal) > 0.999f)
                    patch = &q;
            if (!patch) {
                sp->patches.push_back({normal, {}});
                patch = &sp->patches.back();
            }
            patch->points.push_back({Nx(p.getPositionWorldOnB()), p.getDistance()});
        }
    }
    // A pair touches when it kept at least one point.
    for (auto it = now.begin(); it != now.end();)
        it = it->second.stream.pairs.empty() ? now.erase(it) : std::next(it);

    // Without a contact report every pair kept quiet and nothing needs the
    // pairs in order until a report is set: they are sorted then.
    if (!contactReport) {
        touching = std::move(touchingQuiet);
        // Marks the list as unsorted and possibly holding repeats, to be put right in the branch
        // below once a report exists.
        touchingSorted = false;
    } else {
        auto sortUnique = [](auto& v) {
            std::sort(v.begin(), v.end());
            v.erase(std::unique(v.begin(), v.end()), v.end());
        };
        // The searches below need the previous list sorted; this runs only on the first fetch
        // after one without a report.
        if (!touchingSorted)
            sortUnique(touching);
        sortUnique(touchingQuiet);
        std::vector<std::pair<PairData*, NxU32>> events;
        for (auto& [key, data] : now) {
            NxU32 flags = PairFlags(data.a[0], data.a[1]);
            bool was = std::binary_search(touching.begin(), touching.end(), key);
            // A new pair offers start and touch, an old one touch alone, and the pair's flags pick
            // from these. A pair that asked only for start is told once, and on the next fetch
            // nothing is left to send.
            NxU32 ev = (was ? 0u : NxU32(NX_NOTIFY_ON_START_TOUCH)) | NX_NOTIFY_ON_TOUCH;
            if (ev & flags)
                events.push_back({&data, ev & flags});
        }
        std::vector<std::pair<std::pair<const ActorImpl*, const ActorImpl*>, NxU32>> ended;
        for (const auto& key : touching) {
            // A pair whose flags were just set to 0 can still be touching, so the quiet list is
            // checked too before the contact is called ended.
            if (!now.count(key) && !std::binary_search(touchingQuiet.begin(), touchingQuiet.end(), key)) {
                NxU32 flags = PairFlags(key.first, key.second);
                if (flags & NX_NOTIFY_ON_END_TOUCH)
                    ended.push_back({key, NX_NOTIFY_ON_END_TOUCH});
            }
        }
        // The two sets are apart, a pair either reports or keeps quiet, and
        // both are in order already.
        touching = std::move(touchingQuiet);
        const auto quiet = static_cast<std::ptrdiff_t>(touching.size());
        for (auto& [key, data] : now)
            touching.push_back(key);
        // Needs both halves sorted: the front by sortUnique, the back by the map's order. The
        // result is ready for the next fetch's binary search.
        std::inplace_merge(touching.begin(), touching.begin() + quiet, touching.end());
        touchingSorted = true;

        // The callbacks run only after touching has been updated, so the scene's record is
        // complete before user code is called.
        for (auto& [data, ev] : events) {
            NxContactPair pair;
            pair.actors[0] = data->a[0]->face;
            pair.actors[1] = data->a[1]->face;
            pair.stream = &data->stream;
            contactReport->onContactNotify(pair, ev);
        }
        // An ended contact has no points; its stream is valid but empty, so goNextPair returns
        // false at once.
        NxContactStreamData empty;
        for (auto& [key, ev] : ended) {
            NxContactPair pair;
            pair.actors[0] = key.first->face;
            pair.actors[1] = key.second->face;
            pair.stream = &empty;
            contactReport->onContactNotify(pair, ev);
        }
    }

    // Triggers: enter, stay and leave against the overlaps of the last fetch.
    std::vector<std::tuple<const ShapeImpl*, const ShapeImpl*, NxU32>> trig;
    for (auto& p : triggersNow) {
        // An overlap already known from the last fetch is a stay, otherwise an enter. The two
        // exclude each other, so a pair never gets both in one fetch.
        NxU32 f = triggerPairs.count(p) ? NX_TRIGGER_ON_STAY : NX_TRIGGER_ON_ENTER;
        // The flags are read from the trigger shape; those of the shape that entered play no part.
        if (p.first->flags & f)
            trig.emplace_back(p.first, p.second, f);
    }
    for (auto& p : triggerPairs)
        if (!triggersNow.count(p) && (p.first->flags & NX_TRIGGER_ON_LEAVE))
            trig.emplace_back(p.first, p.second, NX_TRIGGER_ON_LEAVE);
    // Done whether or not a report is set, so one set while a shape is inside begins with stay and
    // not enter.
    triggerPairs = std::move(triggersNow);
    if (triggerReport)
        for (auto& [t, o, f] : trig)
            triggerReport->onTrigger(*t->face, *o->face, f);
}

}  // namespace nx_detail

// ---------------------------------------------------------------- contact stream
NxContactStreamIterator::NxContactStreamIterator(NxConstContactStream stream) : m_stream(stream) {}

namespace {
// The stream reaches users as an opaque pointer; this cast is the one place that gives it its type
// back.
const NxContactStreamData* Data(const void* s) { return static_cast<const NxContactStreamData*>(s); }
}  // namespace

// The cursors form a chain of pair, patch and point, with -1 meaning "before the first". Each
// level must be advanced before the one below it, and moving a level resets those under it.
bool NxContactStreamIterator::goNextPair()
{
    if (!m_stream || m_pair + 1 >= static_cast<NxI32>(Data(m_stream)->pairs.size()))
        return false;
    ++m_pair;
    m_patch = -1;
    m_point = -1;
    return true;
}

NxShape* NxContactStreamIterator::getShape(NxU32 i) const
{
    // Null before the first goNextPair and for any i other than 0 or 1.
    return m_pair >= 0 && i < 2 ? Data(m_stream)->pairs[m_pair].shapes[i] : nullptr;
}

NxU32 NxContactStreamIterator::getNumPairs() const { return m_stream ? NxU32(Data(m_stream)->pairs.size()) : 0; }

NxU32 NxContactStreamIterator::getNumPatches() const
{
    return m_pair >= 0 ? NxU32(Data(m_stream)->pairs[m_pair].patches.size()) : 0;
}

NxU32 NxContactStreamIterator::getNumPatchesRemaining() const
{
    // Counts the patches after the current one. With 3 patches it gives 3 before the first
    // goNextPatch and 2 after it.
    return m_pair >= 0 ? getNumPatches() - NxU32(m_patch + 1) : 0;
}

bool NxContactStreamIterator::goNextPatch()
{
    // Fails without moving when no pair is selected or the last patch is reached, so the current
    // normal stays readable.
    if (m_pair < 0 || m_patch + 1 >= static_cast<NxI32>(getNumPatches()))
        return false;
    ++m_patch;
    m_point = -1;
    return true;
}

const NxVec3& NxContactStreamIterator::getPatchNormal() const
{
    // Unchecked: valid only after goNextPatch has returned true for the current pair.
    return Data(m_stream)->pairs[m_pair].patches[m_patch].normal;
}

NxU32 NxContactStreamIterator::getNumPoints() const
{
    return m_patch >= 0 ? NxU32(Data(m_stream)->pairs[m_pair].patches[m_patch].points.size()) : 0;
}

NxU32 NxContactStreamIterator::getNumPointsRemaining() const
{
    // Works like the patch count: all the points before the first goNextPoint, 0 on the last. It
    // is also 0 when no patch is selected.
    return m_patch >= 0 ? getNumPoints() - NxU32(m_point + 1) : 0;
}

bool NxContactStreamIterator::goNextPoint()
{
    // Before goNextPatch there is no patch to read points from, so the call fails instead of
    // indexing with -1.
    if (m_patch < 0 || m_point + 1 >= static_cast<NxI32>(getNumPoints()))
        return false;
    ++m_point;
    return true;
}

const NxVec3& NxContactStreamIterator::getPoint() const
{
    // Needs a successful goNextPoint first. The reference points into the stream, which belongs to
    // Report and ends with it, so copy the value to keep it beyond the callback.
    return Data(m_stream)->pairs[m_pair].patches[m_patch].points[m_point].pos;
}

NxReal NxContactStreamIterator::getSeparation() const
{
    // Has the same precondition as getPoint. The value can be positive up to the skin width, for
    // surfaces that are near but not overlapping.
    return Data(m_stream)->pairs[m_pair].patches[m_patch].points[m_point].sep;
}
