// The seed inputs of the shader cache file fuzz targets
// (fuzz/corpus/shc_{list,association,microcode}_fuzz/seed-*.bin) are made
// here by the writers: the test checks that the saved seeds are what the
// writers make, and with KOVA_WRITE_FUZZ_SEEDS set it writes them again.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "tests/fuzz_seeds.h"
#include "tools/lib/shader_cache_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

// Builds sets of shader cache files in memory, some well formed and some damaged on purpose, and
// hands each set to ExpectSavedSeeds under the name of its fuzz target. The three keys below are
// shared by the tests, so a change to one of them changes seeds of all three targets. The
// microcode seeds also depend on what the shader compiler returns.
const ShaderKey kA = MakeShaderKey(0xA, 6, 1);
const ShaderKey kB = MakeShaderKey(0xB, 1, 2, 4);
const ShaderKey kC = MakeShaderKey(0xC, 5, 1);

// Real microcode: a vertex shader as the compiler makes it.
Bytes VertexMicrocode()
{
    // The length passed on leaves out the terminating zero. The bytes are copied before Release,
    // because the pointer belongs to the buffer; a failed compile gives an empty result.
    static const char kText[] = "float4 VertexShader_Main(float4 p : POSITION) : POSITION { return p; }\n";
    s32 lError = 0;
    ID3DXBuffer* p = GDRV_fn_lCompileShader(kText, sizeof kText - 1, nullptr, "VertexShader_Main", 5, &lError, nullptr);
    if (!p)
        return {};
    const auto* pucData = static_cast<const std::uint8_t*>(p->GetBufferPointer());
    Bytes b(pucData, pucData + p->GetBufferSize());
    p->Release();
    return b;
}

}  // namespace

TEST(SHC_FuzzSeeds, ListSeedsAreWhatTheWriterMakes)
{
    Bytes oDamaged = ShaderListFile({kA, kB, kC});
    // The index is unchecked, so the three-key file must stay longer than 98 bytes.
    oDamaged[98] = '\n';
    kova_test::ExpectSavedSeeds({ShaderListFile({kA, kB, kC}), oDamaged, ShaderListFile({})}, "shc_list_fuzz",
                                "bin");
}

TEST(SHC_FuzzSeeds, AssociationSeedsAreWhatTheWriterMakes)
{
    ShaderCacheHeader stHeader;
    stHeader.pair0 = 7;
    ShaderCacheHeader stLong = stHeader;
    // The header claims nine records while four follow.
    stLong.count = 9;
    ShaderCacheHeader stByte20 = stHeader;
    stByte20.byte20 = '.';
    const std::vector<ShaderAssociation> aRecords = {{kA, kA, 24}, {kB, kA, 24}, {kC, kC, 100}, {kB, kC, 100}};
    kova_test::ExpectSavedSeeds({ShaderAssociationFile(stHeader, aRecords), ShaderAssociationFile(stLong, aRecords),
                                 ShaderAssociationFile(stByte20, aRecords)},
                                "shc_association_fuzz", "bin");
}

TEST(SHC_FuzzSeeds, MicrocodeSeedsAreWhatTheWriterMakes)
{
    const Bytes oCode = VertexMicrocode();
    // Stops the test before the cut below would step 40 bytes into an empty buffer.
    ASSERT_FALSE(oCode.empty());
    ShaderCacheHeader stHeader;
    stHeader.pair0 = 7;
    ShaderMicrocode stBadCrc{kC, oCode};
    stBadCrc.crc = 1;
    ShaderMicrocode stCut{kC, Bytes(oCode.begin(), oCode.begin() + 40)};
    ShaderMicrocode stLong{kA, oCode};
    // The declared size runs eight bytes past the code that is stored.
    stLong.size = static_cast<std::uint32_t>(oCode.size() + 8);
    kova_test::ExpectSavedSeeds({ShaderMicrocodeFile(stHeader, {{kA, oCode}, {kB, Bytes(48, 0x5A)}, stBadCrc}),
                                 ShaderMicrocodeFile(stHeader, {stCut, {kB, oCode}}),
                                 ShaderMicrocodeFile(stHeader, {stLong})},
                                "shc_microcode_fuzz", "bin");
}
