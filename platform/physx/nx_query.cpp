// Scene queries: rays and overlaps, run shape by shape so that each hit names
// its shape (and its triangle on meshes and heightfields).
#include "platform/physx/nx_internal.h"

#include <algorithm>
#include <cmath>

using namespace nx_detail;

namespace nx_detail {

namespace {

// The triangle's corners in world space, for barycentrics.
bool TriangleCorners(const ShapeImpl* s, NxU32 tri, NxVec3 out[3])
{
    // Vertices are stored in the shape's own space, so each corner goes through the shape's world
    // pose before it can be compared with a world-space impact.
    NxMat34 w = ShapeWorld(s);
    if (s->type == NX_SHAPE_MESH) {
        const MeshData* m = s->mesh->m_data;
        // The index list is flat, three entries per triangle, so 18 entries allow tri 0 to 5. A
        // larger index returns false and leaves out untouched.
        if (tri >= m->triangles.size() / 3)
            return false;
        for (int k = 0; k < 3; ++k) {
            const float* v = &m->vertices[static_cast<size_t>(m->triangles[tri * 3 + k]) * 3];
            out[k] = w * NxVec3(v[0], v[1], v[2]);
        }
        return true;
    }
    if (s->type == NX_SHAPE_HEIGHTFIELD) {
        if (tri >= s->hfIndices.size() / 3)
            return false;
        for (int k = 0; k < 3; ++k) {
            const float* v = &s->hfVertices[static_cast<size_t>(s->hfIndices[tri * 3 + k]) * 3];
            out[k] = w * NxVec3(v[0], v[1], v[2]);
        }
        return true;
    }
    return false;
}

}  // namespace

// Casts against one shape. The direction must be unit length, because distance and impact point
// are rebuilt from the hit fraction times the reach. On a miss the caller's hit is left as it was.
bool RayShape(const ShapeImpl* s, const NxVec3& from, const NxVec3& dir, NxReal maxDist, NxU32 hintFlags,
              NxRaycastHit& hit)
{
    if (maxDist <= 0)
        return false;
    // Capping the reach keeps the end point finite when a caller passes a huge maxDist. The hit
    // fraction is relative to this capped value: fraction 0.25 with reach 100 gives distance 25.
    NxReal reach = std::min(maxDist, 1e7f);
    NxVec3 to = from + dir * reach;
    btTransform tf(btMatrix3x3::getIdentity(), Bt(from));
    btTransform tt(btMatrix3x3::getIdentity(), Bt(to));
    struct Cb : btCollisionWorld::ClosestRayResultCallback {
        int triangle = -1;
        Cb(const btVector3& a, const btVector3& b) : ClosestRayResultCallback(a, b) {}
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override
        {
            // Bullet reports a ray result when it is nearer than the closest so far, so the last
            // triangle stored belongs to the closest hit. Shapes that supply no local info leave
            // -1.
            triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
        }
    } cb(Bt(from), Bt(to));
    // The owner just identifies the object in Bullet's result. The geometry tested is this shape's
    // own, at its own world pose, so sibling shapes on the same actor don't take part.
    btCollisionObject* owner = s->trigger ? s->trigger.get() : static_cast<btCollisionObject*>(s->actor->body.get());
    btCollisionWorld::rayTestSingle(tf, tt, owner, s->bt.get(), Bt(ShapeWorld(s)), cb);
    if (!cb.hasHit())
        return false;
    hit = NxRaycastHit();
    hit.shape = s->face;
    hit.distance = cb.m_closestHitFraction * reach;
    hit.worldImpact = from + dir * hit.distance;
    NxVec3 n = Nx(cb.m_hitNormalWorld);
    n.normalize();
    hit.worldNormal = n;
    hit.materialIndex = s->material;
    hit.flags = NX_RAYCAST_SHAPE | NX_RAYCAST_IMPACT | NX_RAYCAST_NORMAL | NX_RAYCAST_DISTANCE;
    // The sign test comes before the cast, since -1 as unsigned would become a huge triangle
    // index.
    if ((s->type == NX_SHAPE_MESH || s->type == NX_SHAPE_HEIGHTFIELD) && cb.triangle >= 0) {
        NxU32 tri = static_cast<NxU32>(cb.triangle);
        NxVec3 c[3];
        if (TriangleCorners(s, tri, c)) {
            hit.flags |= NX_RAYCAST_FACE_INDEX | NX_RAYCAST_UV | NX_RAYCAST_FACE_NORMAL;
            hit.faceID = hit.internalFaceID = tri;
            if (s->type == NX_SHAPE_HEIGHTFIELD) {
                // For heightfields faceID is remapped through hfFace, while internalFaceID keeps
                // the raw triangle index. The per-triangle material replaces the shape-wide one
                // set above.
                hit.faceID = s->hfFace[tri];
                hit.materialIndex = s->hfMaterial[tri];
            } else if (!s->mesh->m_data->materials.empty()) {
                hit.materialIndex = s->mesh->m_data->materials[tri];
            }
            // Barycentric coordinates of the impact in the triangle.
            NxVec3 e1 = c[1] - c[0], e2 = c[2] - c[0], p = hit.worldImpact - c[0];
            NxReal d00 = e1.dot(e1), d01 = e1.dot(e2), d11 = e2.dot(e2), d20 = p.dot(e1), d21 = p.dot(e2);
            NxReal den = d00 * d11 - d01 * d01;
            // A triangle with no area gives zero here, and the division must be skipped.
            if (den != 0) {
                hit.u = (d11 * d20 - d01 * d21) / den;
                hit.v = (d00 * d21 - d01 * d20) / den;
            }
        }
    }
    if (hintFlags & NX_RAYCAST_MATERIAL)
        hit.flags |= NX_RAYCAST_MATERIAL;
    // The hints trim the flags, not the fields: distance stays filled even when its flag is
    // cleared, and raycastClosestShape compares it whatever the caller asked for.
    hit.flags &= hintFlags | NX_RAYCAST_SHAPE;
    return true;
}

// Exact test of one query shape against one scene shape. Both are wrapped in temporary collision
// objects that are not added to the world, which is used just to run the pair test.
bool OverlapShape(const ShapeImpl* s, const btConvexShape* query, const btTransform& pose)
{
    btCollisionObject a, b;
    a.setCollisionShape(const_cast<btConvexShape*>(query));
    a.setWorldTransform(pose);
    b.setCollisionShape(s->bt.get());
    b.setWorldTransform(Bt(ShapeWorld(s)));
    struct Cb : btCollisionWorld::ContactResultCallback {
        bool any = false;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override
        {
            // Bullet can also report points that are still slightly apart. Distance 0, a bare
            // touch, counts as overlap; a positive gap does not.
            if (cp.getDistance() <= 0)
                any = true;
            return 0;
        }
    } cb;
    s->actor->scene->world->contactPairTest(&a, &b, cb);
    return cb.any;
}

bool SceneImpl::QueryAccepts(const ShapeImpl* s, NxShapesType type, NxU32 groups, const NxGroupsMask* mask) const
{
    if (!(type & (s->actor->dynamic ? NX_DYNAMIC_SHAPES : NX_STATIC_SHAPES)))
        return false;
    // Group 3 needs bit value 8 in groups. Groups of 32 and up skip this test, as shifting a
    // 32-bit value that far is undefined.
    if (s->group < 32 && !(groups & (1u << s->group)))
        return false;
    return !mask || MaskPasses(s->mask, *mask);
}

namespace {

struct RayTarget {
    NxVec3 from, dir;
    NxReal length;
};

// Shapes a ray may hit: not triggers, not shapes with ray casting off.
template <class F>
void ForRayShapes(const SceneImpl* sc, const NxRay& ray, NxReal maxDist, NxShapesType type, NxU32 groups,
                  const NxGroupsMask* mask, RayTarget& t, F&& f)
{
    // The target is filled before f runs, because the callers' lambdas read it by reference.
    t.from = ray.orig;
    t.dir = ray.dir;
    t.dir.normalize();
    t.length = std::min(maxDist, 1e7f);
    NxVec3 to = t.from + t.dir * t.length;
    // Min and max per axis are needed because the ray may run in a negative direction: from the
    // origin along -x for 10 units, lo.x is -10 and hi.x is 0.
    btVector3 lo(std::min(t.from.x, to.x), std::min(t.from.y, to.y), std::min(t.from.z, to.z));
    btVector3 hi(std::max(t.from.x, to.x), std::max(t.from.y, to.y), std::max(t.from.z, to.z));
    // Candidates are gathered first so that f can end the walk by returning false. They are not
    // sorted by distance.
    std::vector<ShapeImpl*> shapes;
    sc->ForShapesInBox(lo, hi, [&](ShapeImpl* s) {
        if (s->IsTrigger() || (s->flags & NX_SF_DISABLE_RAYCASTING) || !sc->QueryAccepts(s, type, groups, mask))
            return;
        shapes.push_back(s);
    });
    for (ShapeImpl* s : shapes)
        if (!f(s))
            return;
}

}  // namespace

}  // namespace nx_detail

bool NxScene::raycastAnyShape(const NxRay& ray, NxShapesType type, NxU32 groups, NxReal maxDist,
                              const NxGroupsMask* mask, NxShape**) const
{
    Record("raycastAnyShape", groups, maxDist);
    RayTarget t;
    bool any = false;
    ForRayShapes(m_impl, ray, maxDist, type, groups, mask, t, [&](ShapeImpl* s) {
        NxRaycastHit h;
        // No hints are needed as the hit is discarded. The first shape struck ends the walk, and
        // it need not be the nearest.
        any = RayShape(s, t.from, t.dir, t.length, 0, h);
        return !any;
    });
    return any;
}

NxU32 NxScene::raycastAllShapes(const NxRay& ray, NxUserRaycastReport& report, NxShapesType type, NxU32 groups,
                                NxReal maxDist, NxU32 hintFlags, const NxGroupsMask* mask) const
{
    Record("raycastAllShapes", groups, maxDist);
    RayTarget t;
    std::vector<NxRaycastHit> hits;
    ForRayShapes(m_impl, ray, maxDist, type, groups, mask, t, [&](ShapeImpl* s) {
        NxRaycastHit h;
        if (RayShape(s, t.from, t.dir, t.length, hintFlags, h))
            hits.push_back(h);
        return true;
    });
    NxU32 n = 0;
    for (const NxRaycastHit& h : hits) {
        // Counted before the report is called, so the hit that stops the loop is included: five
        // hits with a refusal on the second return 2.
        ++n;
        if (!report.onHit(h))
            break;
    }
    return n;
}

NxShape* NxScene::raycastClosestShape(const NxRay& ray, NxShapesType type, NxRaycastHit& hit, NxU32 groups,
                                      NxReal maxDist, NxU32 hintFlags, const NxGroupsMask* mask, NxShape**) const
{
    Record("raycastClosestShape", groups, maxDist);
    RayTarget t;
    bool any = false;
    NxRaycastHit best;
    ForRayShapes(m_impl, ray, maxDist, type, groups, mask, t, [&](ShapeImpl* s) {
        NxRaycastHit h;
        // The strict comparison keeps the earlier shape on a tie, and best.distance is not read
        // until a first hit has been stored.
        if (RayShape(s, t.from, t.dir, t.length, hintFlags, h) && (!any || h.distance < best.distance)) {
            best = h;
            any = true;
        }
        return true;
    });
    if (!any)
        return nullptr;
    hit = best;
    return hit.shape;
}

namespace {

NxU32 Overlap(SceneImpl* sc, const btConvexShape& q, const btTransform& pose, NxShapesType type, NxU32 nbShapes,
              NxShape** out, NxUserEntityReport<NxShape*>* cb, NxU32 groups, const NxGroupsMask* mask)
{
    btVector3 lo, hi;
    // The query's bounding box picks the candidates cheaply; OverlapShape then decides each one
    // exactly.
    q.getAabb(pose, lo, hi);
    std::vector<NxShape*> found;
    sc->ForShapesInBox(lo, hi, [&](ShapeImpl* s) {
        if (s->IsTrigger() || !sc->QueryAccepts(s, type, groups, mask))
            return;
        if (OverlapShape(s, &q, pose))
            found.push_back(s->face);
    });
    // The array may be null or too short. With 10 shapes found and room for 4, four are written
    // and the return value is still 10.
    for (NxU32 i = 0; out && i < nbShapes && i < found.size(); ++i)
        out[i] = found[i];
    if (cb) {
        constexpr size_t kBatch = 64;
        // 150 shapes arrive as batches of 64, 64 and 22. A false return stops later batches but
        // does not change the returned count. The pointer handed over refers to a local vector, so
        // it is valid during the call only.
        for (size_t i = 0; i < found.size(); i += kBatch) {
            NxU32 n = static_cast<NxU32>(std::min(kBatch, found.size() - i));
            if (!cb->onEvent(n, found.data() + i))
                break;
        }
    }
    return static_cast<NxU32>(found.size());
}

}  // namespace

NxU32 NxScene::overlapSphereShapes(const NxSphere& sphere, NxShapesType type, NxU32 nbShapes, NxShape** shapes,
                                   NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups,
                                   const NxGroupsMask* groupsMask, bool)
{
    Record("overlapSphereShapes", activeGroups, sphere.radius);
    // The lower bound turns a zero or negative radius into a tiny sphere, which acts as a point
    // query.
    btSphereShape q(std::max(sphere.radius, 1e-5f));
    return Overlap(m_impl, q, btTransform(btMatrix3x3::getIdentity(), Bt(sphere.center)), type, nbShapes, shapes,
                   callback, activeGroups, groupsMask);
}

NxU32 NxScene::overlapCapsuleShapes(const NxCapsule& capsule, NxShapesType type, NxU32 nbShapes, NxShape** shapes,
                                    NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups,
                                    const NxGroupsMask* groupsMask, bool)
{
    Record("overlapCapsuleShapes", activeGroups, capsule.radius);
    NxVec3 axis = capsule.p1 - capsule.p0;
    NxReal len = axis.normalize();
    // Coinciding end points leave no direction. The capsule is then effectively a sphere, so any
    // unit axis serves.
    if (len <= 0)
        axis = NxVec3(0, 0, 1);
    // Bullet's capsule runs along its y axis: rotate y onto the segment.
    btVector3 y(0, 1, 0), a = Bt(axis);
    btQuaternion rot;
    btVector3 c = y.cross(a);
    btScalar d = y.dot(a);
    // The cross product vanishes when the axes are parallel and can't be normalized. Same
    // direction needs no turn; opposite direction takes a half turn about x.
    if (c.length2() < 1e-12f)
        rot = d > 0 ? btQuaternion::getIdentity() : btQuaternion(btVector3(1, 0, 0), SIMD_PI);
    else
        rot = btQuaternion(c.normalized(), std::acos(std::max(-1.0f, std::min(1.0f, d))));
    // Bullet's capsule height is the distance between the cap centres, so a length of 2 with
    // radius 0.5 spans 3 overall. The shape is centred on its origin, hence the midpoint in the
    // pose.
    btCapsuleShape q(std::max(capsule.radius, 1e-5f), len);
    btTransform pose(rot, Bt((capsule.p0 + capsule.p1) * 0.5f));
    return Overlap(m_impl, q, pose, type, nbShapes, shapes, callback, activeGroups, groupsMask);
}

bool NxShape::raycast(const NxRay& worldRay, NxReal maxDist, NxU32 hintFlags, NxRaycastHit& hit, bool) const
{
    // Goes straight to RayShape, so the direction is normalized here, and the group, trigger and
    // ray-casting-off filters of the scene queries do not apply.
    NxVec3 dir = worldRay.dir;
    dir.normalize();
    return RayShape(m_impl, worldRay.orig, dir, maxDist, hintFlags, hit);
}
