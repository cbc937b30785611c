// Skeletons (19813) and vertex streams (23299) read from archives the
// writers make: bones and their lookups, the constraint block and what is
// derived from it, damaged counts, and streams with their values.
#include "tests/engine/graphicdxkit/gdrv_mesh_fixture.h"

#include <cmath>

using namespace KovaTools;

namespace kova_test {
namespace {

// Each test fills plain skeleton or stream structs, has a writer turn them into archive entries,
// opens the archive and loads by key through the fixture, then checks the runtime object. Most
// skeleton tests start from the same four-bone tree and change only the part they exercise.
// Refusal is tested with counts that disagree with the data, with entries cut short and with a
// failing buffer lock; each must give a null pointer. Loading needs the archive open, so all
// entries are added first.
constexpr BIG_Key kSkeleton = 0x300, kStream = 0x400;

// Root 0 (key 10) with children 1 and 2; 3 under 1.
Skeleton Tree()
{
    Skeleton s;
    // 255 stands for no parent. The other entries are indices into this same array, so bones 1 and
    // 2 hang from bone 0 and bone 3 from bone 1.
    const std::uint8_t parents[] = {255, 0, 0, 1};
    for (std::uint8_t i = 0; i < 4; ++i) {
        SkeletonBone b;
        b.key = 10 + i;
        b.parent = parents[i];
        b.byte1 = i;
        // The 3:4 ratio gives bone i a distance of exactly 5 * i from its parent, which the length
        // checks rely on: 10 for bone 2, 15 for bone 3.
        b.translation = {3.0f * i, 4.0f * i, 0};
        b.rotation = {0, 0, 0.6f, 0.8f};
        // Elements 12 and 13 are row 3 of the matrix, (i, 2i). They differ from the translation on
        // purpose, so a test can tell which of the two a result came from.
        b.model[12] = float(i);
        b.model[13] = 2.0f * i;
        b.second[0] = 5.0f;
        s.bones.push_back(b);
    }
    return s;
}

void AddSkeleton(BigFileWriter& w, BIG_Key key, const Skeleton& s)
{
    w.Add(key, GDRV_C_uwTypeSkeleton, MakeEntry(MakeSkeletonResource(s)));
}

TEST_F(MeshTest, ASkeletonLoadsItsBonesAndRecordsAndFindsBonesByKey)
{
    Skeleton s = Tree();
    s.records12 = {std::array<std::uint32_t, 12>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    s.records7 = {std::array<std::uint32_t, 7>{7, 6, 5, 4, 3, 2, 1}, std::array<std::uint32_t, 7>{}};
    s.bones[2].flags = 0x1 | 0x2 | 0x8;  // derived bits are not taken from the file
    BigFileWriter w;
    AddSkeleton(w, kSkeleton, s);
    Open(w);
    GDRV_st_Skeleton* p = LoadSkeleton(kSkeleton);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_uwRefCount, 1);
    ASSERT_EQ(p->m_ucBoneCount, 4);
    EXPECT_EQ(p->m_ucRecord12Count, 1);
    EXPECT_EQ(p->m_aaulRecords12[0][11], 12u);
    ASSERT_EQ(p->m_ucRecord7Count, 2);
    EXPECT_EQ(p->m_paulRecords7[0][6], 1u);
    EXPECT_EQ(p->m_pstConstraints, nullptr);
    const GDRV_st_Bone& b = p->m_astBones[3];
    EXPECT_EQ(b.m_ulKey, 13u);
    EXPECT_EQ(b.m_ucParent, 1);
    EXPECT_EQ(b.m_ucByte1, 3);
    EXPECT_EQ(b.m_stTranslation.y, 12.0f);
    EXPECT_EQ(b.m_fScale, 1.0f);
    EXPECT_EQ(b.m_stRotation.w, 0.8f);
    EXPECT_EQ(b.m_stModel.m[3][1], 6.0f);
    EXPECT_EQ(b.m_stSecond.m[0][0], 5.0f);
    // The file gave 0xB; only 0x1 survives, because 0x2, 0x4 and 0x8 are worked out from the
    // constraint block and this skeleton has none.
    EXPECT_EQ(p->m_astBones[2].m_ucFlags, 0x1);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(p->m_astBones[i].m_ucFlags & 0xE, 0) << i;

    EXPECT_EQ(GDRV_fn_ucFindBone(p, 12), 2);
    EXPECT_EQ(GDRV_fn_ucFindBone(p, 99), 255);
    EXPECT_EQ(GDRV_fn_ucFindChildBone(p, 0), 1);
    // The search resumes after the child passed in: after 1 comes 2, and after 2 there is none, so
    // 255 ends the walk.
    EXPECT_EQ(GDRV_fn_ucFindNextChildBone(1, p, 0), 2);
    EXPECT_EQ(GDRV_fn_ucFindNextChildBone(2, p, 0), 255);
    EXPECT_EQ(GDRV_fn_ucFindChildBone(p, 3), 255);
    // Index 4 equals the bone count, so it is the first parent index out of range; it gives 255
    // just as the childless bone 3 does.
    EXPECT_EQ(GDRV_fn_ucFindChildBone(p, 4), 255);

    // Bone 200 does not exist and must add nothing despite its weight of 1. The rest sums the
    // model matrix positions (1, 2) and (3, 6), not the translations, to (2.5, 5, 0).
    const u8 aucBones[] = {1, 3, 200};
    const f32 afWeights[] = {0.25f, 0.75f, 1.0f};
    GDRV_fn_vComputeWeightedCentre(p, aucBones, afWeights, 3);
    EXPECT_FLOAT_EQ(p->m_stCentre.x, 0.25f * 1 + 0.75f * 3);
    EXPECT_FLOAT_EQ(p->m_stCentre.y, 0.25f * 2 + 0.75f * 6);
    EXPECT_FLOAT_EQ(p->m_stCentre.z, 0.0f);
}

TEST_F(MeshTest, AnEmptySkeletonFindsNoBone)
{
    BigFileWriter w;
    AddSkeleton(w, kSkeleton, Skeleton{});
    Open(w);
    GDRV_st_Skeleton* p = LoadSkeleton(kSkeleton);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GDRV_fn_ucFindBone(p, 0), 255);
    EXPECT_EQ(GDRV_fn_ucFindChildBone(p, 0), 255);
}

TEST_F(MeshTest, TheConstraintBlockIsReadAndItsRecordsDerived)
{
    Skeleton s = Tree();
    s.constraintFlag = true;
    // Records 0 and 1 are the primary ones, and 2 and 3 are not. The order of bones[] therefore
    // decides how each record is derived.
    s.primary = 2;
    // Primary: bones 1 and 3; non-primary: bone 0 (a root) and bone 2.
    const std::uint8_t bones[] = {1, 3, 0, 2};
    for (std::uint8_t i = 0; i < 4; ++i) {
        SkeletonConstraint c;
        c.bone = bones[i];
        c.flags = i == 1 ? 0x2 : (i == 2 ? 0x10 : 0x0);
        // Each record gets its own bit in the first word, 0x100 to 0x800, so a union shows which
        // records went into it. The second word carries the bits of a float whose inverse is
        // derived: 4 gives 0.25, and 0 must give 0 rather than a division by zero.
        c.words = {0x100u << i, std::bit_cast<std::uint32_t>(i == 3 ? 0.0f : 4.0f), 0, 0};
        c.vector = {1, 2, 3};
        c.value = 0.5f;
        c.angle = 0.5f;
        s.constraints.push_back(c);
    }
    s.pairList = true;
    SkeletonPair pair;
    pair.first = 1;
    pair.second = 2;
    pair.words = {1, 2, 3, 4, 5};
    s.pairs = {pair, pair};
    BigFileWriter w;
    AddSkeleton(w, kSkeleton, s);
    Skeleton empty = s;
    // The list is still announced but its content is left out, which must load as a pair list with
    // count 0 and a null array, not as a missing list.
    empty.pairsPresent = false;
    AddSkeleton(w, kSkeleton + 1, empty);
    Open(w);
    GDRV_st_Skeleton* p = LoadSkeleton(kSkeleton);
    ASSERT_NE(p, nullptr);
    const GDRV_st_SkeletonConstraints* c = p->m_pstConstraints;
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->m_ucCount, 4);
    EXPECT_EQ(c->m_ucPrimary, 2);
    // Only non-primary records enter the unions: record 1's flag 0x2 is absent here, and the words
    // 0x100 and 0x200 of records 0 and 1 are absent below.
    EXPECT_EQ(c->m_ucFlagUnion, 0x10);
    EXPECT_EQ(c->m_ulWordUnion, 0x400u | 0x800u);
    const GDRV_st_ConstraintRecord* r = c->m_astRecords;
    // The angle is pi unless flag 0x2 says it is given.
    EXPECT_FLOAT_EQ(r[0].m_fAngle, 3.14159265f);
    EXPECT_FLOAT_EQ(r[1].m_fAngle, 0.5f);
    EXPECT_FLOAT_EQ(r[1].m_fCosine, std::cos(0.5f));
    EXPECT_FLOAT_EQ(r[0].m_fInverse, 0.25f);
    EXPECT_EQ(r[3].m_fInverse, 0.0f);
    EXPECT_EQ(r[0].m_stVector.z, 3.0f);
    EXPECT_EQ(r[0].m_fValue, 0.5f);
    // Primary records relate to their bone's parent and copy its local frame.
    EXPECT_EQ(r[0].m_ucRelated, 0);
    EXPECT_EQ(r[1].m_ucRelated, 1);
    EXPECT_FLOAT_EQ(r[1].m_fLength, 15.0f);  // (9, 12, 0)
    EXPECT_EQ(r[1].m_stRotation.z, 0.6f);
    // A non-primary record on a root: length 0 and the identity rotation.
    EXPECT_EQ(r[2].m_fLength, 0.0f);
    EXPECT_EQ(r[2].m_stRotation.x, 0.0f);
    EXPECT_EQ(r[2].m_stRotation.z, 0.0f);
    EXPECT_EQ(r[2].m_stRotation.w, 1.0f);
    EXPECT_EQ(r[2].m_ucRelated, 0);
    // Bone 2's parent is bone 0, whose record is record 2.
    EXPECT_EQ(r[3].m_ucRelated, 2);
    EXPECT_FLOAT_EQ(r[3].m_fLength, 10.0f);
    // Bone flags: constrained, primary for records below p, leaf without children.
    EXPECT_EQ(p->m_astBones[0].m_ucFlags, 0x2);
    EXPECT_EQ(p->m_astBones[1].m_ucFlags, 0x2 | 0x4);
    EXPECT_EQ(p->m_astBones[2].m_ucFlags, 0x2 | 0x8);
    EXPECT_EQ(p->m_astBones[3].m_ucFlags, 0x2 | 0x4 | 0x8);
    ASSERT_NE(c->m_pstPairs, nullptr);
    ASSERT_EQ(c->m_pstPairs->m_uwCount, 2);
    EXPECT_EQ(c->m_pstPairs->m_astPairs[1].m_ucSecond, 2);
    EXPECT_EQ(c->m_pstPairs->m_astPairs[1].m_aulWords[4], 5u);

    GDRV_st_Skeleton* q = LoadSkeleton(kSkeleton + 1);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(q->m_pstConstraints->m_pstPairs, nullptr);
    EXPECT_EQ(q->m_pstConstraints->m_pstPairs->m_uwCount, 0);
    EXPECT_EQ(q->m_pstConstraints->m_pstPairs->m_astPairs, nullptr);
}

TEST_F(MeshTest, WithoutItsBitTheConstraintWordBringsNoBlock)
{
    Skeleton s = Tree();
    s.constraintFlag = true;
    // The word is nonzero but lacks the deciding bit, so a mere test against zero would wrongly
    // build a block.
    s.constraintWord = 0x2;
    BigFileWriter w;
    AddSkeleton(w, kSkeleton, s);
    Open(w);
    GDRV_st_Skeleton* p = LoadSkeleton(kSkeleton);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_pstConstraints, nullptr);
}

TEST_F(MeshTest, SkeletonCountsBeyondTheRecordOrTheEntryAreRefused)
{
    std::vector<Skeleton> damaged;
    {
        Skeleton s = Tree();
        s.records12.resize(9);  // nine twelve-word records: the header has room for eight
        damaged.push_back(s);
    }
    {
        Skeleton s = Tree();
        // Eight passes the header's limit, but the tree has no such records, so this case reaches
        // the check against the entry's size.
        s.declaredRecords12 = 8;  // more than the entry holds
        damaged.push_back(s);
    }
    {
        Skeleton s = Tree();
        s.constraintFlag = true;
        s.constraints.resize(1);
        s.declaredConstraints = 200;
        damaged.push_back(s);
    }
    {
        Skeleton s = Tree();
        s.constraintFlag = true;
        s.constraints.resize(1);
        // The tree's bones are 0 to 3, so 4 is the smallest index that must be refused.
        s.constraints[0].bone = 4;  // no such bone
        damaged.push_back(s);
    }
    {
        Skeleton s = Tree();
        s.constraintFlag = true;
        s.constraints.resize(1);
        s.pairList = true;
        s.pairs.resize(1);
        s.declaredPairs = 5000;
        damaged.push_back(s);
    }
    BigFileWriter w;
    for (std::size_t k = 0; k < damaged.size(); ++k)
        AddSkeleton(w, kSkeleton + u32(k), damaged[k]);
    // This skeleton has bones, constraints and a pair, so the cuts below fall in different
    // sections of the data.
    Skeleton whole = Tree();
    whole.constraintFlag = true;
    whole.constraints.resize(2);
    whole.pairList = true;
    whole.pairs.resize(1);
    const Bytes full = MakeSkeletonResource(whole);
    // Every fifth length short of the full one becomes an entry of its own. The offset of 100
    // keeps these keys clear of the damaged skeletons, and the loading loop must step the same way
    // to find them.
    for (std::size_t cut = 1; cut < full.size(); cut += 5)
        w.Add(kSkeleton + 100 + u32(cut), GDRV_C_uwTypeSkeleton, MakeEntry(Bytes(full.begin(), full.begin() + long(cut))));
    Open(w);
    for (std::size_t k = 0; k < damaged.size(); ++k)
        EXPECT_EQ(LoadSkeleton(kSkeleton + u32(k)), nullptr) << k;
    for (std::size_t cut = 1; cut < full.size(); cut += 5)
        EXPECT_EQ(LoadSkeleton(kSkeleton + 100 + u32(cut)), nullptr) << cut;
}

TEST_F(MeshTest, FreeingASkeletonClearsTheConstraintFlagsAndForgetsIt)
{
    Skeleton s = Tree();
    s.constraintFlag = true;
    s.constraints.resize(1);
    BigFileWriter w;
    AddSkeleton(w, kSkeleton, s);
    Open(w);
    GDRV_st_Skeleton* p = LoadSkeleton(kSkeleton);
    ASSERT_NE(p, nullptr);
    // A second reference makes the first release merely count down; the skeleton must stay
    // registered under its key until the last one goes.
    ++p->m_uwRefCount;
    GDRV_fn_vReleaseSkeleton(p);
    EXPECT_EQ(p->m_uwRefCount, 1);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kSkeleton)), p);
    // The next release drops the last reference, so the fixture's list must give up the pointer
    // first. After it, only the key may be used, not p.
    std::erase(m_Skeletons, p);
    GDRV_fn_vReleaseSkeleton(p);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kSkeleton)), nullptr);
}

TEST_F(MeshTest, AVertexStreamHoldsItsValuesInAVertexBuffer)
{
    BigFileWriter w;
    w.Add(kStream, GDRV_C_uwTypeVertexStream, MakeEntry(MakeVertexStreamResource({7, 0xFFFFFFFF, 3})));
    Open(w);
    GDRV_st_Buffer* p = LoadStream(kStream);
    ASSERT_NE(p, nullptr);
    // A stream starts with no references, unlike a skeleton, whose count is 1 after loading.
    EXPECT_EQ(p->m_uwRefCount, 0);
    EXPECT_EQ(p->m_ucFlags, 0);
    EXPECT_EQ(p->m_ulSize, 12u);
    EXPECT_EQ(p->m_ulCapacity, 12u);
    const std::vector<u8> bytes = BufferBytes(p);
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(WordAt(bytes, 0), 7u);
    EXPECT_EQ(WordAt(bytes, 4), 0xFFFFFFFFu);
    EXPECT_EQ(WordAt(bytes, 8), 3u);
}

TEST_F(MeshTest, AStreamWithoutValuesTooFewValuesOrNoLockIsNone)
{
    BigFileWriter w;
    w.Add(kStream, GDRV_C_uwTypeVertexStream, MakeEntry(MakeVertexStreamResource({})));
    // Two values are stored but three are declared.
    w.Add(kStream + 1, GDRV_C_uwTypeVertexStream, MakeEntry(MakeVertexStreamResource({1, 2}, 3)));
    w.Add(kStream + 2, GDRV_C_uwTypeVertexStream, MakeEntry(MakeVertexStreamResource({1, 2})));
    Open(w);
    const u32 ulInvalid = D3D9_fn_stGetCounters(Device()).m_ulInvalidCalls;
    EXPECT_EQ(LoadStream(kStream), nullptr);
    EXPECT_EQ(LoadStream(kStream + 1), nullptr);
    // No zero-sized buffer was asked of the device.
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulInvalidCalls, ulInvalid);
    // Set only now, so that it meets the third stream, whose data is whole: the failed lock is
    // then the one reason for the null result.
    D3D9_fn_rstGetMachine().m_ulFailBufferLocks = 1;
    EXPECT_EQ(LoadStream(kStream + 2), nullptr);
    // The buffer made before the failed lock must have been released again, or it would still be
    // counted here.
    EXPECT_EQ(D3D9_fn_ulCountResources(Device(), D3DPOOL_MANAGED), 0u);
}

}  // namespace
}  // namespace kova_test
