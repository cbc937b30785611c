// The OpenGL back end's shader translation refuses a module the SPIR-V
// validator refuses, with the validator's words, before SPIRV-Cross reads it.
#include "platform/d3d9/gl/gl_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova_test {
namespace {

// The least pixel shader: an entry point whose body returns, ids 1 to 4.
std::vector<u32> ReturningPixelShader(u32 ulBound)
{
    return {
        0x07230203, 0x00010000, 0, ulBound, 0,
        (2u << 16) | 17, 1,                                 // OpCapability Shader
        (3u << 16) | 14, 0, 1,                              // OpMemoryModel Logical GLSL450
        (5u << 16) | 15, 4, 3, 0x6E69616D, 0,               // OpEntryPoint Fragment %3 "main"
        (3u << 16) | 16, 3, 7,                              // OpExecutionMode %3 OriginUpperLeft
        (2u << 16) | 19, 1,                                 // %1 = OpTypeVoid
        (3u << 16) | 33, 2, 1,                              // %2 = OpTypeFunction %1
        (5u << 16) | 54, 1, 3, 0, 2,                        // %3 = OpFunction %1 None %2
        (2u << 16) | 248, 4,                                // %4 = OpLabel
        (1u << 16) | 253,                                   // OpReturn
        (1u << 16) | 56,                                    // OpFunctionEnd
    };
}

TEST(GL_Shaders, AModuleUsingIdsPastItsBoundIsRefusedWithTheValidatorsMessage)
{
    const std::vector<u32> aulGood = ReturningPixelShader(5);
    D3D9::GL::ShaderInfo stGood;
    std::string sReason;
    EXPECT_TRUE(D3D9::GL::Translate(aulGood.data(), u32(aulGood.size()), true, &stGood, &sReason)) << sReason;

    const std::vector<u32> aulBound1 = ReturningPixelShader(1);
    D3D9::GL::ShaderInfo stBad;
    sReason.clear();
    EXPECT_FALSE(D3D9::GL::Translate(aulBound1.data(), u32(aulBound1.size()), true, &stBad, &sReason));
    EXPECT_EQ(sReason.rfind("invalid SPIR-V: ", 0), 0u) << sReason;
    EXPECT_NE(sReason.find("bound"), std::string::npos) << sReason;
    EXPECT_TRUE(stBad.m_sGlsl.empty());
}

}  // namespace
}  // namespace kova_test
