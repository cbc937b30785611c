// The light record's reader over its fourteen versions, written field by
// field by the effects writer, and the loader's skip, which must pass over
// exactly what the reader reads.
#include "engine/effects/lgt_light.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "tests/engine/effects/load_entry_fixture.h"
#include "tools/lib/effects_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace kova_test {
namespace {

using KovaTools::Light;

// Light records are built in memory with the effects writer, read back through
// LGT_fn_bReadLightFrom and compared with what was put in. A test fills a Light, hands it to Read
// and finds in a ReadLight the return value, the version, the light and the mark where reading
// stopped. The light belongs to the ReadLight, whose destructor frees it. Comparing that mark with
// the record's length shows whether the reader took the whole record, and the skip is then held to
// the same mark.
struct ReadLight {
    bool bRead = false;
    // No test writes this version, so a reader that fails to report the version shows up in the
    // comparison.
    u32 ulVersion = 0xDEAD;
    LGT_st_Light* pLight = nullptr;
    LOA_st_ReadMark stEnd;
    u32 ulLength = 0;
    // Copying is ruled out because two copies would free the same light.
    ReadLight(const ReadLight&) = delete;
    ReadLight& operator=(const ReadLight&) = delete;
    ReadLight() = default;
    ~ReadLight() { LGT_fn_vFreeLight(pLight); }
};

// Writes the light to bytes, drops the last ulCut of them and reads the rest into a newly created
// light. It returns void because the ASSERT macros of gtest need that, so results travel through
// pOut.
void Read(const Light& light, ReadLight* pOut, u32 ulCut = 0)
{
    KovaTools::Bytes record = KovaTools::MakeLightRecord(light);
    // ulCut must not exceed the record's size, or the iterator would fall before its start; 0
    // erases an empty range.
    record.erase(record.end() - ulCut, record.end());
    // The reference table is made from the whole light, so a cut shortens the bytes but not the
    // references.
    EntryBuffer entry(record, KovaTools::LightReferenceTable(light));
    ASSERT_NE(entry.Get(), nullptr);
    pOut->pLight = LGT_fn_pstCreateLight();
    ASSERT_NE(pOut->pLight, nullptr);
    pOut->bRead = LGT_fn_bReadLightFrom(entry.Get(), &pOut->ulVersion, pOut->pLight);
    // The mark is taken whether or not the read succeeded, so the tests of refused records can
    // check how far the reader went.
    pOut->stEnd = LOA_fn_stMark(entry.Get());
    // This is the length after the cut, the one the cursor has to be measured against.
    pOut->ulLength = u32(record.size());
}

// Fields other than version and kind keep the writer's defaults, so a case sets just what it is
// about.
Light Version(u8 version, u8 kind = 1)
{
    Light l;
    l.version = version;
    l.kind = kind;
    return l;
}

// Each case pairs a light with a check of its own; the loop at the end compares what all cases
// share: the result, the version and the kind.
TEST(LightReader, VersionsFieldByField)
{
    struct Case {
        const char* name;
        Light light;
        bool bRead;
        std::function<void(const LGT_st_Light&)> check;
    };
    std::vector<Case> cases;
    {
        Light l = Version(6);
        // With 3.0 for both, the end comes back as 3.005, which keeps the range from being empty.
        // The bounds range of 6.0 is twice the stored 3.0, not twice the moved end, which would be
        // 6.01.
        l.rangeStart = l.rangeEnd = 3.0f;
        cases.push_back({"an end equal to the start moves past it", l, true, [](const LGT_st_Light& g) {
                             EXPECT_FLOAT_EQ(g.m_fRangeEnd, 3.005f);
                             EXPECT_FLOAT_EQ(g.m_fBoundsRange, 6.0f);
                         }});
    }
    {
        Light l = Version(7);
        // A bounds range of 1.0 lies below the start of 2.0 and is raised to 2.005, the same step
        // of 0.005 above the start as in the case before.
        l.rangeStart = 2.0f;
        l.boundsRange = 1.0f;
        cases.push_back({"a bounds range not above the start", l, true,
                         [](const LGT_st_Light& g) { EXPECT_FLOAT_EQ(g.m_fBoundsRange, 2.005f); }});
    }
    {
        Light l = Version(0, 2);
        // As half floats, 0x3C00 is 1.0 and 0x3800 is 0.5, so the range runs from 0.5 to 1.0 and
        // so do the angles.
        l.halves = {0x3C00, 0x3800, 0x3800, 0x3C00};
        cases.push_back({"version 0 half floats", l, true, [](const LGT_st_Light& g) {
                             EXPECT_FLOAT_EQ(g.m_fRangeEnd, 1.0f);
                             EXPECT_FLOAT_EQ(g.m_fRangeStart, 0.5f);
                             EXPECT_FLOAT_EQ(g.m_fInnerAngle, 0.5f);
                             EXPECT_FLOAT_EQ(g.m_fOuterAngle, 1.0f);
                             // The bounds range is twice the range end of 1.0. The shadow fade end
                             // and the shadow-map parameter below equal a new light's creation
                             // values.
                             EXPECT_FLOAT_EQ(g.m_fBoundsRange, 2.0f);
                             EXPECT_FLOAT_EQ(g.m_fShadowFadeEnd, 800.0f);
                             EXPECT_EQ(g.m_uwShadowMapParam, 256);
                         }});
    }
    // The flag has to follow from the word being 1, not from its being nonzero, which is why 2 is
    // tried as well.
    for (u16 uwExtra : {u16(1), u16(2)}) {
        Light l = Version(5);
        l.extraWord = uwExtra;
        // uwExtra is captured by value, since the check runs after this loop has ended.
        cases.push_back({uwExtra == 1 ? "version 5 extra word 1" : "version 5 extra word 2", l, true,
                         [uwExtra](const LGT_st_Light& g) {
                             EXPECT_EQ((g.m_uwFlags & LGT_C_uwSplitSpot) != 0, uwExtra == 1);
                         }});
    }
    {
        Light l = Version(8);
        // A stored 0 reads as 256, the value a new light has, while the fades stored with it are
        // kept as written.
        l.shadowMapParam = 0;
        l.shadowFadeStart = 10.0f;
        l.shadowFadeEnd = 20.0f;
        cases.push_back({"a shadow-map parameter of 0", l, true, [](const LGT_st_Light& g) {
                             EXPECT_EQ(g.m_uwShadowMapParam, 256);
                             EXPECT_FLOAT_EQ(g.m_fShadowFadeStart, 10.0f);
                             EXPECT_FLOAT_EQ(g.m_fShadowFadeEnd, 20.0f);
                         }});
    }
    {
        Light l = Version(10, 3);
        // 0x8001 has bits 0 and 15 set, so the mask names the day keys 0 and 15.
        l.dayKeyMask = 0x8001;
        // The 9s must not reach the light: in version 10 the middle row, (0, 0, -1), is the one
        // taken, and the rows around it stay as in an identity matrix.
        l.dayKeys[15].rows = {9, 9, 9, 0.0f, 0.0f, -1.0f, 9, 9, 9};
        l.dayKeys[15].intensity = 2.0f;
        l.dayKeys[15].flags = 1;
        cases.push_back({"version 10 day keys", l, true, [](const LGT_st_Light& g) {
                             EXPECT_EQ(g.m_ulDayKeyMask, 0x8001u);
                             const LGT_st_LightDayKey& k = g.m_astDayKey[15];
                             const f32 afExpected[4][4] = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
                             for (int r = 0; r < 4; ++r)
                                 for (int c = 0; c < 4; ++c)
                                     EXPECT_FLOAT_EQ(k.m_stOrientation.m[r][c], afExpected[r][c]) << r << c;
                             EXPECT_FLOAT_EQ(k.m_fIntensity, 2.0f);
                             EXPECT_EQ(k.m_ulFlags, 1u);
                         }});
    }
    {
        Light l = Version(12, 3);
        // Nine different values show the order: element [0][1] is the second, 2, and [2][2] the
        // ninth, 9, so the rows are stored one after another.
        l.dayKeys[3].rows = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        cases.push_back({"version 12 day keys carry three rows", l, true, [](const LGT_st_Light& g) {
                             EXPECT_FLOAT_EQ(g.m_astDayKey[3].m_stOrientation.m[0][1], 2.0f);
                             EXPECT_FLOAT_EQ(g.m_astDayKey[3].m_stOrientation.m[2][2], 9.0f);
                         }});
    }
    {
        Light l = Version(13, 4);
        l.colour = 0xFFFF0000u;
        // The full red of the colour times 0.5 gives 0.5 in m_afColor[0], while alpha stays at
        // 1.0. m_ulColor keeps the word as it was stored.
        l.intensity = 0.5f;
        l.curveKey = 0;
        l.cubeMapKey = 0x3746;
        l.cubeMapParam = 7;
        // The writer's array counts from 0 and the holder's fields from 1, so holder[1] arrives in
        // m_ulP2 and holder[9] in m_ulP10.
        l.holder[1] = 64;
        l.holder[9] = 5;
        l.auxFactor = 3.0f;
        cases.push_back({"an intensity-curve key of 0 premultiplies", l, true, [](const LGT_st_Light& g) {
                             EXPECT_FLOAT_EQ(g.m_afColor[0], 0.5f);
                             EXPECT_FLOAT_EQ(g.m_afColor[1], 0.0f);
                             EXPECT_FLOAT_EQ(g.m_afColor[3], 1.0f);
                             EXPECT_FLOAT_EQ(g.m_afShaderColour[0], 0.5f);
                             EXPECT_EQ(g.m_ulColor, 0xFFFF0000u);
                             EXPECT_EQ(g.m_pstIntensityCurve, nullptr);
                             // A packed 1.0 is 0x7C00; halving the value takes one step of 0x400
                             // off the exponent, which gives 0x7800.
                             EXPECT_EQ(g.m_uwPackedIntensity, 0x7800);
                             EXPECT_EQ(g.m_ulCubeMapKey, 0x3746u);
                             EXPECT_EQ(g.m_lCubeMapParam, 7);
                             // ASSERT leaves the check here if the holder is missing, before the
                             // lines below read through it.
                             ASSERT_NE(g.m_pstCubeMapHolder, nullptr);
                             EXPECT_EQ(g.m_pstCubeMapHolder->m_ulP2, 64u);
                             EXPECT_EQ(g.m_pstCubeMapHolder->m_ulP10, 5u);
                             EXPECT_FLOAT_EQ(g.m_pstCubeMapHolder->m_afP3to6[0], 1.0f);
                             EXPECT_FLOAT_EQ(g.m_fAuxFactor, 3.0f);
                             EXPECT_EQ(g.m_uwFlags & LGT_C_uwLinkedObject, 0);
                         }});
    }
    {
        Light l = Version(2, 3);
        l.flags = 0x4800;
        l.shadowParam = 0.5f;
        // The stored word has to arrive unchanged in both the shadow distance and its base value.
        l.shadowDistance = 0x1234;
        l.group = 1;
        cases.push_back({"version 2 shadow distance", l, true, [](const LGT_st_Light& g) {
                             EXPECT_FLOAT_EQ(g.m_fShadowParam, 0.5f);
                             EXPECT_EQ(g.m_uwShadowDistance, 0x1234);
                             EXPECT_EQ(g.m_uwBaseShadowDistance, 0x1234);
                             EXPECT_EQ(g.m_ucGroup, 1);
                         }});
    }
    // The read returns false here, yet the loop below still expects the version and the kind 9 in
    // the light, so both are stored before the kind is refused.
    cases.push_back({"version 2 of an unknown kind", Version(2, 9), false, [](const LGT_st_Light& g) {
                         EXPECT_EQ(g.m_ucGroup, 2);  // the common fields are read
                     }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ReadLight for each case keeps one record's values from passing for the next one's.
        ReadLight r;
        Read(c.light, &r);
        EXPECT_EQ(r.bRead, c.bRead);
        EXPECT_EQ(r.ulVersion, c.light.version);
        EXPECT_EQ(r.pLight->m_ucKind, c.light.kind);
        // The check runs after a refused read too, so it may look at fields stored before the
        // refusal.
        c.check(*r.pLight);
    }
}

// Version 14 is one past the newest. Its number is still reported, but the cursor stops at 2,
// right behind the version, and the flags stay at a new light's 0.
TEST(LightReader, RefusesANewerVersionAfterItsTwoBytes)
{
    ReadLight r;
    Read(Version(14), &r);
    EXPECT_FALSE(r.bRead);
    EXPECT_EQ(r.ulVersion, 14u);
    EXPECT_EQ(r.stEnd.m_ulCursor, 2u);
    EXPECT_EQ(r.pLight->m_uwFlags, 0);
}

// The light must come back as it was created: group 2 instead of the stored 7, no flags, and no
// cube-map holder although the kind is 4. A reader that stored fields before finding the record
// too short would fail here.
TEST(LightReader, RefusesARecordCutShortAndTakesNothing)
{
    for (u32 ulCut : {1u, 4u, 300u}) {
        SCOPED_TRACE(ulCut);
        Light l = Version(12, 4);
        l.flags = 0x0801;
        l.group = 7;
        ReadLight r;
        Read(l, &r, ulCut);
        EXPECT_FALSE(r.bRead);
        // How far the reader gets before refusing is left open, but it may not pass the end of the
        // shortened record.
        EXPECT_LE(r.stEnd.m_ulCursor, r.ulLength);
        EXPECT_EQ(r.pLight->m_uwFlags, 0);
        EXPECT_EQ(r.pLight->m_ucGroup, 2);
        EXPECT_EQ(r.pLight->m_pstCubeMapHolder, nullptr);
    }
}

// Runs through 14 versions, 5 kinds and 4 sets of flags, 280 records less the 12 of kind 5 in
// versions 0 to 2. Reader and skip each get a buffer of their own and must stop at the same place.
TEST(LightReader, SkipPassesOverWhatTheReaderReads)
{
    for (u8 version = 0; version <= LGT_C_ulLastLightVersion; ++version) {
        for (u8 kind = 1; kind <= 5; ++kind) {
            for (u16 flags : {u16(0), u16(0x800), u16(0x4800), u16(0x4801)}) {
                // Kind 5 is unknown. From version 3 on, the reader accepts such a light, so those
                // records stay in the comparison.
                if (kind == 5 && version <= 2)
                    continue;  // neither can pass over what they cannot read
                SCOPED_TRACE(testing::Message() << "version " << int(version) << " kind " << int(kind) << " flags "
                                                << flags);
                Light l = Version(version, kind);
                l.flags = flags;
                ReadLight r;
                Read(l, &r);
                EXPECT_TRUE(r.bRead);
                // Stopping exactly at the end rules out both a field left unread and one read too
                // many.
                EXPECT_EQ(r.stEnd.m_ulCursor, r.ulLength);
                // The references have a cursor of their own, and it too must end behind the last
                // entry of the table.
                EXPECT_EQ(u32(r.stEnd.m_lReferenceCursor), KovaTools::LightReferenceTable(l).size());

                // The skip needs a new entry that starts at the first byte; the one Read used is
                // gone.
                EntryBuffer entry(KovaTools::MakeLightRecord(l), KovaTools::LightReferenceTable(l));
                ASSERT_NE(entry.Get(), nullptr);
                EXPECT_TRUE(LGT_fn_bSkipLight(entry.Get(), nullptr));
                // Both cursors count, since data following the light would otherwise be taken up
                // at the wrong byte or the wrong reference.
                EXPECT_EQ(LOA_fn_stMark(entry.Get()).m_ulCursor, r.stEnd.m_ulCursor);
                EXPECT_EQ(LOA_fn_stMark(entry.Get()).m_lReferenceCursor, r.stEnd.m_lReferenceCursor);
            }
        }
    }
}

// 0x4000 marks the sun, which only a directional light can be: any other
// kind (an unknown one too) loses it on read, whatever else it carries,
// and the rest of the record still reads right.
TEST(LightReader, OnlyADirectionalLightKeepsTheSunFlag)
{
    // 0 and 7 stand for the unknown kinds.
    const u8 kKinds[] = {0, LGT_C_ucKindPoint, LGT_C_ucKindSpot, LGT_C_ucKindDirectional, LGT_C_ucKindSearched, 7};
    const u16 kFlags[] = {0x4000, 0x4800, 0x4801};
    for (u8 ucKind : kKinds)
        for (u16 uwFlags : kFlags) {
            SCOPED_TRACE(testing::Message() << "kind " << int(ucKind) << " flags " << std::hex << uwFlags);
            Light l = Version(13, ucKind);
            l.flags = uwFlags;
            // This and the factor below give the record known values besides the flags; the factor
            // is checked after the read to show that dropping the flag shifts nothing.
            l.shadowDistance = 0x1234;
            l.auxFactor = 3.0f;
            ReadLight r;
            Read(l, &r);
            ASSERT_TRUE(r.bRead);
            // A spot light stored with 0x4801 keeps 0x0801, a directional one keeps 0x4801. The
            // cast is there because ~ widens its operand to int.
            const u16 uwKept = ucKind == LGT_C_ucKindDirectional ? uwFlags : u16(uwFlags & ~LGT_C_uwSun);
            EXPECT_EQ(r.pLight->m_uwFlags, uwKept);
            EXPECT_FLOAT_EQ(r.pLight->m_fAuxFactor, 3.0f);
            EXPECT_EQ(r.stEnd.m_ulCursor, r.ulLength);
        }
}

// Fields no light can compute with: NaN takes the field's default, a value
// past a million (an infinite range, say) is brought to it, so the colour,
// the box and the fades stay finite; a day key the mask names but that was
// stored empty turns nothing instead of giving a NaN orientation.
TEST(LightReader, NonFiniteFieldsAreClampedAtRead)
{
    // The set functions capture these two by reference, which holds because the cases are run
    // inside this test.
    const f32 fNaN = std::numeric_limits<f32>::quiet_NaN(), fInf = std::numeric_limits<f32>::infinity();
    struct Case {
        const char* name;
        std::function<void(Light&)> set;
        std::function<void(const LGT_st_Light&)> check;
    };
    // set changes the Light before it is written, and check looks at the light that was read from
    // it.
    const Case cases[] = {
        {"a NaN intensity", [&](Light& l) { l.intensity = fNaN; },
         [](const LGT_st_Light& g) {
             // An exact comparison also catches a NaN that got through, because NaN equals
             // nothing, itself included.
             EXPECT_EQ(g.m_fIntensity, 1.0f);
             EXPECT_EQ(g.m_afColor[0], 1.0f);
         }},
        {"an infinite intensity", [&](Light& l) { l.intensity = fInf; },
         [](const LGT_st_Light& g) { EXPECT_EQ(g.m_fIntensity, 1.0e6f); }},
        {"infinite ranges", [&](Light& l) { l.rangeEnd = fInf, l.boundsRange = -fInf, l.rangeStart = fNaN; },
         [](const LGT_st_Light& g) {
             // The NaN start becomes 0 and the infinite end a million. The bounds range, stored as
             // minus infinity, has to end up finite and above that start.
             EXPECT_EQ(g.m_fRangeStart, 0.0f);
             EXPECT_EQ(g.m_fRangeEnd, 1.0e6f);
             EXPECT_TRUE(std::isfinite(g.m_fBoundsRange));
             EXPECT_GT(g.m_fBoundsRange, g.m_fRangeStart);
         }},
        {"NaN fades", [&](Light& l) { l.fadeStart = l.fadeEnd = l.shadowFadeStart = l.shadowFadeEnd = fNaN; },
         [](const LGT_st_Light& g) {
             // These are the defaults of the four fades; the two ends, 600000 and 800, are also
             // what a new light is created with.
             EXPECT_EQ(g.m_fFadeStart, 500000.0f);
             EXPECT_EQ(g.m_fFadeEnd, 600000.0f);
             EXPECT_EQ(g.m_fShadowFadeStart, 400.0f);
             EXPECT_EQ(g.m_fShadowFadeEnd, 800.0f);
         }},
        {"a named day key stored empty",
         [&](Light& l) {
             // 0x3 names the keys 0 and 1: key 1 is emptied below, while key 0 just gets an
             // infinite range end.
             l.dayKeyMask = 0x3;
             l.dayKeys[1] = KovaTools::LightDayKey{};
             l.dayKeys[1].rows.fill(0.0f);
             l.dayKeys[1].intensity = fNaN;
             l.dayKeys[0].rangeEnd = fInf;
         },
         [](const LGT_st_Light& g) {
             EXPECT_EQ(g.m_astDayKey[1].m_stOrientation.m[0][0], 1.0f);
             EXPECT_EQ(g.m_astDayKey[1].m_stOrientation.m[1][1], 1.0f);
             EXPECT_EQ(g.m_astDayKey[1].m_fIntensity, 1.0f);
             EXPECT_EQ(g.m_astDayKey[0].m_fRangeEnd, 1.0e6f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Light l = Version(13, LGT_C_ucKindPoint);
        c.set(l);
        ReadLight r;
        Read(l, &r);
        // Bad numbers are replaced, not refused, so the read itself has to succeed.
        ASSERT_TRUE(r.bRead);
        c.check(*r.pLight);
        // Replacing a value must not change how many bytes are taken.
        EXPECT_EQ(r.stEnd.m_ulCursor, r.ulLength);
    }
}

}  // namespace
}  // namespace kova_test
