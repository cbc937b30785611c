// The driver's record of the shader constants and the vertex declaration it
// gave the device while a list draws. Whether a setter reached the device is
// seen by writing a marker straight to the device first: a write the driver
// holds back leaves the marker in place.
#include "gdrv_fixture.h"

#include <functional>
#include <vector>

namespace {

class GDRV_Shadow : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
    }
};

// One kind of register: a write through the driver, a write straight to the
// device, and what the device holds, as four numbers per register (the
// booleans as one).
struct RegisterKind {
    const char* m_szName;
    u32 m_ulRegisters;
    u32 m_ulWidth;
    std::function<void(u32, const std::vector<s32>&)> m_fnThroughDriver;
    std::function<void(IDirect3DDevice9*, u32, const std::vector<s32>&)> m_fnDirect;
    std::function<std::vector<s32>(IDirect3DDevice9*, u32, u32)> m_fnHeld;
};

std::vector<f32> Floats(const std::vector<s32>& al)
{
    return std::vector<f32>(al.begin(), al.end());
}

std::vector<RegisterKind> Kinds()
{
    auto HeldFloats = [](bool bPixel) {
        return [bPixel](IDirect3DDevice9* p, u32 r, u32 n) {
            std::vector<f32> af(4 * n);
            bPixel ? p->GetPixelShaderConstantF(r, af.data(), n) : p->GetVertexShaderConstantF(r, af.data(), n);
            return std::vector<s32>(af.begin(), af.end());
        };
    };
    auto HeldBools = [](bool bPixel) {
        return [bPixel](IDirect3DDevice9* p, u32 r, u32 n) {
            std::vector<BOOL> al(n);
            bPixel ? p->GetPixelShaderConstantB(r, al.data(), n) : p->GetVertexShaderConstantB(r, al.data(), n);
            return std::vector<s32>(al.begin(), al.end());
        };
    };
    return {
        {"vertex floats", GDRV_C_ulVertexFloatRegisters, 4,
         [](u32 r, const std::vector<s32>& a) { GDRV_fn_vSetVertexShaderConstants(r, Floats(a).data(), u32(a.size() / 4)); },
         [](IDirect3DDevice9* p, u32 r, const std::vector<s32>& a) {
             p->SetVertexShaderConstantF(r, Floats(a).data(), u32(a.size() / 4));
         },
         HeldFloats(false)},
        {"pixel floats", GDRV_C_ulPixelFloatRegisters, 4,
         [](u32 r, const std::vector<s32>& a) { GDRV_fn_vSetPixelShaderConstants(r, Floats(a).data(), u32(a.size() / 4)); },
         [](IDirect3DDevice9* p, u32 r, const std::vector<s32>& a) {
             p->SetPixelShaderConstantF(r, Floats(a).data(), u32(a.size() / 4));
         },
         HeldFloats(true)},
        {"vertex ints", GDRV_C_ulIntRegisters, 4,
         [](u32 r, const std::vector<s32>& a) { GDRV_fn_vSetVertexShaderInts(r, a.data(), u32(a.size() / 4)); },
         [](IDirect3DDevice9* p, u32 r, const std::vector<s32>& a) {
             p->SetVertexShaderConstantI(r, a.data(), u32(a.size() / 4));
         },
         [](IDirect3DDevice9* p, u32 r, u32 n) {
             std::vector<s32> al(4 * n);
             p->GetVertexShaderConstantI(r, al.data(), n);
             return al;
         }},
        {"vertex bools", GDRV_C_ulBoolRegisters, 1,
         [](u32 r, const std::vector<s32>& a) { GDRV_fn_vSetVertexShaderBools(r, a.data(), u32(a.size())); },
         [](IDirect3DDevice9* p, u32 r, const std::vector<s32>& a) {
             p->SetVertexShaderConstantB(r, a.data(), u32(a.size()));
         },
         HeldBools(false)},
        {"pixel bools", GDRV_C_ulBoolRegisters, 1,
         [](u32 r, const std::vector<s32>& a) { GDRV_fn_vSetPixelShaderBools(r, a.data(), u32(a.size())); },
         [](IDirect3DDevice9* p, u32 r, const std::vector<s32>& a) {
             p->SetPixelShaderConstantB(r, a.data(), u32(a.size()));
         },
         HeldBools(true)},
    };
}

// n registers' worth of one value (1 or 0 for the booleans).
std::vector<s32> Value(const RegisterKind& k, u32 n, s32 l)
{
    return std::vector<s32>(std::size_t(n) * k.m_ulWidth, k.m_ulWidth == 1 ? (l != 0) : l);
}

TEST_F(GDRV_Shadow, WhileAListDrawsOnlyChangedRegistersReachTheDevice)
{
    for (const RegisterKind& k : Kinds()) {
        SCOPED_TRACE(k.m_szName);
        const u32 r = 3;
        GDRV_fn_vBeginStateShadow();
        k.m_fnThroughDriver(r, Value(k, 2, 1));
        EXPECT_EQ(k.m_fnHeld(Device(), r, 2), Value(k, 2, 1));

        // The same value again is held back: the marker stays.
        k.m_fnDirect(Device(), r, Value(k, 2, 0));
        k.m_fnThroughDriver(r, Value(k, 2, 1));
        EXPECT_EQ(k.m_fnHeld(Device(), r, 2), Value(k, 2, 0));

        // A range that reaches one register the driver never wrote goes
        // through whole, and so does a changed value.
        k.m_fnThroughDriver(r + 1, Value(k, 2, 1));
        EXPECT_EQ(k.m_fnHeld(Device(), r + 1, 2), Value(k, 2, 1));
        k.m_fnDirect(Device(), r, Value(k, 1, 1));
        k.m_fnThroughDriver(r, Value(k, 1, 0));
        EXPECT_EQ(k.m_fnHeld(Device(), r, 1), Value(k, 1, 0));
        GDRV_fn_vEndStateShadow();
    }
}

TEST_F(GDRV_Shadow, OutsideAListEveryWriteReachesTheDeviceAndNothingStaysRemembered)
{
    for (const RegisterKind& k : Kinds()) {
        SCOPED_TRACE(k.m_szName);
        const u32 r = 5;
        // Nested lists: the inner end keeps the outer list's record.
        GDRV_fn_vBeginStateShadow();
        GDRV_fn_vBeginStateShadow();
        k.m_fnThroughDriver(r, Value(k, 1, 1));
        GDRV_fn_vEndStateShadow();
        k.m_fnDirect(Device(), r, Value(k, 1, 0));
        k.m_fnThroughDriver(r, Value(k, 1, 1));
        EXPECT_EQ(k.m_fnHeld(Device(), r, 1), Value(k, 1, 0));
        GDRV_fn_vEndStateShadow();

        // After the list the device may be written by anyone: the driver
        // writes what it is asked, and the next list starts knowing nothing.
        k.m_fnDirect(Device(), r, Value(k, 1, 0));
        k.m_fnThroughDriver(r, Value(k, 1, 1));
        EXPECT_EQ(k.m_fnHeld(Device(), r, 1), Value(k, 1, 1));
        k.m_fnDirect(Device(), r, Value(k, 1, 0));
        GDRV_fn_vBeginStateShadow();
        k.m_fnThroughDriver(r, Value(k, 1, 1));
        EXPECT_EQ(k.m_fnHeld(Device(), r, 1), Value(k, 1, 1));
        GDRV_fn_vEndStateShadow();
        // An end without a begin changes nothing.
        GDRV_fn_vEndStateShadow();
        k.m_fnDirect(Device(), r, Value(k, 1, 0));
        k.m_fnThroughDriver(r, Value(k, 1, 1));
        EXPECT_EQ(k.m_fnHeld(Device(), r, 1), Value(k, 1, 1));
    }
}

TEST_F(GDRV_Shadow, ARangeTheDeviceRefusesIsNeitherRecordedNorHeldBack)
{
    for (const RegisterKind& k : Kinds()) {
        SCOPED_TRACE(k.m_szName);
        GDRV_fn_vBeginStateShadow();
        // Past the end: the device refuses, and the last register, written
        // properly afterwards, reaches it.
        const u32 ulLast = k.m_ulRegisters - 1;
        k.m_fnDirect(Device(), ulLast, Value(k, 1, 0));
        k.m_fnThroughDriver(ulLast, Value(k, 2, 1));
        EXPECT_EQ(k.m_fnHeld(Device(), ulLast, 1), Value(k, 1, 0));
        k.m_fnThroughDriver(ulLast, Value(k, 1, 1));
        EXPECT_EQ(k.m_fnHeld(Device(), ulLast, 1), Value(k, 1, 1));
        GDRV_fn_vEndStateShadow();
    }
}

TEST_F(GDRV_Shadow, TheSameDeclarationIsBoundOnceWhileAListDraws)
{
    const D3DVERTEXELEMENT9 aPosition[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    const D3DVERTEXELEMENT9 aColour[] = {{0, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* pA = nullptr;
    IDirect3DVertexDeclaration9* pB = nullptr;
    ASSERT_EQ(Device()->CreateVertexDeclaration(aPosition, &pA), D3D_OK);
    ASSERT_EQ(Device()->CreateVertexDeclaration(aColour, &pB), D3D_OK);
    auto Bound = [this] {
        IDirect3DVertexDeclaration9* p = nullptr;
        Device()->GetVertexDeclaration(&p);
        if (p)
            p->Release();
        return p;
    };

    GDRV_fn_vBeginStateShadow();
    GDRV_fn_vBindVertexDeclaration(pA);
    EXPECT_EQ(Bound(), pA);
    Device()->SetVertexDeclaration(pB);
    GDRV_fn_vBindVertexDeclaration(pA);
    EXPECT_EQ(Bound(), pB);  // held back
    GDRV_fn_vBindVertexDeclaration(nullptr);
    EXPECT_EQ(Bound(), nullptr);
    GDRV_fn_vEndStateShadow();

    Device()->SetVertexDeclaration(pB);
    GDRV_fn_vBindVertexDeclaration(nullptr);
    EXPECT_EQ(Bound(), nullptr);
    pA->Release();
    pB->Release();
}

}  // namespace
