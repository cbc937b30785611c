// The driver's record of the shader constants, the vertex declaration, the
// render and sampler states it gave the device while a list draws. Whether a
// setter reached the device is seen by writing a marker straight to the
// device first: a write the driver holds back leaves the marker in place.
#include "gdrv_fixture.h"

#include <functional>
#include <string>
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

// The record keeps one bit per register in 64-register words: ranges that
// start, end or lie across a word's edge, with one value changed at the
// start, the middle or the end, reach the device; the same range again does
// not, and neither does a range known across two words except one register.
TEST_F(GDRV_Shadow, RangesAcrossTheRecordsWordsAreComparedWhole)
{
    struct Case {
        u32 m_ulFirst, m_ulCount, m_ulChanged;
    };
    const Case astCases[] = {{62, 4, 0}, {62, 4, 15}, {60, 70, 140}, {0, 64, 255}, {64, 64, 0}, {127, 2, 7}};
    for (const RegisterKind& k : Kinds()) {
        if (k.m_ulRegisters <= 64)
            continue;
        for (const Case& c : astCases) {
            SCOPED_TRACE(std::string(k.m_szName) + " from " + std::to_string(c.m_ulFirst) + " count " +
                         std::to_string(c.m_ulCount));
            GDRV_fn_vBeginStateShadow();
            std::vector<s32> al = Value(k, c.m_ulCount, 1);
            k.m_fnThroughDriver(c.m_ulFirst, al);
            k.m_fnDirect(Device(), c.m_ulFirst, Value(k, c.m_ulCount, 0));
            k.m_fnThroughDriver(c.m_ulFirst, al);
            EXPECT_EQ(k.m_fnHeld(Device(), c.m_ulFirst, c.m_ulCount), Value(k, c.m_ulCount, 0));
            al[c.m_ulChanged] = 2;
            k.m_fnThroughDriver(c.m_ulFirst, al);
            EXPECT_EQ(k.m_fnHeld(Device(), c.m_ulFirst, c.m_ulCount), al);
            GDRV_fn_vEndStateShadow();
        }
        // Known on both sides of the edge but for register 64, which only
        // an earlier list wrote with the same value.
        GDRV_fn_vBeginStateShadow();
        k.m_fnThroughDriver(64, Value(k, 1, 1));
        GDRV_fn_vEndStateShadow();
        GDRV_fn_vBeginStateShadow();
        k.m_fnThroughDriver(60, Value(k, 4, 1));
        k.m_fnThroughDriver(65, Value(k, 4, 1));
        k.m_fnDirect(Device(), 60, Value(k, 9, 0));
        k.m_fnThroughDriver(60, Value(k, 9, 1));
        EXPECT_EQ(k.m_fnHeld(Device(), 60, 9), Value(k, 9, 1));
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

// Render and sampler states: one state of each kind, written through the
// driver or straight to the device, and what the device holds.
struct StateKind {
    const char* m_szName;
    std::function<void(u32)> m_fnThroughDriver;
    std::function<void(IDirect3DDevice9*, u32)> m_fnDirect;
    std::function<u32(IDirect3DDevice9*)> m_fnHeld;
};

std::vector<StateKind> StateKinds()
{
    auto Sampler = [](const char* szName, u32 ulSampler) {
        return StateKind{szName, [ulSampler](u32 ul) { GDRV_fn_vSetSamplerState(ulSampler, D3DSAMP_MAXMIPLEVEL, ul); },
                         [ulSampler](IDirect3DDevice9* p, u32 ul) { p->SetSamplerState(ulSampler, D3DSAMP_MAXMIPLEVEL, ul); },
                         [ulSampler](IDirect3DDevice9* p) {
                             DWORD ul = 0;
                             p->GetSamplerState(ulSampler, D3DSAMP_MAXMIPLEVEL, &ul);
                             return u32(ul);
                         }};
    };
    return {
        {"render state", [](u32 ul) { GDRV_fn_vSetRenderState(D3DRS_ALPHAREF, ul); },
         [](IDirect3DDevice9* p, u32 ul) { p->SetRenderState(D3DRS_ALPHAREF, ul); },
         [](IDirect3DDevice9* p) {
             DWORD ul = 0;
             p->GetRenderState(D3DRS_ALPHAREF, &ul);
             return u32(ul);
         }},
        Sampler("pixel sampler", 3),
        Sampler("last pixel sampler", 15),
    };
}

TEST_F(GDRV_Shadow, WhileAListDrawsOnlyChangedRenderAndSamplerStatesReachTheDevice)
{
    for (const StateKind& k : StateKinds()) {
        SCOPED_TRACE(k.m_szName);
        GDRV_fn_vBeginStateShadow();
        k.m_fnThroughDriver(7);
        EXPECT_EQ(k.m_fnHeld(Device()), 7u);
        k.m_fnDirect(Device(), 1);  // the marker
        k.m_fnThroughDriver(7);
        EXPECT_EQ(k.m_fnHeld(Device()), 1u);
        k.m_fnThroughDriver(8);
        EXPECT_EQ(k.m_fnHeld(Device()), 8u);
        GDRV_fn_vEndStateShadow();

        // Outside a list every write reaches the device, and the next list
        // starts knowing nothing.
        k.m_fnDirect(Device(), 1);
        k.m_fnThroughDriver(8);
        EXPECT_EQ(k.m_fnHeld(Device()), 8u);
        k.m_fnDirect(Device(), 1);
        GDRV_fn_vBeginStateShadow();
        k.m_fnThroughDriver(8);
        EXPECT_EQ(k.m_fnHeld(Device()), 8u);
        GDRV_fn_vEndStateShadow();
    }
}

TEST_F(GDRV_Shadow, AVertexSamplerIsNotRecorded)
{
    const u32 ulSampler = D3DVERTEXTEXTURESAMPLER0;
    auto Held = [this, ulSampler] {
        DWORD ul = 0;
        Device()->GetSamplerState(ulSampler, D3DSAMP_ADDRESSU, &ul);
        return u32(ul);
    };
    GDRV_fn_vBeginStateShadow();
    GDRV_fn_vSetSamplerState(ulSampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Device()->SetSamplerState(ulSampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    GDRV_fn_vSetSamplerState(ulSampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    EXPECT_EQ(Held(), u32(D3DTADDRESS_CLAMP));
    GDRV_fn_vEndStateShadow();
}

// The save stacks and the grouped setters write through the record: after a
// pop, the value the state had before the pop is sent again when asked for.
TEST_F(GDRV_Shadow, APoppedStateIsWhatTheRecordHolds)
{
    auto Held = [this](D3DRENDERSTATETYPE e) {
        DWORD ul = 0;
        Device()->GetRenderState(e, &ul);
        return u32(ul);
    };
    GDRV_fn_vBeginStateShadow();
    GDRV_fn_vSetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    Driver()->vPushRenderState(D3DRS_ALPHATESTENABLE);
    GDRV_fn_vSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    Driver()->vPopRenderState(D3DRS_ALPHATESTENABLE);
    EXPECT_EQ(Held(D3DRS_ALPHATESTENABLE), u32(TRUE));
    GDRV_fn_vSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    EXPECT_EQ(Held(D3DRS_ALPHATESTENABLE), u32(FALSE));

    // A group: the alpha function and reference come back together.
    Driver()->vSetAlphaFunc(D3DCMP_GREATER, 10);
    Driver()->vPushRenderState(D3DRS_ALPHAFUNC);
    Driver()->vPushRenderState(D3DRS_ALPHAREF);
    Driver()->vSetAlphaFunc(D3DCMP_LESS, 20);
    Driver()->vPopRenderState(GDRV_C_ulPopAlphaFunc);
    EXPECT_EQ(Held(D3DRS_ALPHAREF), 10u);
    GDRV_fn_vSetRenderState(D3DRS_ALPHAREF, 20);
    EXPECT_EQ(Held(D3DRS_ALPHAREF), 20u);
    GDRV_fn_vEndStateShadow();
}

TEST_F(GDRV_Shadow, TheChangeCountMovesOnlyWhenAWriteReachesTheDevice)
{
    const f32 af[4] = {1, 2, 3, 4};
    // Outside a list nothing is known.
    GDRV_fn_vSetRenderState(D3DRS_ALPHAREF, 5);
    EXPECT_EQ(GDRV_fn_ulStateChanges(), 0u);
    GDRV_fn_vBeginStateShadow();
    GDRV_fn_vSetRenderState(D3DRS_ALPHAREF, 5);
    GDRV_fn_vSetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    GDRV_fn_vSetPixelShaderConstants(4, af, 1);
    const u32 ulChanges = GDRV_fn_ulStateChanges();
    GDRV_fn_vSetRenderState(D3DRS_ALPHAREF, 5);
    GDRV_fn_vSetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    GDRV_fn_vSetPixelShaderConstants(4, af, 1);
    EXPECT_EQ(GDRV_fn_ulStateChanges(), ulChanges);
    GDRV_fn_vSetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    EXPECT_NE(GDRV_fn_ulStateChanges(), ulChanges);
    const u32 ulLast = GDRV_fn_ulStateChanges();
    GDRV_fn_vEndStateShadow();

    // What is written between two lists is not counted: the next list's
    // count is not the last one's.
    GDRV_fn_vSetRenderState(D3DRS_ALPHAREF, 6);
    GDRV_fn_vBeginStateShadow();
    EXPECT_NE(GDRV_fn_ulStateChanges(), ulLast);
    EXPECT_NE(GDRV_fn_ulStateChanges(), 0u);
    GDRV_fn_vEndStateShadow();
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
