#pragma once
// Fuzz seeds are made by the writers in tools/, never hand-edited: a seed test
// checks that the saved files under fuzz/corpus/<target>/ are what the
// writers make, and with KOVA_WRITE_FUZZ_SEEDS set writes them again.
#include <gtest/gtest.h>
#include "kova_test_paths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/lib/big_writer.h"

namespace kova_test {

inline std::string FuzzSeedPath(const char* szTarget, std::size_t i, const char* szExtension)
{
    char name[32];
    std::snprintf(name, sizeof name, "seed-%02zu.%s", i, szExtension);
    return std::string(KOVA_SOURCE_DIR) + "/fuzz/corpus/" + szTarget + "/" + name;
}

inline void ExpectSavedSeeds(const std::vector<KovaTools::Bytes>& seeds, const char* szTarget,
                             const char* szExtension)
{
    const bool write = std::getenv("KOVA_WRITE_FUZZ_SEEDS") != nullptr;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = FuzzSeedPath(szTarget, i, szExtension);
        SCOPED_TRACE(path);
        if (write) {
            ASSERT_TRUE(KovaTools::WriteFileBytes(path, seeds[i]));
        }
        std::ifstream in(path, std::ios::binary);
        const KovaTools::Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(saved, seeds[i]);
    }
}

}  // namespace kova_test
