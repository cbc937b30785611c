// Arbitrary bytes as a menu package: the header, the body and the link
// solving must end in a package or a refusal; a package that loaded is then
// timed, updated, measured and drawn (its first areas, pages through a page
// stack), which must end whatever its links show; and destroying the
// package must give every pool back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/matrixstack.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/Include/Common/kelst/render.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "tools/lib/kelst_package_host.h"
#include "fuzz/fuzz_outcome.h"
#include "fuzz/kelst_first_assert.h"

namespace {

// Enough areas to reach every kind of walk; the rest only load.
constexpr kelst::UInt32 kWalkedAreas = 8;

class NullRender : public kelst::Render {
public:
    void SetMaskMode(kelst::Int32) override {}
    void SetBlendMode(kelst::UInt8) override {}
    void SetTextureAddressing(kelst::UInt8, kelst::UInt8) override {}
    void Begin() override {}
    void End() override {}
    void SetMaterial(kelst::Material*) override {}
    void EmitQuad() override {}
    void SetVertexPosition(kelst::UInt32, kelst::Float32, kelst::Float32, kelst::Float32) override {}
    void SetVertexColor(kelst::UInt32, const kelst::UInt32*) override {}
    void SetVertexUV(kelst::UInt32, kelst::Float32, kelst::Float32) override {}
};

class NullMatrices : public kelst::MatrixStack {
public:
    void GetTop(const kelst::Matrix** top) const override { *top = &m_identity; }
    void Push() override {}
    void Pop() override {}
    void Translate(kelst::Float32, kelst::Float32, kelst::Float32) override {}
    void Scale(kelst::Float32, kelst::Float32, kelst::Float32) override {}
    void Rotate(kelst::Float32, kelst::Float32, kelst::Float32, kelst::Float32) override {}

private:
    kelst::Matrix m_identity = {{{1, 0, 0}, {0, 1, 0}}};
};

struct Harness {
    Harness()
    {
        kelst::SetAssertManager(&m_asserts);
        kelst::DisplayStack::Create();
        kelst::Render::Set(&m_render);
        kelst::MatrixStack::Set(&m_matrices);
    }
    ~Harness() { kelst::SetAssertManager(nullptr); }
    FuzzKelstFirstAssert m_asserts;
    KovaTools::KelstPackageHost m_host;
    NullRender m_render;
    NullMatrices m_matrices;
};

void Walk(kelst::Package* package)
{
    for (kelst::UInt32 i = 0; i < package->GetAreaCount() && i < kWalkedAreas; ++i) {
        kelst::Area* area = package->GetArea(i);
        area->SetTime(40, true);
        area->Update(40);
        area->GetRect(false);
        if (!area->IsExactType(kelst::AreaType::PAGE)) {
            area->Draw();
            continue;
        }
        kelst::PageStack stack(true, true);
        stack.Push(static_cast<kelst::Page*>(area), true, 0);
        stack.Update(40);
        stack.Draw();
        stack.Pop(true, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Harness harness;
    KovaTools::KelstPackageHost& host = harness.m_host;
    host.m_files.m_files["menus/fuzz.kpb"].assign(data, data + size);
    bool failed = false;
    harness.m_asserts.Forget();
    kelst::Package* package = host.Load("menus/fuzz.kpb", &failed);
    FuzzOutcome("package", package && !failed, harness.m_asserts.szFirst());
    // A body that could not be read is no package: the engine deletes it.
    if (package && !failed)
        Walk(package);
    delete package;
#define KELST_FUZZ_CHECK_POOL(Class)                  \
    if (kelst::Class::GetPool().GetChunkCount() != 0) \
        std::abort();
    KELST_LOADED_POOLS(KELST_FUZZ_CHECK_POOL)
#undef KELST_FUZZ_CHECK_POOL
    return 0;
}
