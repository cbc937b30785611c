#pragma once
// Fixture of the tests of the foundation's own resource types: the big-file
// fixture with the types registered as engine initialisation registers them,
// and the error log captured, so that a test can see whether an entry was
// refused.
#include "engine/foundation/big_packs.h"
#include "engine/effects/env_bundle_type.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/gdrv_transform_list.h"
#include "engine/world/col_volume_types.h"
#include "tests/engine/foundation/loa_big_fixture.h"
#include "tools/lib/foundation_writer.h"
#include "trov/core/trov_log.h"

#include <string>
#include <vector>

namespace kova_test {

class ResTypesTest : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        Errors().clear();
        ASSERT_TRUE(Trov::AddLogSink(Trov::Delegate::FromFunction(&OnLog)));
    }
    void TearDown() override
    {
        Trov::RemoveLogSink(Trov::Delegate::FromFunction(&OnLog));
        BIG_fn_vSetPackRootDestructor(nullptr);
        BigFileTest::TearDown();
    }

    static std::vector<std::string>& Errors()
    {
        static std::vector<std::string> s;
        return s;
    }
    static void OnLog(u32 level, const char* text)
    {
        if (level & Trov::LogError)
            Errors().push_back(text);
    }

    static void* ObjectOf(BIG_Key key) { return BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(key)); }
};

}  // namespace kova_test
