// A script on the AI task reads an element's text and attribute, and walks
// from its document, while a loading task builds and releases documents one
// after another: each read finds the document whole or finds nothing.
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/functions/ai_xml_functions.h"
#include "engine/foundation/eng_xml_resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace kova_test {
namespace {

// <Q k="v">t</Q> in the binary form.
// A number as the cell a script passes it in.
const void* Cell(u32 ulNumber)
{
    return reinterpret_cast<const void*>(uintptr_t(ulNumber));
}

constexpr u8 kDocument[] = {1, 0, 0, 0, 1, 0, 'Q', 0, 1, 'k', 0, 'v', 0, 0xFF, 0xFF, 't', 0};

TEST(XmlFunctionsTsan, ReadsOfAnElementMeetItsDocumentWholeOrGoneWhileAnotherTaskReleasesIt)
{
    ASSERT_TRUE(AI_fn_bCreateStringPool());
    std::atomic<ENG_st_XmlDocument*> pDocument{nullptr};
    std::atomic<u32> ulElement{0};
    std::atomic<u32> ulSlot{0};
    std::atomic<bool> bDone{false};
    std::thread oLoader([&] {
        for (int i = 0; i < 400; ++i) {
            ENG_st_XmlDocument* d = ENG_fn_pstBuildXmlDocument(kDocument, sizeof kDocument);
            if (!d)
                continue;
            d->m_uwRefCount = 1;
            const u32 e = AI_fn_ulXmlChildElement(d, nullptr);
            pDocument.store(d);
            ulElement.store(e);
            ulSlot.store(AI_fn_ulXmlFirstAttribute(Cell(e)));
            std::this_thread::yield();
            ENG_fn_lReleaseXmlResource(d);
        }
        bDone.store(true);
    });
    std::string sBad;
    while (!bDone.load()) {
        const char* szText = AI_fn_szXmlGetText(Cell(ulElement.load()), nullptr);
        const char* szName = AI_fn_szXmlGetAttributeName(ulSlot.load());
        const u32 e = AI_fn_ulXmlChildElement(pDocument.load(), nullptr);
        const char* szValue = AI_fn_szXmlGetValue(Cell(e));
        for (const char* sz : {szText, szName, szValue})
            if (*sz && std::strcmp(sz, "t") && std::strcmp(sz, "k") && std::strcmp(sz, "Q"))
                sBad = sz;
        for (const char* sz : {szText, szName, szValue})
            AI_fn_vFreePoolString(sz);
    }
    oLoader.join();
    EXPECT_EQ(sBad, "");
    AI_fn_vFreeStringPool();
}

}  // namespace
}  // namespace kova_test
