#pragma once
// What the shader assembler or compiler gave back: its result, the code as
// DWORDs and the error text, with both buffers released (each must reach a
// count of 0).
#include "platform/d3dx9/d3dx9.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct ShaderOutput {
    HRESULT m_hResult = E_FAIL;
    std::vector<DWORD> m_aulCode;
    std::string m_sErrors;
};

inline ShaderOutput TakeShaderOutput(HRESULT hResult, ID3DXBuffer* pCode, ID3DXBuffer* pErrors)
{
    ShaderOutput st;
    st.m_hResult = hResult;
    if (pCode) {
        const DWORD* pul = static_cast<const DWORD*>(pCode->GetBufferPointer());
        st.m_aulCode.assign(pul, pul + pCode->GetBufferSize() / sizeof(DWORD));
        EXPECT_EQ(pCode->Release(), 0u);
    }
    if (pErrors) {
        st.m_sErrors = static_cast<const char*>(pErrors->GetBufferPointer());
        EXPECT_EQ(pErrors->Release(), 0u);
    }
    return st;
}
