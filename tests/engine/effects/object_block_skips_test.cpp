// The effect blocks of a game object's record passed over by the object
// loader: light records of every version, dust-emitter generator references,
// effect-list references, environment settings and the camera lens. Each
// record is written field by field and followed by a marker word and a
// marker reference, which the skip must leave next in line.
#include "engine/effects/env_environment.h"
#include "engine/effects/lgt_light.h"
#include "engine/effects/par_particles.h"
#include "tests/engine/effects/load_entry_fixture.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/effects_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kova_test {
namespace {

using namespace KovaTools;

constexpr u32 kMarkerWord = 0xC0FFEE11u;
constexpr u32 kMarkerKey = 0x5151u;

// A record with the markers after it; the skip must stop right before them.
void ExpectSkipsExactly(const Bytes& record, std::vector<u32> references,
                        const std::function<void(LOA_st_LoadBuffer*)>& skip)
{
    ByteWriter w;
    w.Raw(record).U32(kMarkerWord);
    references.push_back(kMarkerKey);
    EntryBuffer entry(w.Data(), references);
    LOA_st_LoadBuffer* b = entry.Get();
    ASSERT_NE(b, nullptr);
    skip(b);
    EXPECT_FALSE(LOA_fn_bIsOverrun(b));
    EXPECT_EQ(LOA_fn_ulReadInt(b), kMarkerWord);
    EXPECT_EQ(LOA_fn_ulReadReference(b), kMarkerKey);
}

// A light record as its reader takes it; the number of references it takes
// is returned in *pReferences.
Bytes LightRecord(u8 kind, u8 version, u16 flags, u32* pReferences)
{
    Light l;
    l.kind = kind;
    l.version = version;
    l.flags = flags;
    l.extraWord = 1;
    *pReferences = u32(LightReferenceTable(l).size());
    return MakeLightRecord(l);
}

TEST(ObjectBlockSkips, LightRecordsOfEveryVersionAndKind)
{
    for (u8 version = 0; version <= LGT_C_ulLastLightVersion; ++version) {
        for (u8 kind : {u8(1), u8(2), u8(3), u8(4)}) {
            for (u16 flags : {u16(0), u16(0x800), u16(0x4800)}) {
                SCOPED_TRACE(testing::Message() << "version " << int(version) << " kind " << int(kind) << " flags "
                                                << flags);
                u32 references = 0;
                const Bytes record = LightRecord(kind, version, flags, &references);
                ExpectSkipsExactly(record, std::vector<u32>(references, 0x77), [&](LOA_st_LoadBuffer* b) {
                    u32 v = 99;
                    EXPECT_TRUE(LGT_fn_bSkipLight(b, &v));
                    EXPECT_EQ(v, version);
                });
            }
        }
    }
}

TEST(ObjectBlockSkips, LightRecordsThatCannotBePassedOver)
{
    struct Case {
        const char* what;
        Bytes record;
        std::size_t references;
    };
    u32 references = 0;
    Bytes whole = LightRecord(2, 12, 0x800, &references);
    std::vector<Case> cases;
    cases.push_back({"a version above the last", LightRecord(1, 14, 0, &references), 0});
    cases.push_back({"an unknown kind of version 2", LightRecord(9, 2, 0, &references), 0});
    cases.push_back({"cut short", Bytes(whole.begin(), whole.end() - 3), 3});
    cases.push_back({"fewer references than it takes", whole, 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryBuffer entry(c.record, std::vector<u32>(c.references, 0x77));
        ASSERT_NE(entry.Get(), nullptr);
        EXPECT_FALSE(LGT_fn_bSkipLight(entry.Get(), nullptr));
    }
    // A kind the later versions do not know carries no kind fields.
    ExpectSkipsExactly(LightRecord(9, 3, 0, &references), {0x77}, [](LOA_st_LoadBuffer* b) {
        EXPECT_TRUE(LGT_fn_bSkipLight(b, nullptr));
    });
}

TEST(ObjectBlockSkips, GeneratorReferenceByVersion)
{
    const struct {
        u32 version;
        u32 extraBytes;
    } cases[] = {{1, 0}, {2, 4}, {3, 8}, {7, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ByteWriter w;
        w.U32(c.version);
        for (u32 i = 0; i < c.extraBytes; i += 4)
            w.F32(0.5f);
        ExpectSkipsExactly(w.Data(), {0x42}, &PAR_fn_vSkipGeneratorRef);
    }
    // The generator's key missing from the entry.
    EntryBuffer entry(ByteWriter().U32(3).U32(0).U32(0).Data(), {});
    PAR_fn_vSkipGeneratorRef(entry.Get());
    EXPECT_TRUE(LOA_fn_bIsOverrun(entry.Get()));
}

TEST(ObjectBlockSkips, EffectListReferenceAndCameraLens)
{
    ExpectSkipsExactly({}, {0x42}, &PAR_fn_vSkipEffectListRef);
    ByteWriter lens;
    for (int i = 0; i < 5; ++i)
        lens.F32(float(i));
    ExpectSkipsExactly(lens.Data(), {}, &ENV_fn_vSkipEnvironmentBlock);
}

// Environment settings of curve version v (none when flag 0x4 is clear).
Bytes EnvironmentRecord(bool withVersion, u8 v)
{
    KovaTools::Environment e;
    e.versionByte = withVersion;
    e.version = v;
    return KovaTools::MakeEnvironmentRecord(e);
}

TEST(ObjectBlockSkips, EnvironmentSettingsByCurveVersion)
{
    const struct {
        bool withVersion;
        u8 version;
    } cases[] = {{false, 0}, {true, 0}, {true, 1}, {true, 2}, {true, 3}, {true, 4}, {true, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.version));
        ExpectSkipsExactly(EnvironmentRecord(c.withVersion, c.version), {}, [&](LOA_st_LoadBuffer* b) {
            EXPECT_EQ(ENV_fn_ucSkipEnvironment(b), c.version);
        });
    }
    const Bytes whole = EnvironmentRecord(true, 4);
    EntryBuffer cut(Bytes(whole.begin(), whole.end() - 1), {});
    ENV_fn_ucSkipEnvironment(cut.Get());
    EXPECT_TRUE(LOA_fn_bIsOverrun(cut.Get()));
}

}  // namespace
}  // namespace kova_test
