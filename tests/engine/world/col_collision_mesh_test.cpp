// The collision module's start and close, its per-world reset, collision
// meshes (3564) with their linked cooked mesh, and collision mesh lists
// (3572), read from archives that the writers of tools/lib make.
#include "engine/foundation/mth_matrix.h"
#include "engine/world/col_broad_phase.h"
#include "engine/world/col_module.h"
#include "engine/world/wor_life_cycle.h"
#include "engine/world/wor_world.h"
#include "tests/common/error_log.h"
#include "tests/engine/foundation/restypes_fixture.h"
#include "tests/engine/world/gao_fixture.h"
#include "tools/lib/collision_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

using namespace KovaTools;

namespace kova_test {
namespace {

// The cooked mesh of the physics layer, as a stand-in: a counted record.
struct CookedMesh {
    u16 m_uwRefCount = 0;
};
// Each record sits behind its own unique_ptr, so the address handed to a mesh stays the same when
// the vector grows, and a test can still compare it after the mesh has given the shape back.
std::vector<std::unique_ptr<CookedMesh>> g_Cooked;
std::vector<void*> g_Released;
u32 g_ClothInits = 0;

// Opens the entry first, so an entry that cannot be opened gives nullptr and leaves no record in
// g_Cooked. A test can therefore read the size of g_Cooked as the number of cooked meshes that
// really loaded.
void* LoadCooked(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    g_Cooked.push_back(std::make_unique<CookedMesh>());
    return g_Cooked.back().get();
}
// Only notes the pointer and frees nothing, since g_Cooked owns the record. The order and the
// number of releases can then be checked afterwards, with a double release showing up as a second
// item.
void ReleaseShape(void* p)
{
    g_Released.push_back(p);
}
// Counts its calls and sets the one field that the init test reads back. The count is what tells a
// single call from a repeated one, as setting the identity twice would look the same.
void InitClothWork(PHY_st_ClothWork* p)
{
    ++g_ClothInits;
    MTH_fn_vSetIdentity(&p->m_stMatrix);
}
// The module is given the address of this table, so it has static lifetime and outlasts each
// fixture that installs it.
constexpr COL_st_HigherCalls kCalls{&LoadCooked, &ReleaseShape, &InitClothWork};

// Several tests write a run of entries at kMesh + i or kList + i, and each opens an archive of its
// own. A new key added to such a test must stay clear of the run.
constexpr BIG_Key kMesh = 0x100, kMesh2 = 0x101, kCooked = 0x200, kList = 0x300, kBlob = 0x400;

// The smallest mesh the tests build on: three points, one triangle and one vector for that
// triangle. Tests change only the fields they are about, and the offsets worked out in the
// truncation test rest on these three counts.
CollisionMesh Triangle()
{
    CollisionMesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    MeshTriangle t;
    t.index[0] = 0;
    t.index[1] = 1;
    t.index[2] = 2;
    t.value = 0x7777;
    m.triangles = {t};
    m.vectors = {{0, 0, 1}};
    return m;
}

// Sixteen values that climb by one from f, so every element differs and a shifted read shows. The
// last element is f + 15: Matrix(100) ends in 115 and Matrix(2) in 17.
std::array<float, 16> Matrix(float f)
{
    std::array<float, 16> a{};
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = f + float(i);
    return a;
}

class CollisionModuleTest : public ResTypesTest {
protected:
    void SetUp() override
    {
        ResTypesTest::SetUp();
        // The logs are emptied before the module starts, since init itself calls InitClothWork.
        // Clearing g_ClothInits later would lose the call that the first test counts.
        g_Cooked.clear();
        g_Released.clear();
        g_ClothInits = 0;
        // Must come before init: with no calls set, the cooked type gets no load callback and the
        // cloth record is not passed to InitClothWork.
        COL_fn_vSetHigherCalls(&kCalls);
        ENG_fn_vInitCollisionRecords();
        // A registered type that is no collision mesh. It gives the tests an entry that could be
        // loaded, so an empty Blobs::Made() shows that a link or list item was turned down by its
        // type and not for lack of a loader.
        LOA_fn_lRegisterType(&Blobs::Load, 9673);
    }
    // Closes the module while the physics calls are still set, then takes them away so that they
    // do not reach the next fixture. The cooked records go last, so a shape released by an earlier
    // step is still a live object.
    void TearDown() override
    {
        ENG_fn_vCloseCollisionRecords();
        COL_fn_vSetHigherCalls(nullptr);
        ResTypesTest::TearDown();
        g_Cooked.clear();
    }
    // The cast is unchecked, so the key must name an entry of the collision mesh type or one that
    // is refused with nullptr.
    COL_st_CollisionMesh* LoadMesh(BIG_Key key) { return static_cast<COL_st_CollisionMesh*>(Load(key, 1)); }
    // Compares bytes and not values, so 0.0f and -0.0f count as different. That suits the matrices
    // here, which are copied or set by the same function.
    static bool Equal(const MTH_st_Matrix& a, const MTH_st_Matrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};

TEST_F(CollisionModuleTest, InitMakesTheRecordsAndRegistersTheThreeTypesInOrder)
{
    ASSERT_NE(COL_fn_pstGetBroadPhase(), nullptr);
    PHY_st_ClothWork* pCloth = COL_fn_pstGetClothWork();
    ASSERT_NE(pCloth, nullptr);
    EXPECT_EQ(g_ClothInits, 1u);
    MTH_st_Matrix stIdentity;
    MTH_fn_vSetIdentity(&stIdentity);
    EXPECT_TRUE(Equal(pCloth->m_stMatrix, stIdentity));

    // The three types must take neighbouring places in the loader's table: mesh, then list, then
    // cooked mesh. Only the first is looked up and the others are expected at + 1 and + 2.
    const s32 lMesh = LOA_fn_lFindTypeIndex(COL_C_uwTypeCollisionMesh);
    ASSERT_GE(lMesh, 0);
    EXPECT_EQ(LOA_fn_uwGetTypeAt(u32(lMesh) + 1), COL_C_uwTypeCollisionMeshList);
    EXPECT_EQ(LOA_fn_uwGetTypeAt(u32(lMesh) + 2), COL_C_uwTypeCookedMesh);
    for (LOA_TypeId uwType : {COL_C_uwTypeCollisionMesh, COL_C_uwTypeCollisionMeshList, COL_C_uwTypeCookedMesh})
        EXPECT_TRUE(LOA_fn_bHasLoadCallback(uwType)) << uwType;

    // Gives one array memory of its own, 8 elements of 4 bytes, so the close that follows has
    // something to free. pCloth dangles after that close and must not be read again. TearDown
    // closes a second time, so a close without records has to be harmless.
    ASSERT_TRUE(ENG_fn_bArrayResize(&pCloth->m_astArrays[0], 4, 8));
    ENG_fn_vCloseCollisionRecords();  // frees the arrays with the record
    EXPECT_EQ(COL_fn_pstGetBroadPhase(), nullptr);
    EXPECT_EQ(COL_fn_pstGetClothWork(), nullptr);
}

TEST_F(CollisionModuleTest, WithoutThePhysicsLayerTheCookedTypeIsNotRegistered)
{
    // SetUp has already registered the cooked type. The records are closed and the archive layer
    // made anew before init runs without calls, since otherwise the callback found below could be
    // the one from SetUp.
    ENG_fn_vCloseCollisionRecords();
    BIG_fn_vDestroy();
    BIG_fn_vCreate();
    COL_fn_vSetHigherCalls(nullptr);
    ENG_fn_vInitCollisionRecords();
    EXPECT_TRUE(LOA_fn_bHasLoadCallback(COL_C_uwTypeCollisionMesh));
    EXPECT_FALSE(LOA_fn_bHasLoadCallback(COL_C_uwTypeCookedMesh));
    ASSERT_NE(COL_fn_pstGetClothWork(), nullptr);
    // The cloth record exists even without the physics layer, with a count of zero, so code that
    // reads the count needs no special case for a missing layer.
    EXPECT_EQ(COL_fn_pstGetClothWork()->m_ulCount, 0u);
}

TEST_F(CollisionModuleTest, MeshReadsEveryFieldAndItsLink)
{
    CollisionMesh m = Triangle();
    // Bit 0x01 leaves the obsolete block out and 0x02 brings in the optional byte. With 0x08 set
    // and 0x04 clear, the loaded mesh has m_ucFlagB at 1 and m_ucFlagA at 0.
    m.flags = 0x01 | 0x02 | 0x08;
    m.material = 9;
    m.optionalByte = 42;
    // Sixteen different values over two entries. The check reads the last value of the second
    // entry, 16, which is right only if the entry size and the count are both right.
    m.indexEntries = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
    // Four words in the file fill two arrays in the record: 1 and 2 go to m_aulWords, 3 and 4 to
    // m_aulOtherWords. Reading index 1 of each gives 2 and 4.
    m.words = {1, 2, 3, 4};
    m.matrixCount = 2;
    m.matrices = {Matrix(1), Matrix(100)};
    m.links = {kCooked};
    BigFileWriter w;
    w.Add(kMesh, kTypeCollisionMesh, CollisionMeshEntry(m));
    // The bytes have no meaning here, as LoadCooked only opens the entry. It must not be empty,
    // though, or the open fails and the mesh gets no link.
    w.Add(kCooked, kTypeCookedMesh, MakeEntry(Bytes(4, 1)));
    ASSERT_TRUE(OpenMain(w));

    COL_st_CollisionMesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_uwRefCount, 1);
    ASSERT_EQ(p->m_uwPointCount, 3);
    EXPECT_EQ(p->m_pstPoints[1].x, 1.0f);
    ASSERT_EQ(p->m_uwTriangleCount, 1);
    EXPECT_EQ(p->m_pstTriangles[0].m_auwIndex[2], 2);
    EXPECT_EQ(p->m_pstTriangles[0].m_uwValue, 0x7777);
    EXPECT_EQ(p->m_pstTriangleVectors[0].z, 1.0f);
    EXPECT_EQ(p->m_ucMaterial, 9);
    EXPECT_EQ(p->m_ucOptional, 42);
    EXPECT_EQ(p->m_ucFlagA, 0);
    EXPECT_EQ(p->m_ucFlagB, 1);
    EXPECT_EQ(p->m_ucByte, 255);
    ASSERT_EQ(p->m_stIndexArray.m_ulCount, 2u);
    EXPECT_EQ(ENG_fn_pArrayData<COL_st_MeshIndexEntry>(&p->m_stIndexArray)[1].m_auwValues[7], 16);
    EXPECT_EQ(p->m_aulWords[1], 2u);
    EXPECT_EQ(p->m_aulOtherWords[1], 4u);
    EXPECT_EQ(p->m_astMatrices[0].m[0][0], 1.0f);
    EXPECT_EQ(p->m_astMatrices[1].m[3][3], 115.0f);
    ASSERT_EQ(g_Cooked.size(), 1u);
    EXPECT_EQ(p->m_pLinked, g_Cooked[0].get());
    EXPECT_EQ(ObjectOf(kMesh), p);

    // Freeing the mesh has to do two things: hand the linked shape back through the physics call
    // exactly once, and drop the mesh from the loader's table so that a later load does not return
    // freed memory.
    COL_fn_vFreeCollisionMesh(p);
    EXPECT_EQ(g_Released, std::vector<void*>{g_Cooked[0].get()});
    EXPECT_EQ(ObjectOf(kMesh), nullptr);  // forgotten by the loader
}

TEST_F(CollisionModuleTest, MissingMatricesAreIdentityOrACopyOfTheFirst)
{
    struct Case {
        u8 ucCount;
        u32 ulStored;
    };
    // With no matrix both places become the identity; with one, the second is a copy of the first;
    // with two, both are read. The last case claims three but stores two, and must load like the
    // case of two without an error.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}};
    BigFileWriter w;
    for (u32 i = 0; i < 4; ++i) {
        CollisionMesh m = Triangle();
        m.matrixCount = cases[i].ucCount;
        // The stored matrices start at 10 and 20, so the first element alone tells which one ended
        // up in which place.
        for (u32 k = 0; k < cases[i].ulStored; ++k)
            m.matrices.push_back(Matrix(10.0f * float(k + 1)));
        w.Add(kMesh + i, kTypeCollisionMesh, CollisionMeshEntry(m));
    }
    ASSERT_TRUE(OpenMain(w));
    MTH_st_Matrix stIdentity;
    MTH_fn_vSetIdentity(&stIdentity);
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(int(cases[i].ucCount));
        COL_st_CollisionMesh* p = LoadMesh(kMesh + i);
        ASSERT_NE(p, nullptr);
        if (cases[i].ucCount == 0)
            EXPECT_TRUE(Equal(p->m_astMatrices[0], stIdentity));
        else
            EXPECT_EQ(p->m_astMatrices[0].m[0][0], 10.0f);
        // For a count of 0 or 1 the second matrix must equal the first, whether that is the
        // identity or the one read from the file.
        if (cases[i].ucCount < 2)
            EXPECT_TRUE(Equal(p->m_astMatrices[1], p->m_astMatrices[0]));
        else
            EXPECT_EQ(p->m_astMatrices[1].m[0][0], 20.0f);
        COL_fn_vFreeCollisionMesh(p);
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CollisionModuleTest, ObsoleteBlockIsSkippedExactly)
{
    struct Case {
        u32 a, b;
    };
    // The pairs set each count to zero on its own and both together, then mix them. An error in
    // the size of either item, or a swap of the two counts, moves the read position in at least
    // one case.
    const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {3, 5}, {7, 1}};
    BigFileWriter w;
    for (u32 i = 0; i < 5; ++i) {
        CollisionMesh m = Triangle();
        m.flags = 0x02;  // obsolete block, then the optional byte
        m.obsoleteA = cases[i].a;
        m.obsoleteB = cases[i].b;
        // This byte follows the block directly and differs for each mesh, so a skip that is off by
        // even one byte is seen at once. The later fields check that the reading stays in step to
        // the end.
        m.optionalByte = u8(0x30 + i);
        m.indexEntries = {{u16(i), 0, 0, 0, 0, 0, 0, u16(0xBEEF)}};
        m.words = {5, 6, 7, 8};
        m.matrixCount = 1;
        m.matrices = {Matrix(2)};
        w.Add(kMesh + i, kTypeCollisionMesh, CollisionMeshEntry(m));
        // The payload is exactly 8 + 24 + 8a + 2b bytes longer than without it.
        CollisionMesh n = m;
        // Setting 0x01 as well drops the block and changes nothing else, so the difference in size
        // is the block alone. For the pair {7, 1} that is 32 + 56 + 2 = 90 bytes.
        n.flags = 0x03;
        EXPECT_EQ(CollisionMeshPayload(m).size(), CollisionMeshPayload(n).size() + 32 + 8 * m.obsoleteA + 2 * m.obsoleteB);
    }
    ASSERT_TRUE(OpenMain(w));
    for (u32 i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        COL_st_CollisionMesh* p = LoadMesh(kMesh + i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_ucOptional, 0x30 + i);
        ASSERT_EQ(p->m_stIndexArray.m_ulCount, 1u);
        EXPECT_EQ(ENG_fn_pArrayData<COL_st_MeshIndexEntry>(&p->m_stIndexArray)[0].m_auwValues[7], 0xBEEF);
        EXPECT_EQ(p->m_aulOtherWords[1], 8u);
        EXPECT_EQ(p->m_astMatrices[1].m[3][3], 17.0f);
        COL_fn_vFreeCollisionMesh(p);
    }
}

// Every cut of a whole record, and counts that claim more than the entry
// holds, are refused with the damaged-entry message; nothing stays loaded.
TEST_F(CollisionModuleTest, TruncatedOrOvercountedMeshIsRefused)
{
    CollisionMesh m = Triangle();
    // With no flag set the obsolete block is present and the optional byte is absent, so the
    // offsets below have to count the first and not the second.
    m.flags = 0x00;
    m.obsoleteA = 2;
    m.obsoleteB = 3;
    m.indexEntries = {{1, 2, 3, 4, 5, 6, 7, 8}};
    m.matrixCount = 2;
    m.matrices = {Matrix(1), Matrix(2)};
    const Bytes whole = CollisionMeshPayload(m);

    // One entry for every length from zero up to one byte short of the whole, so a cut falls
    // inside each field and on each border between fields. Item 0 is the empty one, which the
    // checks at the end treat differently.
    std::vector<Bytes> damaged;
    for (std::size_t n = 0; n < whole.size(); ++n)
        damaged.emplace_back(whole.begin(), whole.begin() + std::ptrdiff_t(n));
    // Returns a copy of the whole payload with one little-endian field overwritten, width bytes
    // long. The length stays right, so only the false count can cause the refusal.
    auto patched = [&](std::size_t at, std::uint32_t value, std::size_t width) {
        Bytes b = whole;
        for (std::size_t k = 0; k < width; ++k)
            b[at + k] = u8(value >> (8 * k));
        return b;
    };
    // The triangle count comes after a 2-byte point count and 3 points of 12 bytes, at 38. Past
    // that count lie one triangle of 8 bytes and one vector of 12, which puts the flags at 60.
    const std::size_t triangles = 2 + 36, flags = triangles + 2 + 8 + 12;
    damaged.push_back(patched(0, 0xFFFF, 2));                // points
    damaged.push_back(patched(triangles, 0x4000, 2));        // triangles
    // 0x40000000 items of 8 bytes make 2^33, which is 0 in 32 bits. A size check done in 32-bit
    // arithmetic would take this count for an empty array.
    damaged.push_back(patched(flags + 4, 0x40000000, 4));    // obsolete a
    // Twice 0xFFFFFFFF also passes 32 bits, and adding the fixed 24 bytes wraps it round to a
    // small number, so the sum has to be formed in a wider type or checked by division.
    damaged.push_back(patched(flags + 8, 0xFFFFFFFF, 4));    // obsolete b
    damaged.push_back(patched(flags + 12 + 46, 0xFFFF, 2));  // index entries, after 24 + 8a + 2b
    BigFileWriter w;
    for (std::size_t i = 0; i < damaged.size(); ++i)
        w.Add(kMesh + u32(i), kTypeCollisionMesh, MakeEntry(damaged[i]));
    ASSERT_TRUE(OpenMain(w));
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        // Emptied on each turn, so the number of messages checked below belongs to this one entry.
        Errors().clear();
        EXPECT_EQ(LoadMesh(kMesh + u32(i)), nullptr);
        EXPECT_EQ(ObjectOf(kMesh + u32(i)), nullptr);
        // The empty entry has no data: nothing, and no message.
        EXPECT_EQ(Errors().size(), i == 0 ? 0u : 1u);
    }
}

TEST_F(CollisionModuleTest, LinkThatDoesNotLoadLeavesTheMeshWithoutOneAndSaysSo)
{
    // Hides the constant of the same name at namespace scope, so in this test the cooked key is
    // 0x998 and not 0x200.
    constexpr u32 kCooked = 0x998;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> links;
        const char* line;  // the warning, none when the mesh names no link
    };
    // The first three cases name no link and must stay silent. The other three name one that
    // cannot be had, and the wording tells a key with no cooked mesh behind it from a cooked mesh
    // that failed to load.
    const Case cases[] = {
        {"no link table", {}, nullptr},
        {"none key", {0xFFFFFFFFu}, nullptr},
        {"null key", {0}, nullptr},
        {"absent key", {0x999}, "links 0x00000999, which the file holds as no cooked mesh"},
        {"key of another type", {kBlob}, "which the file holds as no cooked mesh"},
        {"cooked mesh that does not load", {kCooked}, "links 0x00000998, a cooked mesh that did not load"},
    };
    const u32 count = u32(std::size(cases));
    BigFileWriter w;
    for (u32 i = 0; i < count; ++i) {
        CollisionMesh m = Triangle();
        m.links = cases[i].links;
        w.Add(kMesh + i, kTypeCollisionMesh, CollisionMeshEntry(m));
    }
    w.Add(kBlob, 9673, Text("not a shape"));
    w.Add(kCooked, COL_C_uwTypeCookedMesh, Bytes{});  // no data: refused at once
    ASSERT_TRUE(OpenMain(w));
    for (u32 i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        // Made anew on each turn and listening to warnings, not errors: a lost link is reported
        // but does not make the load fail.
        kova_test::ErrorLog warnings(Trov::LogWarning);
        COL_st_CollisionMesh* p = LoadMesh(kMesh + i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_pLinked, nullptr);
        EXPECT_EQ(p->m_uwPointCount, 3);
        COL_fn_vFreeCollisionMesh(p);
        if (!cases[i].line) {
            EXPECT_TRUE(warnings.Errors().empty());
            continue;
        }
        // Stops the test here when there is no warning, because the lines below read the first
        // one.
        ASSERT_EQ(warnings.Errors().size(), 1u);
        EXPECT_EQ(warnings.Count(cases[i].line), 1u) << warnings.Errors()[0];
        char mesh[40];
        // The text also names the mesh that holds the bad link, not just the link. With eight hex
        // digits it takes 31 characters and the terminator, which fits in the 40.
        std::snprintf(mesh, sizeof mesh, "COL: collision mesh 0x%08X ", kMesh + i);
        EXPECT_EQ(warnings.Count(mesh), 1u) << warnings.Errors()[0];
    }
    EXPECT_TRUE(g_Released.empty());
    EXPECT_TRUE(Blobs::Made().empty());  // the blob was never loaded as a shape
}

TEST_F(CollisionModuleTest, ListLoadsItsItemsAndReleasesThemByCount)
{
    BigFileWriter w;
    w.Add(kMesh, kTypeCollisionMesh, CollisionMeshEntry(Triangle()));
    w.Add(kMesh2, kTypeCollisionMesh, CollisionMeshEntry(Triangle()));
    w.Add(kBlob, 9673, Text("not a mesh"));
    // kMesh appears twice, so its mesh is loaded once and counted twice. Between the good items
    // stand a "none" key, a key the file lacks and an entry of another type, each of which must
    // leave its own place empty.
    w.Add(kList, kTypeCollisionMeshList,
          CollisionMeshListEntry({kMesh, 0xFFFFFFFFu, 0x999, kBlob, kMesh2, kMesh}));
    w.Add(kList + 1, kTypeCollisionMeshList, CollisionMeshListEntry({}));
    // The second argument makes the list claim two items although only one link is written.
    w.Add(kList + 2, kTypeCollisionMeshList, CollisionMeshListEntry({kMesh}, 2));
    ASSERT_TRUE(OpenMain(w));

    auto* pList = static_cast<COL_st_CollisionMeshList*>(Load(kList, 1));
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->m_uwRefCount, 1);
    // The count includes the empty places. Items keep the index they have in the file, so code
    // that walks the list must allow for null entries.
    ASSERT_EQ(pList->m_uwCount, 6);
    COL_st_CollisionMesh** pp = pList->m_ppItems;
    ASSERT_NE(pp[0], nullptr);
    EXPECT_EQ(pp[1], nullptr);
    EXPECT_EQ(pp[2], nullptr);
    EXPECT_EQ(pp[3], nullptr);  // not a collision mesh: never freed as one
    ASSERT_NE(pp[4], nullptr);
    EXPECT_EQ(pp[5], pp[0]);
    EXPECT_EQ(pp[0]->m_uwRefCount, 2);
    EXPECT_EQ(pp[4]->m_uwRefCount, 1);
    EXPECT_TRUE(Blobs::Made().empty());

    // Held once more by someone else: the first release only counts down.
    ++pList->m_uwRefCount;
    COL_fn_vReleaseCollisionMeshList(pList);
    EXPECT_EQ(ObjectOf(kList), pList);
    // The last release frees the list and gives up one reference per item. kMesh had two, one for
    // each place it holds, so it goes only when both are given back.
    COL_fn_vReleaseCollisionMeshList(pList);
    EXPECT_EQ(ObjectOf(kList), nullptr);
    EXPECT_EQ(ObjectOf(kMesh), nullptr);
    EXPECT_EQ(ObjectOf(kMesh2), nullptr);

    auto* pEmpty = static_cast<COL_st_CollisionMeshList*>(Load(kList + 1, 1));
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_EQ(pEmpty->m_uwCount, 0);
    // An empty list is a valid object with no item array at all, so the count has to be checked
    // before m_ppItems is used.
    EXPECT_EQ(pEmpty->m_ppItems, nullptr);
    COL_fn_vReleaseCollisionMeshList(pEmpty);
    EXPECT_EQ(ObjectOf(kList + 1), nullptr);

    // More items than links: refused before anything is requested. Three
    // lines in all: the first list's absent key 0x999 and its blob, each
    // named as an item that stays empty, then this refusal.
    EXPECT_EQ(Load(kList + 2, 1), nullptr);
    EXPECT_EQ(Errors().size(), 3u);
    EXPECT_EQ(ObjectOf(kMesh), nullptr);
}

// A list item that names no collision mesh of the file (a key it does not
// hold, or an entry of another type) is damage, not a "none" item: the
// object whose zone set it is would lose that collision, so the load says
// which list and which item.
TEST_F(CollisionModuleTest, ListItemsNamingNoMeshAreLogged)
{
    struct Case {
        const char* what;
        std::uint32_t key;
        bool logged;
    } const cases[] = {
        {"a mesh", kMesh, false},
        {"none", 0xFFFFFFFFu, false},
        {"a key the file does not hold", 0x999, true},
        {"an entry of another type", kBlob, true},
    };
    BigFileWriter w;
    w.Add(kMesh, kTypeCollisionMesh, CollisionMeshEntry(Triangle()));
    w.Add(kBlob, 9673, Text("not a mesh"));
    // One list per case, each with a single item, so a message can only come from that item.
    for (u32 i = 0; i < std::size(cases); ++i)
        w.Add(kList + i, kTypeCollisionMeshList, CollisionMeshListEntry({cases[i].key}));
    ASSERT_TRUE(OpenMain(w));
    for (u32 i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Messages pile up over the loads, so they are cleared for the count to be this list's
        // own.
        Errors().clear();
        auto* pList = static_cast<COL_st_CollisionMeshList*>(Load(kList + i, 1));
        // Even a damaged item does not refuse the list; it loads, with the item left empty and the
        // damage logged.
        ASSERT_NE(pList, nullptr);
        EXPECT_EQ(Errors().size(), cases[i].logged ? 1u : 0u);
        COL_fn_vReleaseCollisionMeshList(pList);
    }
}

// A mesh too big for the file's counts: the writer refuses it (writes
// nothing) or the loader reads it back as it was given, never a mesh cut to
// the count's low bits.
TEST_F(CollisionModuleTest, AMeshPastTheCountsIsRefusedByTheWriterOrReadWhole)
{
    struct Case {
        const char* what;
        // In 16 bits, 65536 + 3 is 3 and 65536 + 1 is 1, the very counts of the plain triangle. A
        // count cut to its low bits would thus give a mesh that looks sound, which is what this
        // test has to tell apart.
        std::size_t points, triangles;
    } const cases[] = {
        {"points past 65535", 65536 + 3, 1},
        {"triangles past 65535", 3, 65536 + 1},
    };
    for (u32 i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        CollisionMesh m = Triangle();
        m.points.resize(c.points, {0, 0, 0});
        m.triangles.resize(c.triangles, m.triangles[0]);
        const Bytes entry = CollisionMeshEntry(m);
        // An empty entry is the writer's refusal and one of the two allowed results, so there is
        // nothing to load for this case.
        if (entry.empty())
            continue;
        BigFileWriter w;
        w.Add(kMesh, kTypeCollisionMesh, entry);
        ASSERT_TRUE(OpenMain(w));
        COL_st_CollisionMesh* p = LoadMesh(kMesh);
        ASSERT_NE(p, nullptr) << "written without a word, refused at load";
        // Compared with the full size asked for, not with its low 16 bits, so a shortened mesh
        // fails here.
        EXPECT_EQ(p->m_uwPointCount, c.points);
        EXPECT_EQ(p->m_uwTriangleCount, c.triangles);
        COL_fn_vFreeCollisionMesh(p);
        // Both cases write to the same key, so this archive is closed before the next turn opens
        // its own.
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

// Runs the collision module over the game object fixture and without physics calls. The records
// are made after the base is set up and closed before it is taken down.
class CollisionResetTest : public GaoTest {
protected:
    void SetUp() override
    {
        GaoTest::SetUp();
        COL_fn_vSetHigherCalls(nullptr);
        ENG_fn_vInitCollisionRecords();
    }
    void TearDown() override
    {
        ENG_fn_vCloseCollisionRecords();
        GaoTest::TearDown();
    }
};

TEST_F(CollisionResetTest, PerWorldResetLeavesTheBroadPhaseAlone)
{
    COL_st_BroadPhase* bp = COL_fn_pstGetBroadPhase();
    GAO_st_GameObject* a = New(GAO_C_ulBounds);
    GAO_st_GameObject* b = New(GAO_C_ulBounds);
    for (GAO_st_GameObject* p : {a, b}) {
        GAO_fn_vSetStateFlags(p, 0);
        // Both boxes are the same unit cube, so the two objects overlap and the broad phase has a
        // pair to deal with.
        p->m_pstBounds->m_stWorldBox = {{0, 0, 0}, {1, 1, 1}};
        COL_fn_vAddToBroadPhase(bp, p);
    }
    // Taking b out again leaves the record with some history, which a reset that rebuilt it from
    // scratch would not reproduce.
    COL_fn_bRemoveFromBroadPhase(bp, b);
    // A byte copy of the whole record, pointers included. The check after the reset therefore also
    // catches arrays that were freed and made again with equal contents.
    const std::vector<u8> before(reinterpret_cast<const u8*>(bp), reinterpret_cast<const u8*>(bp + 1));
    // The pair bytes lie outside the record, behind a pointer, so they need a copy of their own.
    const std::vector<u8> pairs(bp->m_pucPairs, bp->m_pucPairs + bp->m_ulPairBytes);
    ENG_fn_vResetWorldRecords();
    EXPECT_EQ(COL_fn_pstGetBroadPhase(), bp);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), reinterpret_cast<const u8*>(bp)));
    EXPECT_TRUE(std::equal(pairs.begin(), pairs.end(), bp->m_pucPairs));
    EXPECT_EQ(a->m_pstBounds->m_lBroadPhaseIndex, 0);
}

TEST_F(CollisionResetTest, AfterFreeStepsOfAMainWorldZeroTheClothCount)
{
    PHY_st_ClothWork* pCloth = COL_fn_pstGetClothWork();
    ASSERT_NE(pCloth, nullptr);
    pCloth->m_ulCount = 5;
    // Freeing a world that is only included must not touch the cloth work, which is shared with
    // the main world still running. Only the second call, with the main world flag, sets the count
    // to zero.
    WOR_fn_vStaticPostFree(nullptr, WOR_C_ulIncludableOnRequest);
    EXPECT_EQ(pCloth->m_ulCount, 5u);
    WOR_fn_vStaticPostFree(nullptr, WOR_C_ulMainWorld);
    EXPECT_EQ(pCloth->m_ulCount, 0u);
    // The count is cleared in place: the record itself is kept, so pointers to it stay good from
    // one world to the next.
    EXPECT_EQ(COL_fn_pstGetClothWork(), pCloth);
}

}  // namespace
}  // namespace kova_test
