// The driver's record of the shader constants, shaders and vertex
// declaration it gave the device while a list draws, and the setters that
// consult it.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"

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
}

// Bits ulFirst .. ulFirst + ulCount - 1 of a word array.
bool AllKnown(const u64* aullKnown, u32 ulFirst, u32 ulCount)
{
    for (u32 r = ulFirst; r < ulFirst + ulCount; ++r)
        if (!((aullKnown[r / 64] >> (r % 64)) & 1))
            return false;
    return true;
}

void MarkKnown(u64* aullKnown, u32 ulFirst, u32 ulCount)
{
    for (u32 r = ulFirst; r < ulFirst + ulCount; ++r)
        aullKnown[r / 64] |= u64(1) << (r % 64);
}

// True when registers [ulFirst, ulFirst + ulCount) are known to hold pData
// already; otherwise records pData as their value (the caller then writes
// the device). A range the device would refuse is never recorded: the
// device answers it.
template <class T>
bool AlreadyHeld(T* aValues, u64* aullKnown, u32 ulRegisters, u32 ulWidth, u32 ulFirst, const T* pData, u32 ulCount)
{
    static_assert(sizeof(T) == 4);
    const GDRV_st_StateShadow* pst = Shadow();
    if (!pst || pst->m_lDepth <= 0 || !pData || ulCount == 0 || ulFirst >= ulRegisters ||
        ulCount > ulRegisters - ulFirst)
        return false;
    T* pHeld = aValues + std::size_t(ulFirst) * ulWidth;
    const u32 ulValues = ulCount * ulWidth;
    if (AllKnown(aullKnown, ulFirst, ulCount)) {
        // Compared as bits: the same bits are the same upload, whatever
        // floats they make. Value by value, as the ranges are short.
        u32 i = 0;
        while (i < ulValues && std::memcmp(pHeld + i, pData + i, sizeof(T)) == 0)
            ++i;
        if (i == ulValues)
            return true;
    }
    std::memcpy(pHeld, pData, std::size_t(ulValues) * sizeof(T));
    MarkKnown(aullKnown, ulFirst, ulCount);
    return false;
}

template <class T>
bool AlreadyBound(T* pObject, T*& pHeld, u8& bKnown)
{
    const GDRV_st_StateShadow* pst = Shadow();
    if (!pst || pst->m_lDepth <= 0)
        return false;
    if (bKnown && pHeld == pObject)
        return true;
    pHeld = pObject;
    bKnown = 1;
    return false;
}

}  // namespace

void GDRV_fn_vBeginStateShadow()
{
    GDRV_st_StateShadow* pst = Shadow();
    if (!pst)
        return;
    if (pst->m_lDepth++ == 0)
        Forget(*pst);
}

void GDRV_fn_vEndStateShadow()
{
    GDRV_st_StateShadow* pst = Shadow();
    if (!pst || pst->m_lDepth <= 0)
        return;
    if (--pst->m_lDepth == 0)
        Forget(*pst);
}

namespace {

// Writes a range of one register file through the record: fWrite(pDevice)
// sends it when the device does not hold it already.
template <class T, class Write>
void SetRegisters(T* aValues, u64* aullKnown, u32 ulRegisters, u32 ulWidth, u32 ulFirst, const T* pData, u32 ulCount,
                  Write fWrite)
{
    if (IDirect3DDevice9* pDevice = Device();
        pDevice && !AlreadyHeld(aValues, aullKnown, ulRegisters, ulWidth, ulFirst, pData, ulCount))
        fWrite(pDevice);
}

GDRV_st_StateShadow& Record()
{
    return GDRV_g_poDriver->m_stShadow;
}

}  // namespace

void GDRV_fn_vSetVertexShaderConstants(u32 ulFirstRegister, const f32* pfData, u32 ulCount)
{
    if (GDRV_g_poDriver)
        SetRegisters(Record().m_afVertexFloats, Record().m_aullVertexFloatsKnown, GDRV_C_ulVertexFloatRegisters, 4,
                     ulFirstRegister, pfData, ulCount,
                     [&](IDirect3DDevice9* p) { p->SetVertexShaderConstantF(ulFirstRegister, pfData, ulCount); });
}

void GDRV_fn_vSetPixelShaderConstants(u32 ulFirstRegister, const f32* pfData, u32 ulCount)
{
    if (GDRV_g_poDriver)
        SetRegisters(Record().m_afPixelFloats, Record().m_aullPixelFloatsKnown, GDRV_C_ulPixelFloatRegisters, 4,
                     ulFirstRegister, pfData, ulCount,
                     [&](IDirect3DDevice9* p) { p->SetPixelShaderConstantF(ulFirstRegister, pfData, ulCount); });
}

void GDRV_fn_vSetVertexShaderInts(u32 ulFirstRegister, const s32* plData, u32 ulCount)
{
    if (GDRV_g_poDriver)
        SetRegisters(Record().m_alVertexInts, &Record().m_ullVertexIntsKnown, GDRV_C_ulIntRegisters, 4,
                     ulFirstRegister, plData, ulCount,
                     [&](IDirect3DDevice9* p) { p->SetVertexShaderConstantI(ulFirstRegister, plData, ulCount); });
}

void GDRV_fn_vSetVertexShaderBools(u32 ulFirstRegister, const BOOL* plData, u32 ulCount)
{
    if (GDRV_g_poDriver)
        SetRegisters(Record().m_alVertexBools, &Record().m_ullVertexBoolsKnown, GDRV_C_ulBoolRegisters, 1,
                     ulFirstRegister, plData, ulCount,
                     [&](IDirect3DDevice9* p) { p->SetVertexShaderConstantB(ulFirstRegister, plData, ulCount); });
}

void GDRV_fn_vSetPixelShaderBools(u32 ulFirstRegister, const BOOL* plData, u32 ulCount)
{
    if (GDRV_g_poDriver)
        SetRegisters(Record().m_alPixelBools, &Record().m_ullPixelBoolsKnown, GDRV_C_ulBoolRegisters, 1,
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
