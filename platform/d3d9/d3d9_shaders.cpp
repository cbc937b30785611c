// Shader objects and the check of their microcode: a SPIR-V module followed
// by the end word.
#include "platform/d3d9/d3d9_device.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace D3D9 {
namespace {

constexpr DWORD kSpirvMagic = 0x07230203;
constexpr u32 kHeaderWords = 5;
// Far beyond any shader of the shader models we stand in for: what a device
// reads of microcode handed over without its size.
constexpr u32 kMaxWords = 1u << 22;

constexpr u32 kOpEntryPoint = 15;
constexpr u32 kOpFunction = 54;
constexpr u32 kOpFunctionEnd = 56;

}  // namespace

u32 MicrocodeWords(const DWORD* pulCode, u32 ulExecutionModel, u32 ulAvailable)
{
    // Every word is read only once it is known to lie within what is
    // available, and the header word by word, so that a short or foreign
    // block is refused before anything past its end is touched.
    if (ulAvailable < kHeaderWords + 1 || pulCode[0] != kSpirvMagic)
        return 0;
    for (u32 i = 1; i < kHeaderWords; ++i)
        if (pulCode[i] == D3DSHADER_END)
            return 0;
    // Version 1.x as 0x0001xx00; an id bound; the reserved word 0.
    const DWORD ulVersion = pulCode[1];
    if ((ulVersion & 0xFFFF00FFu) != 0x00010000u || pulCode[3] == 0 || pulCode[4] != 0)
        return 0;

    u32 ulEntryPoints = 0;
    bool bStageMatches = false;
    DWORD ulEntryFunction = 0;
    bool bInFunction = false;
    bool bEntryDefined = false;
    u32 i = kHeaderWords;
    while (pulCode[i] != D3DSHADER_END) {
        const DWORD ulInstruction = pulCode[i];
        const u32 ulCount = ulInstruction >> 16;
        const u32 ulOpcode = ulInstruction & 0xFFFF;
        // The instruction and the word after it (the next instruction, or
        // the end word) must lie within what is available.
        if (ulCount == 0 || u64(i) + ulCount >= ulAvailable)
            return 0;
        switch (ulOpcode) {
        case kOpEntryPoint:
            if (ulCount < 4)
                return 0;
            ++ulEntryPoints;
            bStageMatches = ulExecutionModel == kAnyModel || pulCode[i + 1] == ulExecutionModel;
            ulEntryFunction = pulCode[i + 2];
            break;
        case kOpFunction:
            if (ulCount != 5 || bInFunction)
                return 0;
            bInFunction = true;
            bEntryDefined = bEntryDefined || (ulEntryPoints > 0 && pulCode[i + 2] == ulEntryFunction);
            break;
        case kOpFunctionEnd:
            if (!bInFunction)
                return 0;
            bInFunction = false;
            break;
        default:
            break;
        }
        i += ulCount;
    }
    // A module cut short loses its function ends, or the entry point's body.
    if (ulEntryPoints != 1 || !bStageMatches || bInFunction || !bEntryDefined)
        return 0;
    return i + 1;
}

template <class I>
ShaderObject<I>::ShaderObject(Device* pDevice, std::vector<DWORD> aulCode)
    : ChildObject<I>(pDevice, D3DPOOL_MANAGED, 1, true), m_aulCode(std::move(aulCode))
{
}

template <class I>
HRESULT ShaderObject<I>::GetFunction(void* pData, UINT* pSizeOfData)
{
    Guard g(D3D9::Lock());
    if (!pSizeOfData)
        return this->m_pDevice->Invalid();
    const UINT ulBytes = static_cast<UINT>(m_aulCode.size() * sizeof(DWORD));
    if (!pData) {
        *pSizeOfData = ulBytes;
        return D3D_OK;
    }
    if (*pSizeOfData < ulBytes)
        return this->m_pDevice->Invalid();
    std::memcpy(pData, m_aulCode.data(), ulBytes);
    *pSizeOfData = ulBytes;
    return D3D_OK;
}

template class ShaderObject<IDirect3DVertexShader9>;
template class ShaderObject<IDirect3DPixelShader9>;

}  // namespace D3D9

UINT D3D9_fn_ulMicrocodeBytes(const DWORD* pulCode, UINT ulBytes)
{
    if (!pulCode)
        return 0;
    return D3D9::MicrocodeWords(pulCode, D3D9::kAnyModel, ulBytes / sizeof(DWORD)) * sizeof(DWORD);
}

namespace D3D9 {

namespace {

constexpr u32 kVertexModel = 0;
constexpr u32 kFragmentModel = 4;

template <class TShader, class I>
HRESULT CreateShader(Device* pDevice, const DWORD* pulCode, u32 ulModel, I** ppShader)
{
    Guard g(Lock());
    if (!ppShader)
        return pDevice->Invalid();
    *ppShader = nullptr;
    if (!pulCode)
        return pDevice->Invalid();
    const u32 ulWords = MicrocodeWords(pulCode, ulModel, kMaxWords);
    if (ulWords == 0)
        return pDevice->Invalid();
    if (pDevice->m_pGl &&
        !pDevice->m_pGl->TakeTurn(ulModel == kFragmentModel ? "CreatePixelShader" : "CreateVertexShader"))
        return D3DERR_INVALIDCALL;
    // The code is copied before the shader is made, so that memory running
    // out leaves nothing half made.
    std::vector<DWORD> aulCode;
    try {
        aulCode.assign(pulCode, pulCode + ulWords);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    auto* p = new (std::nothrow) TShader(pDevice, std::move(aulCode));
    if (!p)
        return E_OUTOFMEMORY;
    if (pDevice->m_pGl) {
        // The translation into the driver's language builds standard
        // containers: memory running out there is this call's answer.
        HRESULT hr;
        try {
            hr = pDevice->m_pGl->MakeShader(*p, pulCode, ulWords, ulModel == kFragmentModel);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        if (FAILED(hr)) {
            p->Release();
            return hr == D3DERR_INVALIDCALL ? pDevice->Invalid() : hr;
        }
    }
    *ppShader = p;
    return D3D_OK;
}

}  // namespace

HRESULT Device::CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader)
{
    return CreateShader<VertexShader>(this, pFunction, kVertexModel, ppShader);
}

HRESULT Device::CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader)
{
    return CreateShader<PixelShader>(this, pFunction, kFragmentModel, ppShader);
}

}  // namespace D3D9
