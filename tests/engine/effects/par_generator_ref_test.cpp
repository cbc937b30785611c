// Generator references: the object stream record by version, and the
// completion of the generator's load.
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_system.h"
#include "tests/engine/effects/load_entry_fixture.h"
#include "tests/engine/effects/par_particle_fixture.h"
#include "tools/lib/big_writer.h"

namespace kova_test {
namespace {

using namespace KovaTools;

TEST(PAR_GeneratorRefRecord, EveryVersionReadsWhatTheSkipPassesOver)
{
    const struct {
        u32 version;
        f32 runAhead;
        u32 treeValue;
    } cases[] = {{1, 0.0f, 0}, {2, 1.5f, 0}, {3, 1.5f, 9}, {7, 1.5f, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ByteWriter w;
        w.U32(c.version);
        if (c.version >= 2)
            w.F32(1.5f);
        if (c.version >= 3)
            w.U32(9);
        w.U32(0xC0FFEE11u);  // what follows the record
        EntryBuffer entry(w.Data(), {0xFFFFFFFFu});
        PAR_st_GeneratorRef stRef{};
        stRef.m_fRunAhead = 7.0f;
        stRef.m_ulTreeValue = 7;
        ASSERT_TRUE(PAR_fn_bReadGeneratorRefFrom(entry.Get(), &stRef));
        EXPECT_EQ(stRef.m_fRunAhead, c.runAhead);
        EXPECT_EQ(stRef.m_ulTreeValue, c.treeValue);
        EXPECT_EQ(stRef.m_pst_Generator, nullptr);  // key -1 names nothing
        EXPECT_EQ(LOA_fn_ulReadInt(entry.Get()), 0xC0FFEE11u);
    }
    // Cut short: false, and the reference keeps its values.
    EntryBuffer entry(ByteWriter().U32(3).F32(2.0f).Data(), {0xFFFFFFFFu});
    PAR_st_GeneratorRef stRef{};
    stRef.m_fRunAhead = 7.0f;
    EXPECT_FALSE(PAR_fn_bReadGeneratorRefFrom(entry.Get(), &stRef));
    EXPECT_EQ(stRef.m_fRunAhead, 7.0f);
}

TEST_F(PAR_ParticleTest, TheLoadsCompletionGivesTheSystemItsGenerator)
{
    Gen().m_uwRefCount = 1000;
    PAR_st_GeneratorRef* pRef = PAR_fn_pstCreateGeneratorRef(nullptr);
    ASSERT_NE(pRef, nullptr);
    PAR_fn_vOnGeneratorLoaded(pRef);
    EXPECT_EQ(pRef->m_po_System->m_pst_Generator, nullptr);
    pRef->m_pst_Generator = &Gen();  // what the loader writes into the slot
    ++Gen().m_uwRefCount;            // with the reference it takes
    PAR_fn_vOnGeneratorLoaded(pRef);
    EXPECT_EQ(pRef->m_po_System->m_pst_Generator, &Gen());
    PAR_fn_vDestroyGeneratorRef(pRef);
    EXPECT_EQ(Gen().m_uwRefCount, 1000);
}

}  // namespace
}  // namespace kova_test
