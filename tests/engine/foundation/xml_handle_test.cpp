#include "engine/foundation/eng_xml_handle.h"
#include "engine/foundation/eng_xml_resource.h"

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
