// The effect-list stream (type 19672) from writer fixtures of every
// version: the element placements by direction or matrix, what each version
// stores, an element of each kind with its trail linked by tag, the refused
// versions and records cut short (which leave nothing behind), references
// of the wrong type, and the particles a list's emitters may hold together.
#include "engine/effects/lgt_light.h"
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_trail.h"
#include "tests/engine/effects/load_entry_fixture.h"
#include "tests/engine/effects/par_fixture.h"
#include "tools/lib/effects_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace KovaTools;

PAR_st_EffectList* Read(const EffectList& l, const Bytes& payload)
{
    kova_test::EntryBuffer b(payload, EffectListReferenceTable(l));
    return b.Get() ? PAR_fn_pstReadEffectList(b.Get()) : nullptr;
}
PAR_st_EffectList* Read(const EffectList& l)
{
    return Read(l, MakeEffectListPayload(l));
}

MTH_st_Vector3 Row(const MTH_st_Matrix& m, u32 r)
{
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}
void ExpectVec(const MTH_st_Vector3& a, f32 x, f32 y, f32 z)
{
    EXPECT_NEAR(a.x, x, 1e-5f);
    EXPECT_NEAR(a.y, y, 1e-5f);
    EXPECT_NEAR(a.z, z, 1e-5f);
}

// A trail (tag 1) linking the tracker that follows it (tag 7), an emitter
// (tag 2) and a light (tag 3).
EffectList EveryKind(u32 version)
{
    EffectList l;
    l.version = version;
    l.flags = 0x6;
    EffectElement trail;
    trail.kind = 4;
    trail.tag = 1;
    trail.trail.linkTags = {7};
    trail.trail.width = 0.5f;
    EffectElement emitter;
    emitter.kind = 1;
    emitter.tag = 2;
    emitter.emitter.maxParticles = 12;
    EffectElement light;
    light.kind = 2;
    light.tag = 3;
    EffectElement tracker;
    tracker.kind = 3;
    tracker.tag = 7;
    tracker.autoStart = 0;
    tracker.startMask = 0x20;
    tracker.stopMask = 0x40;
    tracker.param = 5;
    tracker.matrix = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    tracker.position = {4, 5, 6};
    tracker.direction = {1, 0, 0};
    tracker.scale = {2, 3, 4};
    l.elements = {trail, emitter, light, tracker};
    return l;
}

TEST(EffectListReader, EachVersionReadsWhatItStores)
{
    for (u32 v = 0; v <= 7; ++v) {
        SCOPED_TRACE(v);
        const EffectList l = EveryKind(v);
        PAR_st_EffectList* p = Read(l);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->m_ucCount, 4);
        EXPECT_EQ(p->m_uwFlags2, 0x7);  // 1 at creation with the stream's flags
        const PAR_st_AttachedEffect& t = p->m_pstEntries[0];
        const PAR_st_AttachedEffect& k = p->m_pstEntries[3];
        ASSERT_EQ(t.m_ulKind, PAR_C_ulElementTrail);
        const auto* pTrail = static_cast<const PAR_st_Trail*>(t.m_p_Object);
        ASSERT_NE(pTrail, nullptr);
        EXPECT_EQ(pTrail->m_fWidth, 0.5f);
        // The link names the tracker read after the trail.
        EXPECT_EQ(pTrail->m_apst_Links[0], &k);
        const auto* e = static_cast<const PAR_st_EmitterInstance*>(p->m_pstEntries[1].m_p_Object);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->m_pst_Desc, nullptr);
        EXPECT_EQ(e->m_uwBudget, 12);
        EXPECT_NE(p->m_pstEntries[2].m_p_Object, nullptr);
        EXPECT_NE(k.m_p_Object, nullptr);
        EXPECT_EQ(k.m_ulTag, 7u);
        // Version 3 and below: position and direction; the second row is
        // the direction, the rotation stays a right-handed frame.
        const MTH_st_Matrix& m = k.m_st_Matrix;
        if (v >= 4) {
            ExpectVec(Row(m, 0), 0, 1, 0);
            ExpectVec(Row(m, 1), -1, 0, 0);
        } else {
            ExpectVec(Row(m, 1), 1, 0, 0);
            ExpectVec(Row(m, 0), 0, 0, -1);
            ExpectVec(Row(m, 2), 0, -1, 0);
        }
        ExpectVec(Row(m, 3), 4, 5, 6);
        EXPECT_EQ(k.m_fScaleZ, 4.0f);
        // Version 0 stores no automatic start and no masks.
        EXPECT_EQ(k.m_ulFlags, v >= 1 ? 0u : PAR_C_ulElementAutoStart);
        EXPECT_EQ(k.m_ulStartMask, v >= 1 ? 0x20u : 0u);
        EXPECT_EQ(k.m_ulStopMask, v >= 1 ? 0x40u : 0u);
        EXPECT_EQ(k.m_lParam, v >= 3 ? 5 : -1);
        EXPECT_TRUE(p->m_ulFlags & PAR_C_ulListFullMatrix);
        PAR_fn_vFreeEffectList(p);
    }
}

TEST(EffectListReader, ADirectionAlongTheDefaultKeepsTheDefaultRotation)
{
    EffectList l;
    l.version = 3;
    EffectElement e;
    e.position = {1, 2, 3};
    e.direction = {0, 0, 1};
    l.elements = {e};
    PAR_st_EffectList* p = Read(l);
    ASSERT_NE(p, nullptr);
    const MTH_st_Matrix& m = p->m_pstEntries[0].m_st_Matrix;
    ExpectVec(Row(m, 0), 1, 0, 0);
    ExpectVec(Row(m, 1), 0, 0, 1);
    ExpectVec(Row(m, 2), 0, -1, 0);
    ExpectVec(Row(m, 3), 1, 2, 3);
    PAR_fn_vFreeEffectList(p);
}

TEST(EffectListReader, ANewerVersionOrARecordCutShortLoadsNothing)
{
    EffectList l = EveryKind(8);
    EXPECT_EQ(Read(l), nullptr);
    l.version = 7;
    const Bytes whole = MakeEffectListPayload(l);
    // Every cut: nothing is loaded, and the elements already made are freed
    // (the leak checker watches).
    for (size_t n = 0; n < whole.size(); ++n) {
        PAR_st_EffectList* p = Read(l, Bytes(whole.begin(), whole.begin() + n));
        EXPECT_EQ(p, nullptr) << n;
        PAR_fn_vFreeEffectList(p);
    }
    // A count above the elements stored is a record cut short too.
    l.storedCount = 5;
    EXPECT_EQ(Read(l), nullptr);
}

// An emitter whose texture is still to be loaded, followed by an element
// the entry cannot hold: the list is refused and no request is left behind
// to write into the freed element later (AddressSanitizer watches the
// loader's completion); the same list whole takes its texture.
class EffectListLoad : public kova_test::PAR_Test {
protected:
    // The list alone in an archive beside the textures, loaded with a
    // reference; null when it is refused.
    PAR_st_EffectListRef* LoadList(BIG_Key ulKey, const EffectList& l)
    {
        m_oWriter = BigFileWriter();
        AddTextures();
        m_oWriter.Add(ulKey, PAR_C_uwTypeEffectList, MakeEffectListEntry(l));
        if (!Open())
            return nullptr;
        return static_cast<PAR_st_EffectListRef*>(Load(ulKey, 1));
    }
};

TEST_F(EffectListLoad, AReferencedEmitterBeforeADamagedElementLeavesNoRequest)
{
    constexpr BIG_Key kList = 0x4730;
    EffectList l;
    EffectElement emitter;
    emitter.kind = 1;
    emitter.tag = 1;
    emitter.emitter.resource = kova_test::kColourTexture;
    EffectElement trail;
    trail.kind = 4;
    trail.tag = 2;
    trail.trail.linkTags = {1};
    l.elements = {emitter, trail};
    struct Case {
        const char* what;
        std::int64_t storedCount;
        bool bLoaded;
    };
    const Case kCases[] = {
        {"a third element past the data", 3, false},
        {"the list whole", -1, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        l.storedCount = c.storedCount;
        auto* pRef = LoadList(kList, l);
        EXPECT_EQ(pRef != nullptr, c.bLoaded);
        EXPECT_EQ(EffectListLoad::ObjectOf(kova_test::kColourTexture) != nullptr, c.bLoaded) << "requested only for a whole list";
        if (pRef) {
            ASSERT_NE(pRef->m_pstList, nullptr);
            const auto* e = static_cast<PAR_st_EmitterInstance*>(pRef->m_pstList->m_pstEntries[0].m_p_Object);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->m_pst_Desc->m_pst_Resource, EffectListLoad::ObjectOf(kova_test::kColourTexture));
            PAR_fn_vReleaseEffectListRef(pRef);
        }
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

// A trail's material key that names a texture or the list itself: the list
// loads, the trail holds no material, and nothing is released as a material
// that is not one (AddressSanitizer watches the release).
TEST_F(EffectListLoad, ATrailMaterialKeyOfAnotherTypeGivesNoMaterial)
{
    constexpr BIG_Key kList = 0x4731;
    for (BIG_Key ulKey : {BIG_Key(kova_test::kColourTexture), kList}) {
        SCOPED_TRACE(ulKey);
        EffectList l;
        EffectElement trail;
        trail.kind = 4;
        trail.tag = 1;
        trail.trail.material = ulKey;
        l.elements = {trail};
        auto* pRef = LoadList(kList, l);
        ASSERT_NE(pRef, nullptr);
        ASSERT_NE(pRef->m_pstList, nullptr);
        const auto* t = static_cast<const PAR_st_Trail*>(pRef->m_pstList->m_pstEntries[0].m_p_Object);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->m_pst_Material, nullptr);
        PAR_fn_vReleaseEffectListRef(pRef);
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

// A light element's intensity curve or linked object whose key names a
// texture: the slot is released as a curve or an object, never as a
// texture, so the texture it held stayed loaded for good (the effect-list
// fuzz target's device objects left alive). The key is not asked for.
TEST_F(EffectListLoad, ALightReferenceOfAnotherTypeIsNotAskedFor)
{
    constexpr BIG_Key kList = 0x4732;
    struct Case {
        const char* what;
        std::uint32_t curveKey, linkedKey;
    };
    const Case kCases[] = {
        {"the intensity curve", kova_test::kColourTexture, 0},
        {"the linked object", 0, kova_test::kColourTexture},
        {"both", kova_test::kColourTexture, kova_test::kColourTexture},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EffectList l;
        EffectElement light;
        light.kind = 2;
        light.tag = 1;
        light.light.curveKey = c.curveKey;
        light.light.linkedKey = c.linkedKey;
        l.elements = {light};
        auto* pRef = LoadList(kList, l);
        ASSERT_NE(pRef, nullptr);
        ASSERT_NE(pRef->m_pstList, nullptr);
        const auto* pLight = static_cast<const LGT_st_Light*>(pRef->m_pstList->m_pstEntries[0].m_p_Object);
        ASSERT_NE(pLight, nullptr);
        EXPECT_EQ(pLight->m_pstIntensityCurve, nullptr);
        EXPECT_EQ(pLight->m_pstLinkedObject, nullptr);
        EXPECT_EQ(pLight->m_uwFlags & LGT_C_uwLinkedObject, 0u);
        EXPECT_EQ(EffectListLoad::ObjectOf(kova_test::kColourTexture), nullptr) << "the texture was loaded";
        PAR_fn_vReleaseEffectListRef(pRef);
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

// The emitters of one list hold at most the list's particle budget
// together: each keeps its capacity while the budget lasts, the one that
// crosses it takes the rest, those after it none. A list of many full
// emitters costs no more than one full emitter to start and update.
TEST(EffectListReader, EmittersShareTheListsParticleBudget)
{
    struct Case {
        const char* what;
        std::vector<std::uint16_t> stored, kept;
    };
    const std::uint16_t kFull = 0xFFFF;
    const Case kCases[] = {
        {"within the budget", {100, 200, 75}, {100, 200, 75}},
        {"one full emitter", {kFull}, {kFull}},
        {"the second crosses it", {60000, 10000, 300}, {60000, 5535, 0}},
        {"many full emitters", std::vector<std::uint16_t>(64, kFull), [] {
             std::vector<std::uint16_t> v(64, 0);
             v[0] = 0xFFFF;
             return v;
         }()},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EffectList l;
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            EffectElement emitter;
            emitter.kind = 1;
            emitter.tag = std::uint32_t(i + 1);
            emitter.emitter.maxParticles = c.stored[i];
            // Every due particle at once: the first update fills each
            // emitter's capacity.
            emitter.emitter.emissionRate = 1.0e9f;
            emitter.emitter.burstPeriod = emitter.emitter.burstDuration = 0.0f;
            l.elements.push_back(emitter);
        }
        // An element that is not an emitter takes nothing of the budget.
        EffectElement light;
        light.kind = 2;
        light.tag = 99;
        l.elements.insert(l.elements.begin() + 1, light);
        PAR_st_EffectList* p = Read(l);
        ASSERT_NE(p, nullptr);
        u32 ulSum = 0;
        for (std::size_t i = 0, k = 0; i < l.elements.size(); ++i) {
            if (l.elements[i].kind != 1)
                continue;
            const auto* e = static_cast<const PAR_st_EmitterInstance*>(p->m_pstEntries[i].m_p_Object);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->m_pst_Desc->m_uwMaxParticles, c.kept[k]) << k;
            EXPECT_EQ(e->m_uwBudget, c.kept[k]) << k;
            ulSum += e->m_pst_Desc->m_uwMaxParticles;
            ++k;
        }
        EXPECT_LE(ulSum, PAR_C_ulListParticleBudget);
        // Started and updated, the list makes no more particles than that.
        PAR_st_EffectList* pCopy = PAR_fn_pstCloneEffectList(p);
        ASSERT_NE(pCopy, nullptr);
        PAR_fn_vStartEffectList(pCopy, 1);
        auto Live = [&] {
            u32 ulLive = 0;
            for (std::size_t i = 0; i < l.elements.size(); ++i)
                if (l.elements[i].kind == 1)
                    ulLive += static_cast<const PAR_st_EmitterInstance*>(pCopy->m_pstEntries[i].m_p_Object)->m_uwLiveCount;
            return ulLive;
        };
        // One update starts no more than a list's allowance; the next ones
        // fill every emitter (the particles live for seconds).
        PAR_fn_vUpdateEffectList(pCopy, 0.05f);
        EXPECT_EQ(Live(), std::min(ulSum, PAR_C_ulListStartsPerUpdate));
        for (u32 n = 0; n < PAR_C_ulListParticleBudget / PAR_C_ulListStartsPerUpdate; ++n)
            PAR_fn_vUpdateEffectList(pCopy, 0.05f);
        EXPECT_EQ(Live(), ulSum);
        PAR_fn_vFreeEffectList(pCopy);
        PAR_fn_vFreeEffectList(p);
    }
}

}  // namespace
