#pragma once
// The engine's HLSL include handler for tests that compile a built-in
// source themselves, so that the compiler's error text reaches the test.
#include "engine/graphicdxkit/gdrv_hlsl.h"

class GDRV_TestInclude final : public ID3DXInclude {
public:
    HRESULT Open(D3DXINCLUDE_TYPE eType, const char* szName, const void* pParent, const void** ppData,
                 UINT* pulBytes) override
    {
        return GDRV_fn_lOpenHlslInclude(this, eType, szName, pParent, ppData, pulBytes);
    }
    HRESULT Close(const void* pData) override
    {
        GDRV_fn_vCloseHlslInclude(this, pData);
        return S_OK;
    }
};
