// A loaded zone-set object's collision mesh list, made as the loader makes
// it: one quad cooked into a mesh holder.
#pragma once

#include "trov/core/trov_memory.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_world.h"
#include "engine/world/col_module.h"
#include "platform/physx/physx.h"

#include <cstring>
#include <new>
#include <vector>

namespace kova_test {

// A quad cooked into a mesh holder, as a loaded collision mesh's link.
inline PHY_st_MeshHolder* CookedQuad()
{
    const std::vector<NxVec3> points = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 4, 0}};
    // Both triangles share the edge 1-2 and wind counter-clockwise seen from +z, so the quad faces
    // one way: (4,0) x (0,4) and (0,4) x (-4,4) both give +16.
    const std::vector<NxU32> tris = {0, 1, 2, 1, 3, 2};
    struct Stream : NxStream {
        std::vector<u8> b;
        // Only reads move this cursor; writes append to b. Cooking can therefore fill the stream
        // and the mesh be created from byte 0 without a rewind. It is mutable because the read
        // methods are const.
        mutable size_t c = 0;
        NxU8 readByte() const override { NxU8 v; readBuffer(&v, 1); return v; }
        NxU16 readWord() const override { NxU16 v; readBuffer(&v, 2); return v; }
        NxU32 readDword() const override { NxU32 v; readBuffer(&v, 4); return v; }
        NxF32 readFloat() const override { NxF32 v; readBuffer(&v, 4); return v; }
        NxF64 readDouble() const override { NxF64 v; readBuffer(&v, 8); return v; }
        void readBuffer(void* p, NxU32 n) const override
        {
            std::memset(p, 0, n);
            // A read that doesn't fit copies nothing and leaves zeros: 4 bytes asked with 2 left
            // gives 0, not half a value. The cursor still moves past the end, so later reads give
            // zeros too.
            if (c + n <= b.size())
                std::memcpy(p, b.data() + c, n);
            c += n;
        }
        NxStream& storeByte(NxU8 v) override { return storeBuffer(&v, 1); }
        NxStream& storeWord(NxU16 v) override { return storeBuffer(&v, 2); }
        NxStream& storeDword(NxU32 v) override { return storeBuffer(&v, 4); }
        NxStream& storeFloat(NxF32 v) override { return storeBuffer(&v, 4); }
        NxStream& storeDouble(NxF64 v) override { return storeBuffer(&v, 8); }
        NxStream& storeBuffer(const void* p, NxU32 n) override
        {
            b.insert(b.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
            return *this;
        }
    } s;
    NxTriangleMeshDesc d;
    d.numVertices = 4;
    d.numTriangles = 2;
    // Three 4-byte floats per point, and below three 4-byte indices per triangle.
    d.pointStrideBytes = 12;
    d.triangleStrideBytes = 12;
    // The descriptor keeps raw pointers, so both vectors must outlive the cooking call.
    d.points = points.data();
    d.triangles = tris.data();
    if (!NxCookTriangleMesh(d, s))
        return nullptr;
    auto* pDesc = new (ENG_fn_pAlignedAlloc16(sizeof(NxTriangleMeshShapeDesc))) NxTriangleMeshShapeDesc();
    // The SDK must already exist here, as its pointer is used unchecked.
    pDesc->meshData = PHY_fn_pGetSDK()->createTriangleMesh(s);
    auto* pHolder = static_cast<PHY_st_MeshHolder*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_MeshHolder)));
    pHolder->m_pstDesc = pDesc;
    return pHolder;
}

// A collision mesh list of one cooked quad, made as the loader makes it and
// held once, as by the object that loaded it.
inline COL_st_CollisionMeshList* OneQuadList()
{
    auto* pMesh = static_cast<COL_st_CollisionMesh*>(ENG_fn_pAlignedAlloc16(sizeof(COL_st_CollisionMesh)));
    // Zeroing comes before the reset and the fields set below, since it would wipe them.
    std::memset(static_cast<void*>(pMesh), 0, sizeof *pMesh);
    COL_fn_vResetCollisionMesh(pMesh);
    pMesh->m_aulWords[0] = pMesh->m_aulOtherWords[0] = 1;
    pMesh->m_uwRefCount = 1;
    pMesh->m_pLinked = CookedQuad();
    auto* pList = static_cast<COL_st_CollisionMeshList*>(ENG_fn_pAlignedAlloc16(sizeof(COL_st_CollisionMeshList)));
    pList->m_uwRefCount = 1;
    pList->m_uwCount = 1;
    // Room for exactly one pointer, matching m_uwCount; a second mesh needs both raised.
    pList->m_ppItems = static_cast<COL_st_CollisionMesh**>(ENG_fn_pAlignedAlloc16(sizeof(COL_st_CollisionMesh*)));
    pList->m_ppItems[0] = pMesh;
    return pList;
}

}  // namespace kova_test
