// The driver's record of the shader constants, shaders, vertex declaration,
// render and sampler states it gave the device while a list draws, and the
// setters that consult it.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"

#include <algorithm>
#include <cstring>

namespace {

GDRV_st_StateShadow* Shadow()
{
    return GDRV_g_poDriver ? &GDRV_g_poDriver->m_stShadow : nullptr;
}

IDirect3DDevice9* Device()
{
    return GDRV_g_poDriver ? GDRV_g_poDriver->m_pDevice : nullptr;
}

void Forget(GDRV_st_StateShadow& st)
{
    std::memset(st.m_aullVertexFloatsKnown, 0, sizeof st.m_aullVertexFloatsKnown);
    std::memset(st.m_aullPixelFloatsKnown, 0, sizeof st.m_aullPixelFloatsKnown);
    st.m_ullVertexIntsKnown = st.m_ullVertexBoolsKnown = st.m_ullPixelBoolsKnown = 0;
    st.m_bVertexShaderKnown = st.m_bPixelShaderKnown = st.m_bDeclarationKnown = 0;
    std::memset(st.m_aullRenderStatesKnown, 0, sizeof st.m_aullRenderStatesKnown);
    std::memset(st.m_auwSamplerStatesKnown, 0, sizeof st.m_auwSamplerStatesKnown);
}

// Bits ulFirst .. ulFirst + ulCount - 1 of a word array, a word at a time:
// the walk of a list asks this a dozen times a draw.
template <class Word>
bool ForEachWord(u32 ulFirst, u32 ulCount, Word fWord)
{
    const u32 ulEnd = ulFirst + ulCount;
    for (u32 r = ulFirst; r < ulEnd;) {
        const u32 ulBit = r % 64;
        const u32 ulBits = std::min<u32>(64 - ulBit, ulEnd - r);
        const u64 ullMask = (ulBits == 64 ? ~u64(0) : (u64(1) << ulBits) - 1) << ulBit;
        if (!fWord(r / 64, ullMask))
            return false;
        r += ulBits;
    }
    return true;
}

bool AllKnown(const u64* aullKnown, u32 ulFirst, u32 ulCount)
{
    return ForEachWord(ulFirst, ulCount, [&](u32 w, u64 m) { return (aullKnown[w] & m) == m; });
}

void MarkKnown(u64* aullKnown, u32 ulFirst, u32 ulCount)
{
    ForEachWord(ulFirst, ulCount, [&](u32 w, u64 m) {
        aullKnown[w] |= m;
        return true;
    });
}

// True when registers [ulFirst, ulFirst + ulCount) are known to hold pData
// already; otherwise records pData as their value (the caller then writes
// the device). A range the device would refuse is never recorded: the
// device answers it.
template <u32 ulWidth, class T>
inline bool AlreadyHeld(T* aValues, u64* aullKnown, u32 ulRegisters, u32 ulFirst, const T* pData, u32 ulCount)
{
    static_assert(sizeof(T) == 4);
    if (!pData || ulCount == 0 || ulFirst >= ulRegisters || ulCount > ulRegisters - ulFirst)
        return false;
    if (ulCount == 1) {
        // Most writes are one register: its values compared as one block.
        T* pHeld = aValues + std::size_t(ulFirst) * ulWidth;
        u64& ullWord = aullKnown[ulFirst / 64];
        const u64 ullBit = u64(1) << (ulFirst % 64);
        if ((ullWord & ullBit) && std::memcmp(pHeld, pData, ulWidth * sizeof(T)) == 0)
            return true;
        std::memcpy(pHeld, pData, ulWidth * sizeof(T));
        ullWord |= ullBit;
        return false;
    }
    // Compared as bits: the same bits are the same upload, whatever floats
    // they make.
    T* pHeld = aValues + std::size_t(ulFirst) * ulWidth;
    const std::size_t bytes = std::size_t(ulCount) * ulWidth * sizeof(T);
    if (std::memcmp(pHeld, pData, bytes) == 0) {
        if (AllKnown(aullKnown, ulFirst, ulCount))
            return true;
    } else {
        std::memcpy(pHeld, pData, bytes);
    }
    MarkKnown(aullKnown, ulFirst, ulCount);
    return false;
}

template <class T>
bool AlreadyBound(T* pObject, T*& pHeld, u8& bKnown)
{
    GDRV_st_StateShadow* pst = Shadow();
    if (!pst || pst->m_lDepth <= 0)
        return false;
    if (bKnown && pHeld == pObject)
        return true;
    pHeld = pObject;
    bKnown = 1;
    ++pst->m_ulChanges;
    return false;
}

}  // namespace

// Only a list counts what it sends; the count moves at its begin and end
// too, so that nothing counted outside one compares equal inside it.
void GDRV_fn_vBeginStateShadow()
{
    GDRV_st_StateShadow* pst = Shadow();
    if (!pst)
        return;
    if (pst->m_lDepth++ == 0) {
        Forget(*pst);
        ++pst->m_ulChanges;
    }
}

void GDRV_fn_vEndStateShadow()
{
    GDRV_st_StateShadow* pst = Shadow();
    if (!pst || pst->m_lDepth <= 0)
        return;
    if (--pst->m_lDepth == 0) {
        Forget(*pst);
        ++pst->m_ulChanges;
    }
}

namespace {

// Writes a range of one register file through the record: fWrite(pDevice)
// sends it when the device does not hold it already.
template <u32 ulWidth, class T, class Write>
void SetRegisters(T* aValues, u64* aullKnown, u32 ulRegisters, u32 ulFirst, const T* pData, u32 ulCount, Write fWrite)
{
    IDirect3DDevice9* pDevice = GDRV_g_poDriver->m_pDevice;
    if (!pDevice)
        return;
    GDRV_st_StateShadow& st = GDRV_g_poDriver->m_stShadow;
    if (st.m_lDepth <= 0) {
        fWrite(pDevice);
    } else if (!AlreadyHeld<ulWidth>(aValues, aullKnown, ulRegisters, ulFirst, pData, ulCount)) {
        ++st.m_ulChanges;
        fWrite(pDevice);
    }
}

GDRV_st_StateShadow& Record()
{
    return GDRV_g_poDriver->m_stShadow;
}

}  // namespace

void GDRV_fn_vSetVertexShaderConstants(u32 ulFirstRegister, const f32* pfData, u32 ulCount)
{
    if (GDRV_g_poDriver)
        SetRegisters<4>(Record().m_afVertexFloats, Record().m_aullVertexFloatsKnown, GDRV_C_ulVertexFloatRegisters,
                        ulFirstRegister, pfData, ulCount,
                        [&](IDirect3DDevice9* p) { p->SetVertexShaderConstantF(ulFirstRegister, pfData, ulCount); });
}

void GDRV_fn_vSetPixelShaderConstants(u32 ulFirstRegister, const f32* pfData, u32 ulCount)
{
    if (GDRV_g_poDriver)
        SetRegisters<4>(Record().m_afPixelFloats, Record().m_aullPixelFloatsKnown, GDRV_C_ulPixelFloatRegisters,
                        ulFirstRegister, pfData, ulCount,
                        [&](IDirect3DDevice9* p) { p->SetPixelShaderConstantF(ulFirstRegister, pfData, ulCount); });
}

void GDRV_fn_vSetVertexShaderInts(u32 ulFirstRegister, const s32* plData, u32 ulCount)
{
    if (GDRV_g_poDriver)
        SetRegisters<4>(Record().m_alVertexInts, &Record().m_ullVertexIntsKnown, GDRV_C_ulIntRegisters,
                        ulFirstRegister, plData, ulCount,
                        [&](IDirect3DDevice9* p) { p->SetVertexShaderConstantI(ulFirstRegister, plData, ulCount); });
}

void GDRV_fn_vSetVertexShaderBools(u32 ulFirstRegister, const BOOL* plData, u32 ulCount)
{
    if (GDRV_g_poDriver)
        SetRegisters<1>(Record().m_alVertexBools, &Record().m_ullVertexBoolsKnown, GDRV_C_ulBoolRegisters,
                        ulFirstRegister, plData, ulCount,
                        [&](IDirect3DDevice9* p) { p->SetVertexShaderConstantB(ulFirstRegister, plData, ulCount); });
}

void GDRV_fn_vSetPixelShaderBools(u32 ulFirstRegister, const BOOL* plData, u32 ulCount)
{
    if (GDRV_g_poDriver)
        SetRegisters<1>(Record().m_alPixelBools, &Record().m_ullPixelBoolsKnown, GDRV_C_ulBoolRegisters,
                        ulFirstRegister, plData, ulCount,
                        [&](IDirect3DDevice9* p) { p->SetPixelShaderConstantB(ulFirstRegister, plData, ulCount); });
}

void GDRV_cl_Driver::vSetPixelShader(const GDRV_st_Shader* pstShader)
{
    auto* pShader = pstShader ? static_cast<IDirect3DPixelShader9*>(pstShader->m_pShader) : nullptr;
    if (!AlreadyBound(pShader, m_stShadow.m_pPixelShader, m_stShadow.m_bPixelShaderKnown))
        m_pDevice->SetPixelShader(pShader);
}

void GDRV_fn_vSetVertexShader(const GDRV_st_Shader* pstShader)
{
    GDRV_st_StateShadow& st = GDRV_g_poDriver->m_stShadow;
    auto* pShader = pstShader ? static_cast<IDirect3DVertexShader9*>(pstShader->m_pShader) : nullptr;
    if (!AlreadyBound(pShader, st.m_pVertexShader, st.m_bVertexShaderKnown))
        GDRV_g_poDriver->m_pDevice->SetVertexShader(pShader);
}

void GDRV_fn_vBindVertexDeclaration(IDirect3DVertexDeclaration9* pDeclaration)
{
    IDirect3DDevice9* pDevice = Device();
    if (!pDevice)
        return;
    GDRV_st_StateShadow& st = GDRV_g_poDriver->m_stShadow;
    if (!AlreadyBound(pDeclaration, st.m_pDeclaration, st.m_bDeclarationKnown))
        pDevice->SetVertexDeclaration(pDeclaration);
}

void GDRV_fn_vSetVertexDeclaration(u32 ulIndex)
{
    const GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    GDRV_fn_vBindVertexDeclaration(poDriver->m_ppDeclarations && ulIndex < poDriver->m_uwDeclarationCount
                                       ? poDriver->m_ppDeclarations[ulIndex]
                                       : nullptr);
}

// A state write goes to the device unless a list draws and the record says
// the device holds the value already.
void GDRV_cl_Driver::vSetRenderState(u32 ulState, u32 ulValue)
{
    if (!m_pDevice)
        return;
    GDRV_st_StateShadow& st = m_stShadow;
    const bool bRecorded = st.m_lDepth > 0 && ulState < GDRV_C_ulShadowRenderStates;
    u64& ullWord = st.m_aullRenderStatesKnown[bRecorded ? ulState / 64 : 0];
    const u64 ullBit = u64(1) << (ulState % 64);
    if (bRecorded && (ullWord & ullBit) && st.m_aulRenderStates[ulState] == ulValue)
        return;
    if (st.m_lDepth > 0)
        ++st.m_ulChanges;
    const HRESULT hr = m_pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(ulState), ulValue);
    if (!bRecorded)
        return;
    // A value the device refused is not what it holds.
    if (SUCCEEDED(hr)) {
        st.m_aulRenderStates[ulState] = ulValue;
        ullWord |= ullBit;
    } else {
        ullWord &= ~ullBit;
    }
}

void GDRV_cl_Driver::vSetSamplerState(u32 ulSampler, u32 ulType, u32 ulValue)
{
    if (!m_pDevice)
        return;
    GDRV_st_StateShadow& st = m_stShadow;
    // The vertex samplers (257 and up) are not recorded.
    const bool bRecorded =
        st.m_lDepth > 0 && ulSampler < GDRV_C_ulShadowSamplers && ulType < GDRV_C_ulShadowSamplerStates;
    u16& uwKnown = st.m_auwSamplerStatesKnown[bRecorded ? ulSampler : 0];
    const u16 uwBit = static_cast<u16>(1u << (bRecorded ? ulType : 0));
    if (bRecorded && (uwKnown & uwBit) && st.m_aaulSamplerStates[ulSampler][ulType] == ulValue)
        return;
    if (st.m_lDepth > 0)
        ++st.m_ulChanges;
    const HRESULT hr = m_pDevice->SetSamplerState(ulSampler, static_cast<D3DSAMPLERSTATETYPE>(ulType), ulValue);
    if (!bRecorded)
        return;
    if (SUCCEEDED(hr)) {
        st.m_aaulSamplerStates[ulSampler][ulType] = ulValue;
        uwKnown = static_cast<u16>(uwKnown | uwBit);
    } else {
        uwKnown = static_cast<u16>(uwKnown & ~uwBit);
    }
}

void GDRV_fn_vSetRenderState(u32 ulState, u32 ulValue)
{
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->vSetRenderState(ulState, ulValue);
}

void GDRV_fn_vSetSamplerState(u32 ulSampler, u32 ulType, u32 ulValue)
{
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->vSetSamplerState(ulSampler, ulType, ulValue);
}

u32 GDRV_fn_ulStateChanges()
{
    const GDRV_st_StateShadow* pst = Shadow();
    return pst && pst->m_lDepth > 0 ? pst->m_ulChanges : 0;
}
