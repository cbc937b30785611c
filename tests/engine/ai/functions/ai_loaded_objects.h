#pragma once
// The loader's table of loaded objects, for tests whose own fixture is of
// another kind: a key manager over an archive of one plain entry per type,
// where the test records objects it makes as the loaded ones of those
// entries. Engine functions that keep a loaded resource past the call ask
// this table whether a handle is one.
#include "engine/foundation/loa_big_fixture.h"

#include <vector>

namespace kova_test {

class LoadedObjects : public BigFileTest {
public:
    void TestBody() override {}
    // Entry n (key 0x700 + n) is of types[n].
    void Start(const std::vector<LOA_TypeId>& types)
    {
        SetUp();
        // The table knows an entry's type only when the type has a loader;
        // the test makes the objects itself, so it never runs.
        for (LOA_TypeId uwType : types)
            LOA_fn_lRegisterType([](s32, void*, u32, u32) -> void* { return nullptr; }, uwType);
        KovaTools::BigFileWriter w;
        for (size_t i = 0; i < types.size(); ++i)
            w.Add(u32(0x700 + i), types[i], KovaTools::MakeEntry(KovaTools::Bytes{1, 2, 3, 4}));
        ASSERT_TRUE(OpenMain(w));
    }
    void Stop() { TearDown(); }
    // The object becomes the loaded one of entry n.
    static void Record(u32 n, void* p) { ASSERT_TRUE(BIG_fn_bSetLoadedObject(BIG_fn_lKeyToIndex(0x700 + n), p)); }
};

}  // namespace kova_test
