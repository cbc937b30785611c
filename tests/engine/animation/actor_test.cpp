// The animation actor: its defaults, copy, reset and detach, its channel
// values, the rest-pose palette and the reset of the visual's channels.
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_bank.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_requests.h"
#include "tests/engine/animation/actor_fixture.h"

#include <cmath>
#include <functional>
#include <memory>

using kova_test::Body;

namespace {

// Bodies made with Make belong to the fixture and outlive the test body, so tests that loop over
// cases clear m_Bodies themselves before the case's locals go.
class Actor : public kova_test::ActorTest {};

// The one reference set here is the maker's own. `first` is the number the list's items count
// from: in a list that starts at 100, item 1 plays as animation 101.
ANI_st_AnimList* NewList(u16 first, u32 count)
{
    ANI_st_AnimList* l = ANI_fn_pCreateAnimList(count);
    l->m_uwValue = first;
    l->m_uwRefCount = 1;
    return l;
}

// Compares with a tolerance of 1e-5, because rotations built from sqrt(0.5) do not multiply out to
// exact zeros and ones.
void ExpectMatrix(const MTH_st_Matrix& m, const float (&e)[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], e[r][c], 1e-5f) << "row " << r << " column " << c;
}

constexpr float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

TEST_F(Actor, StartsWithItsDefaults)
{
    ANI_st_Actor* a = ANI_fn_pCreateActor();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_fRate, 1.0f);
    EXPECT_EQ(a->m_uwFlags, 0x0002);
    // 0xFFFF in both head and tail stands for no pending request; a copied actor gets the same
    // head value back.
    EXPECT_EQ(a->m_uwRequestHead, 0xFFFF);
    EXPECT_EQ(a->m_uwRequestTail, 0xFFFF);
    EXPECT_EQ(a->m_ucLodBoneCount, 127);
    EXPECT_FLOAT_EQ(a->m_fDelayedDt, 0.016f);
    EXPECT_EQ(a->m_bDelayDt, 1);
    const float params[9] = {1, 1, 1, 0, 0, 0, 1, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(a->m_afMotionParams[i], params[i]) << i;
    EXPECT_EQ(a->m_stGraphBinding.m_hGraph, 0xFFFF);
    for (const MTH_st_Matrix& m : a->m_astMarkerMatrix)
        ExpectMatrix(m, kIdentity);
    EXPECT_EQ(a->m_fUpdateIntervalScale, 1.0f);
    EXPECT_EQ(a->m_pAnimList, nullptr);
    EXPECT_EQ(a->m_pBank, nullptr);
    EXPECT_EQ(a->m_pGroup, nullptr);
    EXPECT_EQ(a->m_ucStateBits, 0);
    // The binding is stored inside the actor, yet the getter answers null while its graph handle
    // is 0xFFFF, so a caller has to test the result.
    EXPECT_EQ(ANI_fn_pGetGraphBinding(a), nullptr);
    // This actor has no Body around it to release it, so the test does.
    ANI_fn_vReleaseActor(a);
}

// Each case gives the source a list, a bank or both, and the target a list of its own that the
// copy has to give back whatever it takes.
TEST_F(Actor, CopyTakesTheSourcesListOrBankAndItsAiStateBits)
{
    struct Case {
        const char* name;
        bool sourceList;
        bool sourceBank;
        // Whether the target ends with the source's list. It does not when the source also has a
        // bank, and then that list's count must stay at 1.
        bool copyHasList;
    } cases[] = {
        {"list only", true, false, true},
        {"bank and list: the bank wins", true, true, false},
        {"bank only", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Body& src = Make();
        Body& dst = Make();
        ANI_st_AnimList* own = NewList(0, 1);
        dst.a()->m_pAnimList = own;
        ANI_st_AnimList* list = c.sourceList ? NewList(10, 1) : nullptr;
        ANI_st_Bank* bank = c.sourceBank ? ANI_fn_pAllocBank() : nullptr;
        src.a()->m_pAnimList = list;
        if (bank) {
            bank->m_uwRefCount = 1;
            bank->m_ucCopied = 1;
            src.a()->m_pBank = bank;
        }
        src.a()->m_uwFlags = 0x1234;
        src.a()->m_ucUserByte = 7;
        src.a()->m_ucStateBits = 0x03;
        // The two bytes differ in every bit the copy treats specially: 0xFC without bit 3 leaves
        // 0xF4, and the source's 0x03 on top gives the 0xF7 expected below.
        dst.a()->m_ucStateBits = 0xFC;
        // Any value but 0xFFFF would do: it shows that the target's pending requests are dropped
        // and the source's are not taken over.
        dst.a()->m_uwRequestHead = 4;
        // One count for the target and one for the test, so the copy's release brings it to 1 and
        // the count can still be read afterwards.
        own->m_uwRefCount = 2;  // the test keeps one

        ANI_fn_vCopyActor(dst.a(), src.a());
        EXPECT_EQ(dst.a()->m_pAnimList, c.copyHasList ? list : nullptr);
        EXPECT_EQ(dst.a()->m_pBank, bank);
        // The target's former list is given back in each case, also when the source has only a
        // bank to offer.
        EXPECT_EQ(own->m_uwRefCount, 1);
        if (list) {
            EXPECT_EQ(list->m_uwRefCount, c.copyHasList ? 2 : 1);
        }
        if (bank) {
            EXPECT_EQ(bank->m_uwRefCount, 2);
        }
        EXPECT_EQ(dst.a()->m_uwFlags, 0x1234);
        EXPECT_EQ(dst.a()->m_ucUserByte, 7);
        // Bits 0-1 from the source, 2 and 4-7 kept, 3 cleared.
        EXPECT_EQ(dst.a()->m_ucStateBits, 0xF7);
        EXPECT_EQ(dst.a()->m_uwRequestHead, 0xFFFF);
        ANI_fn_vReleaseAnimList(own);
        // Destroys this case's two bodies; src and dst are dangling from here on.
        m_Bodies.clear();
    }
}

// The first value set on an actor copies the geometry's weights into the actor's own list. Later
// values change that copy only, so a removed key does not come back from the geometry.
TEST_F(Actor, ChannelValuesStartFromTheGeometrysList)
{
    Body& b = Make(0, 1);
    GDRV_fn_vSetBoneWeight(&b.g->m_stWeights, 3, 0.5f);
    GDRV_fn_vSetBoneWeight(&b.g->m_stWeights, 7, 0.25f);
    // Reads the list in stored order, so each comparison also checks that the entries stay sorted
    // by bone.
    auto keys = [&] {
        std::vector<std::pair<u32, f32>> v;
        const auto* e = ENG_fn_pArrayData<GDRV_st_BoneWeight>(&b.a()->m_stChannelValues);
        for (u32 i = 0; i < b.a()->m_stChannelValues.m_ulCount; ++i)
            v.emplace_back(e[i].m_ulBone, e[i].m_fWeight);
        return v;
    };
    using V = std::vector<std::pair<u32, f32>>;

    ANI_fn_vSetActorChannelValue(b.a(), &b.o, 9, 1.0f);
    EXPECT_EQ(keys(), (V{{3, 0.5f}, {7, 0.25f}, {9, 1.0f}}));
    // A new actor has this flag set; the first value set clears it.
    EXPECT_FALSE(b.a()->m_uwFlags & 0x0002);

    // The steps run one after another on the same list, and each `expected` is the whole list
    // after that step. A value of 5e-7 counts as nothing whatever its sign; the last step removes
    // a key that is already gone, which changes nothing.
    struct Step {
        u32 key;
        f32 value;
        V expected;
    } steps[] = {
        {11, 5e-7f, {{3, 0.5f}, {7, 0.25f}, {9, 1.0f}}},  // missing and tiny: nothing
        {7, 2.0f, {{3, 0.5f}, {7, 2.0f}, {9, 1.0f}}},
        {3, -5e-7f, {{7, 2.0f}, {9, 1.0f}}},  // existing and tiny: gone
        {3, 0.0f, {{7, 2.0f}, {9, 1.0f}}},
    };
    for (const Step& s : steps) {
        ANI_fn_vSetActorChannelValue(b.a(), &b.o, s.key, s.value);
        EXPECT_EQ(keys(), s.expected) << "key " << s.key;
    }
    // The geometry's own list is not touched.
    EXPECT_EQ(b.g->m_stWeights.m_ulCount, 2u);
}

// A bone at its bind pose draws as it is modelled.
TEST_F(Actor, RestPaletteOfABoneAtItsBindPoseIsTheIdentity)
{
    Body& b = Make(1, 1);
    GDRV_st_Bone& bone = b.s->m_astBones[0];
    // The sine and cosine of 45 degrees, so the quaternion (0, 0, h, h) is a turn of 90 degrees
    // about z.
    const float h = std::sqrt(0.5f);
    bone.m_stRotation = {0, 0, h, h};
    // The inverse below undoes this too: (1, 2, 3) turned back by 90 degrees is (2, -1, 3), and
    // its negative (-2, 1, -3) is the last row of that matrix.
    bone.m_stTranslation = {1, 2, 3};
    // Bind = the rest placement (+90 degrees about z, then the translation);
    // its inverse is the inverse bind.
    bone.m_stSecond = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {-2, 1, -3, 1}}};
    // Has to come before the actor's context is taken: the rest pose is written through the
    // context's palette, which must exist by then.
    ANI_fn_vBeginActorFrame(&b.o, b.a());
    ANI_st_ActorAccess access;
    ANI_fn_pGetActorContext(&access, &b.o);
    ASSERT_NE(access.m_pstPalette, nullptr);
    ANI_fn_vBuildRestPalette(&access);
    ExpectMatrix(b.v.m_pstPalette->m_pstBoneMatrices[0], kIdentity);
}

// The rest pose is written like any other pose: a limb let go of stays
// drawn as nothing in it until it is kept again or the visual is reset.
TEST_F(Actor, RestPaletteKeepsALetGoLimbShrunkUntilKeptOrReset)
{
    // A let-go limb is scaled to 1e-4 on the three axes and loses its translation.
    const float shrunk[4][4] = {{1e-4f, 0, 0, 0}, {0, 1e-4f, 0, 0}, {0, 0, 1e-4f, 0}, {0, 0, 0, 1}};
    // Palette matrices are stored transposed, so the move of 2 along z stands in the last column,
    // not in the last row.
    const float rest1[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 2}, {0, 0, 0, 1}};
    struct Case {
        const char* what;
        // Runs between the shrinking and the rebuilding of the pose, so it decides whether the
        // bone is still marked when the palette is written.
        void (*then)(GAO_st_Visual*);
        bool stillShrunk;
    };
    const Case cases[] = {
        {"let go", [](GAO_st_Visual*) {}, true},
        {"kept again", [](GAO_st_Visual* v) { GAO_fn_vMarkShrunkBone(v, 1, false); }, false},
        {"visual reset", [](GAO_st_Visual* v) { GAO_fn_vResetVisualFromGeometry(v); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Body& b = Make(3, 1);
        // Bone 1 rests 2 along z under the root; bone 2 rests under bone 1.
        b.s->m_astBones[1].m_ucParent = 0;
        b.s->m_astBones[1].m_stTranslation = {0, 0, 2};
        // Bone 2 has no offset of its own, so it rests exactly where bone 1 does and rest1 is the
        // expected matrix for both.
        b.s->m_astBones[2].m_ucParent = 1;
        ANI_fn_vBeginActorFrame(&b.o, b.a());
        ASSERT_TRUE(GAO_fn_bShrinkBonePose(&b.v, 1));
        c.then(&b.v);
        ANI_st_ActorAccess access;
        ANI_fn_pGetActorContext(&access, &b.o);
        ASSERT_NE(access.m_pstPalette, nullptr);
        // Writes every bone of the palette again. The shrunk matrix set above would be lost here,
        // so only the mark kept with the visual can make bone 1 come out shrunk.
        ANI_fn_vBuildRestPalette(&access);
        const MTH_st_Matrix* p = b.v.m_pstPalette->m_pstBoneMatrices;
        ExpectMatrix(p[0], kIdentity);
        ExpectMatrix(p[1], c.stillShrunk ? shrunk : rest1);
        ExpectMatrix(p[2], rest1);  // what hangs on the limb keeps its rest pose
    }
}

TEST_F(Actor, RestPaletteOfALimbIsTheRestChainTimesTheInverseBind)
{
    Body& b = Make(4, 1);
    const float h = std::sqrt(0.5f);
    GDRV_st_Bone* bones = b.s->m_astBones;
    bones[0].m_stRotation = {0, 0, h, h};  // +90 about z
    bones[0].m_stTranslation = {0, 0, 1};
    bones[1].m_ucParent = 0;
    bones[1].m_stTranslation = {1, 0, 0};
    bones[2].m_ucParent = 1;
    bones[2].m_stRotation = {0, 0, h, h};
    bones[2].m_stTranslation = {1, 0, 0};
    // The skeleton's matrices keep the translation in row 3, while the palette's expected values
    // below have it in column 3.
    bones[2].m_stSecond.m[3][0] = 5;  // the inverse bind moves 5 along x
    bones[3].m_ucParent = 3;          // names itself: taken as a root
    bones[3].m_stTranslation = {0, 0, 4};
    ANI_fn_vBeginActorFrame(&b.o, b.a());
    // The palette is not built by a direct call here: resetting an actor writes the rest pose
    // itself.
    ANI_fn_vResetActor(b.a(), &b.o);

    // By hand, rows as images of the axes: bone 0 = R90 at (0, 0, 1); bone 1
    // = R90 at (1, 0, 0) R90 + (0, 0, 1) = (0, 1, 1); bone 2 = R180 at
    // (1, 0, 0) R90 + (0, 1, 1) = (0, 2, 1), after the inverse bind (5, 0, 0)
    // R180 + (0, 2, 1) = (-5, 2, 1). Stored transposed.
    const MTH_st_Matrix* p = b.v.m_pstPalette->m_pstBoneMatrices;
    const float bone0[4][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    const float bone1[4][4] = {{0, -1, 0, 0}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    const float bone2[4][4] = {{-1, 0, 0, -5}, {0, -1, 0, 2}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    const float bone3[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 4}, {0, 0, 0, 1}};
    ExpectMatrix(p[0], bone0);
    ExpectMatrix(p[1], bone1);
    ExpectMatrix(p[2], bone2);
    ExpectMatrix(p[3], bone3);
}

TEST_F(Actor, ResetVisualChannelsShowsEveryElementAndCopiesToTheMirror)
{
    Body& b = Make(0, 3);
    // Makes element 0 the mirror of element 2, so what the reset gives to element 0 is overwritten
    // by element 2's result.
    b.g->m_astElements[2].m_ucMirrorElement = 0;
    GAO_fn_vSetElementMatrixCount(&b.v, 3);
    GAO_st_MatrixPalette* part = b.v.m_pstPalette;
    ASSERT_NE(part, nullptr);
    for (u32 i = 0; i < 3; ++i) {
        // The second byte is the factor of the product: once the value is reset to 255, element 1
        // has 255 * 3 = 765 and element 2 has 255 * 4 = 1020. Element 0 alone would have 255 * 2 =
        // 510, which tells a mirrored result from its own.
        part->m_pstElementColours[i] = {u8(10 * i), u8(2 + i), 0};
        // Spoils the matrix so that the identity found afterwards can only come from the reset.
        part->m_pstElementMatrices[i].m[3][0] = 9.0f;
    }
    ANI_st_ActorAccess access;
    ANI_fn_pGetActorContext(&access, &b.o);
    ANI_fn_vResetVisualChannels(&access);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(part->m_pstElementColours[i].m_ucValue, 255) << i;
        ExpectMatrix(part->m_pstElementMatrices[i], kIdentity);
    }
    EXPECT_EQ(part->m_pstElementColours[1].m_uwProduct, 255 * 3);
    EXPECT_EQ(part->m_pstElementColours[2].m_uwProduct, 255 * 4);
    // Element 2 names element 0 as its mirror: 0 shows what 2 shows.
    EXPECT_EQ(part->m_pstElementColours[0].m_uwProduct, 255 * 4);
}

TEST_F(Actor, ResetPlaysTheDefaultAnimationThroughTheRequestGraph)
{
    // Lives on the stack, so its count starts at 100: releases by the engine must not bring it to
    // 0 and have it freed.
    ANI_st_Animation animation{};
    animation.m_uwRefCount = 100;
    struct Case {
        const char* name;
        u8 defaultEntry;
        bool loaded;
        bool plays;
    } cases[] = {
        {"default entry 1 with its animation", 1, true, true},
        {"no default entry", 255, true, false},
        {"animation not in yet", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Body& b = Make();
        ANI_st_AnimList* list = NewList(100, 2);
        // The index of the item to play by default; 255 means there is none.
        list->m_ucListByte = c.defaultEntry;
        ANI_st_AnimSet* item = ANI_fn_pCreateAnimSet(1);
        item->m_uwRefCount = 1;
        item->m_uwTotalFrames = 30;
        // A set whose animation is still null stands for one not loaded yet; the reset then binds
        // no graph at all.
        ANI_fn_pstSetEntries(item)[0].m_pstAnimation = c.loaded ? &animation : nullptr;
        // Index 1 of a list that starts at 100 is what makes the playing node report animation
        // 101.
        ANI_fn_ppstListItems(list)[1] = item;
        b.a()->m_pAnimList = list;
        // This and the next values are all off their defaults, so the checks after the reset show
        // each one restored. Of the state bits only bit 3 is cleared: 0x0F becomes 0x07.
        b.a()->m_uwFlags = 0x00FF;
        b.a()->m_fRate = 3.0f;
        b.a()->m_ucStateBits = 0x0F;
        b.a()->m_fPendingDt = 0.5f;

        ANI_fn_vResetActor(b.a(), &b.o);
        // The default item plays at once in slot [0][0] of the request
        // graph, which holds a reference to it; the request context names
        // no actor afterwards.
        const ANI_st_RequestContext* context = ANI_fn_pstGetRequestContext();
        if (c.plays) {
            EXPECT_EQ(b.a()->m_stGraphBinding.m_hGraph, context->m_hGraph);
            EXPECT_EQ(ANI_fn_ulGetNodeAnimation(context->m_auwSlots[0], &b.a()->m_stGraphBinding), 101u);
            // One reference is the list's, the other the graph's while it plays the item.
            EXPECT_EQ(item->m_uwRefCount, 2);
        } else {
            EXPECT_EQ(b.a()->m_stGraphBinding.m_hGraph, ANI_C_hNoGraph);
        }
        // The request context is shared by all actors and names one only while its request is
        // handled; a pointer left here could outlive the actor.
        EXPECT_EQ(context->m_pstActor, nullptr);
        EXPECT_EQ(context->m_pstBinding, nullptr);
        EXPECT_EQ(b.a()->m_uwFlags, 0x0002);
        EXPECT_EQ(b.a()->m_fRate, 1.0f);
        EXPECT_EQ(b.a()->m_ucStateBits, 0x07);
        EXPECT_EQ(b.a()->m_fPendingDt, 0.0f);
        // Has to happen inside the test: TearDown would clear the bodies only after `animation`
        // has gone out of scope, while a graph may still be playing it.
        m_Bodies.clear();
    }
}

TEST_F(Actor, DetachUnbindsTheGraphAndDestroysTheControllerSet)
{
    Body& b = Make();
    SKL_st_ControllerSet* set = SKL_fn_pstCreateControllerSet(&b.o, 2);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(b.a()->m_pControllerSet, set);
    const ANI_st_RequestContext* context = ANI_fn_pstGetRequestContext();
    ASSERT_EQ(ANI_fn_lBindGraph(&b.a()->m_stGraphBinding, context->m_uwRoot, 0xFFFF), context->m_hGraph);
    // The second reference is this actor's binding; detaching gives it back and leaves the one
    // that was there before.
    EXPECT_EQ(ANI_fn_pGetTemplate(context->m_hGraph)->m_uwRefCount, 2);
    ANI_fn_vDetachActor(b.a());
    EXPECT_EQ(b.a()->m_stGraphBinding.m_hGraph, ANI_C_hNoGraph);
    EXPECT_EQ(b.a()->m_stGraphBinding.m_stStates.m_ulCount, 0u);
    EXPECT_EQ(ANI_fn_pGetTemplate(context->m_hGraph)->m_uwRefCount, 1);
    // The set is gone from the table with the actor's hold on it.
    EXPECT_EQ(b.a()->m_pControllerSet, nullptr);
    // As many free slots as slots: no controller set is left in the table.
    EXPECT_EQ(SKL_g_pstControllerSets->m_ulFreeCount, SKL_g_pstControllerSets->m_ulCount);
}

// A bank or list whose count is full takes no further holder: the holder
// (a copy too) keeps what it had and the full count does not move, never to
// 0, which the next release would free under every other holder.
// With room it is taken and the old one given back.
TEST_F(Actor, ABankOrListWhoseCountIsFullIsNotTaken)
{
    // One kind of holder, described by closures so that the loop below can put each through the
    // same steps: make, fresh, take, held, letGo.
    struct Case {
        const char* what;
        bool bKeepsOld;  // refused, the holder keeps the one it had
        // Makes the holder holding the old one; what to try, what it then
        // holds (0 the old or none, 1 the new), and letting go of it all.
        std::function<void(u16*& old, std::function<u16*()>& fresh, std::function<void()>& take,
                           std::function<int()>& held, std::function<void()>& letGo)>
            make;
    };
    const Case cases[] = {
        {"an actor's bank", true,
         [this](u16*& old, auto& fresh, auto& take, auto& held, auto& letGo) {
             ANI_st_Actor* a = Make().a();
             ANI_st_Bank* b0 = ANI_fn_pAllocBank();
             b0->m_uwRefCount = 1;
             ANI_fn_vSetActorBank(b0, a);
             old = &b0->m_uwRefCount;
             // The new bank is made only when `fresh` runs, after the closures are built. They
             // share this cell so that they all see it; a plain pointer captured by value would
             // stay null in each of them.
             auto b1 = std::make_shared<ANI_st_Bank*>(nullptr);
             fresh = [b1] { return &(*b1 = ANI_fn_pAllocBank())->m_uwRefCount; };
             take = [a, b1] { ANI_fn_vSetActorBank(*b1, a); };
             // -1 means the holder has neither bank, which fails the check in both passes.
             held = [a, b0, b1] { return a->m_pBank == b0 ? 0 : a->m_pBank == *b1 ? 1 : -1; };
             // The holder lets go first. The counts are then set to 1, as most of the holders they
             // tell of never existed, and the one release that follows frees each bank.
             letGo = [a, b0, b1] {
                 ANI_fn_vSetActorBank(nullptr, a);
                 for (ANI_st_Bank* b : {b0, *b1}) {
                     b->m_uwRefCount = 1;
                     ANI_fn_vReleaseBank(b);
                 }
             };
         }},
        {"a bank node's list", true,
         [](u16*& old, auto& fresh, auto& take, auto& held, auto& letGo) {
             ANI_st_BankNode* n = ANI_fn_pNewBankNode();
             ANI_st_AnimList* l0 = NewList(0, 1);
             // The node adds its own reference to the one the test has from NewList, so replacing
             // the list later does not free it.
             ANI_fn_vSetSlotAnimList(l0, n);
             old = &l0->m_uwRefCount;
             auto l1 = std::make_shared<ANI_st_AnimList*>(nullptr);
             fresh = [l1] { return &(*l1 = NewList(5, 1))->m_uwRefCount; };
             take = [n, l1] { ANI_fn_vSetSlotAnimList(*l1, n); };
             held = [n, l0, l1] { return n->m_pList == l0 ? 0 : n->m_pList == *l1 ? 1 : -1; };
             letGo = [n, l0, l1] {
                 ANI_fn_vFreeBankNode(n);
                 for (ANI_st_AnimList* l : {l0, *l1}) {
                     l->m_uwRefCount = 1;
                     ANI_fn_vReleaseAnimList(l);
                 }
             };
         }},
        {"a copied actor's list", true,
         [this](u16*& old, auto& fresh, auto& take, auto& held, auto& letGo) {
             ANI_st_Actor* src = Make().a();
             ANI_st_Actor* dst = Make().a();
             ANI_st_AnimList* l0 = NewList(0, 1);
             l0->m_uwRefCount = 2;  // the test keeps one
             dst->m_pAnimList = l0;
             old = &l0->m_uwRefCount;
             auto l1 = std::make_shared<ANI_st_AnimList*>(nullptr);
             // The source actor and the shared cell get the same list; the single reference from
             // NewList is the source's.
             fresh = [l1, src] { return &(src->m_pAnimList = *l1 = NewList(5, 1))->m_uwRefCount; };
             take = [src, dst] { ANI_fn_vCopyActor(dst, src); };
             held = [dst, l0, l1] { return dst->m_pAnimList == l0 ? 0 : dst->m_pAnimList == *l1 ? 1 : -1; };
             letGo = [src, dst, l0, l1] {
                 ANI_fn_vReleaseAnimList(dst->m_pAnimList);
                 // Both actors outlive this closure, so their pointers are cleared before the loop
                 // frees the lists; otherwise their release would reach freed memory.
                 dst->m_pAnimList = src->m_pAnimList = nullptr;
                 for (ANI_st_AnimList* l : {l0, *l1}) {
                     l->m_uwRefCount = 1;
                     ANI_fn_vReleaseAnimList(l);
                 }
             };
         }},
    };
    for (const Case& c : cases) {
        for (const bool bFull : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (bFull ? ", full" : ", with room"));
            u16* puwOld = nullptr;
            std::function<u16*()> fresh;
            std::function<void()> take, letGo;
            std::function<int()> held;
            c.make(puwOld, fresh, take, held, letGo);
            // Read before `take`, as the check below compares the old count with what it was.
            const u16 uwOld = *puwOld;
            // The order matters: the new count exists only after `fresh`, and it has to be set
            // before `take` tries to add to it.
            u16* puwNew = fresh();
            *puwNew = bFull ? u16(0xFFFF) : u16(0xFFFE);
            take();
            EXPECT_EQ(held(), bFull ? 0 : 1);
            // The same value for two reasons: with room, 0xFFFE has gone up by one; when full,
            // 0xFFFF has not moved. One more step would wrap the 16-bit count to 0.
            EXPECT_EQ(*puwNew, 0xFFFF);
            // A refused holder leaves the old count alone; a taken one gives back one reference,
            // so the copied actor's old list goes from 2 to 1.
            EXPECT_EQ(*puwOld, bFull && c.bKeepsOld ? uwOld : uwOld - 1);
            letGo();
        }
        m_Bodies.clear();
    }
}

}  // namespace
