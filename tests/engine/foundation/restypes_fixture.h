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
#include "tests/common/error_log.h"
#include "tests/engine/foundation/loa_big_fixture.h"
#include "tools/lib/foundation_writer.h"
#include "trov/core/trov_log.h"

#include <string>
#include <vector>

namespace kova_test {

class ResTypesTest : public BigFileTest {
protected:
    void TearDown() override
    {
        BIG_fn_vSetPackRootDestructor(nullptr);
        BigFileTest::TearDown();
    }

    std::vector<std::string>& Errors() { return m_Log.Errors(); }

    static void* ObjectOf(BIG_Key key) { return BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(key)); }

private:
    ErrorLog m_Log;
};

}  // namespace kova_test
