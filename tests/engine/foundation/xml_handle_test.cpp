#include "engine/foundation/eng_xml_handle.h"
#include "engine/foundation/eng_xml_resource.h"
#include "tests/common/error_log.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// The table only keeps these as names; it never reads through them.
const ENG_cl_XmlElement* Fake(uintptr_t n)
{
    return reinterpret_cast<const ENG_cl_XmlElement*>(n << 4);
}

}  // namespace

// A number kept while its entry is used again and again, each time behind
// the whole queue, for as long as it takes its generation to come round,
// must still name nothing: a script may keep a cell for the whole run.
TEST(XmlHandles, AKeptNumberNamesNothingAfterItsGenerationComesRound)
{
    const std::lock_guard<std::mutex> oHold(ENG_fn_roXmlReadLock());
    const u32 ulKept = ENG_fn_ulNewXmlHandle(Fake(1), ENG_C_ulXmlElementItself);
    ASSERT_NE(ulKept, 0u);
    ENG_fn_vRetireXmlHandle(ulKept);
    ASSERT_EQ(ENG_fn_pXmlHandleElement(ulKept, nullptr), nullptr);
    // Element lifetimes one after another: each made, named, then gone.
    const u64 ullRounds = u64(2047) * (ENG_C_ulXmlHandleQueueLength + 3);
    u64 ullNamedAgain = 0;
    for (u64 i = 0; i < ullRounds; ++i) {
        const u32 ulNew = ENG_fn_ulNewXmlHandle(Fake(2 + (i & 0xFFFF)), ENG_C_ulXmlElementItself);
        ASSERT_NE(ulNew, 0u);
        if (ENG_fn_pXmlHandleElement(ulKept, nullptr))
            ++ullNamedAgain;
        ENG_fn_vRetireXmlHandle(ulNew);
    }
    EXPECT_EQ(ullNamedAgain, 0u) << "the kept number named a later element";
}

// Forged numbers name nothing whatever the table holds.
TEST(XmlHandles, ForgedNumbersNameNothing)
{
    const std::lock_guard<std::mutex> oHold(ENG_fn_roXmlReadLock());
    const u32 ulLive = ENG_fn_ulNewXmlHandle(Fake(7), 3);
    ASSERT_NE(ulLive, 0u);
    ASSERT_EQ(ulLive & 1u, 1u);
    const u32 ulIndexBits = ulLive & ((1u << 21) - 1);
    for (const u32 ulForged : {0u, 0xFFFFFFFFu, ulLive & ~1u, ulIndexBits, ulIndexBits | (2047u << 21),
                               ulIndexBits | 0x7FF00000u, u32(ENG_C_ulXmlHandleEntries - 1) << 1 | 1u | (1u << 21)}) {
        u32 ulSlot = 12345;
        EXPECT_EQ(ENG_fn_pXmlHandleElement(ulForged, &ulSlot), nullptr) << std::hex << ulForged;
        EXPECT_EQ(ulSlot, 12345u);
        ENG_fn_vRetireXmlHandle(ulForged);
    }
    u32 ulSlot = 0;
    EXPECT_EQ(ENG_fn_pXmlHandleElement(ulLive, &ulSlot), Fake(7));
    EXPECT_EQ(ulSlot, 3u);
    ENG_fn_vRetireXmlHandle(ulLive);
}

// A used-up table answers 0, and says so once: the game's XML queries then
// answer none, and without the line nothing would tell why. A small table
// stands for the engine's, which a test cannot fill without spending it for
// the rest of the process.
TEST(XmlHandles, AUsedUpTableAnswersNoneAndSaysSoOnce)
{
    kova_test::ErrorLog log;
    ENG_cl_XmlHandleTable oTable(4);
    u32 aulLive[4];
    for (u32 i = 0; i < 4; ++i) {
        aulLive[i] = oTable.ulNew(Fake(1 + i), ENG_C_ulXmlElementItself);
        ASSERT_NE(aulLive[i], 0u) << i;
    }
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(oTable.ulNew(Fake(9), ENG_C_ulXmlElementItself), 0u) << "four live";
    ASSERT_EQ(log.Count("XML element numbers are used up"), 1u);
    // Retired entries wait behind a longer queue than the table holds, so
    // the table stays used up; the numbers it made still name their elements.
    oTable.vRetire(aulLive[0]);
    EXPECT_EQ(oTable.ulNew(Fake(9), 0), 0u) << "three live, one spent";
    EXPECT_EQ(oTable.ulNew(Fake(10), 1), 0u);
    EXPECT_EQ(oTable.pElement(aulLive[3], nullptr), Fake(4));
    EXPECT_EQ(oTable.ulSize(), 4u);
    EXPECT_EQ(log.Errors().size(), 1u) << "said once";
}
