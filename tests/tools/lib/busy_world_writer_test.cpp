// The busy world's statics and floor as the device sees them: the device
// starts culling clockwise triangles, so each triangle must run
// counter-clockwise seen from the side its normals point to (the side the
// eye looks from), or it draws no pixel.
#include "tools/lib/busy_world_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

using Vec = std::array<float, 3>;

Vec Minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(BusyWorldMeshes, EveryTriangleFacesWhereItsNormalsPoint)
{
    const struct {
        const char* name;
        KovaTools::Mesh mesh;
        Vec front;  // where the eye sees it from
    } cases[] = {{"block", KovaTools::BusyWorldBlockMesh(), {0, -1, 0}},
                 {"floor", KovaTools::BusyWorldFloorMesh(40.0f), {0, 0, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& v = c.mesh.vertices;
        const auto& i = c.mesh.indices;
        ASSERT_GT(i.size(), 0u);
        ASSERT_EQ(i.size() % 3, 0u);
        for (std::size_t t = 0; t < i.size(); t += 3) {
            ASSERT_LT(std::max({i[t], i[t + 1], i[t + 2]}), v.size());
            const Vec& a = v[i[t]].position;
            // The right-handed normal of the winding: counter-clockwise seen
            // from where it points.
            const Vec wound = Cross(Minus(v[i[t + 1]].position, a), Minus(v[i[t + 2]].position, a));
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_GT(Dot(wound, v[i[t + k]].normal), 0.0f) << "triangle " << t / 3 << " is wound away";
            EXPECT_GT(Dot(wound, c.front), 0.0f) << "triangle " << t / 3 << " is culled from the eye";
        }
    }
}

}  // namespace
