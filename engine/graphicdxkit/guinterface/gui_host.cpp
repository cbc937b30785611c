#include "engine/graphicdxkit/guinterface/gui_host.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/guinterface/gui_file_key.h"
#include "engine/graphicdxkit/guinterface/gui_file_reader.h"
#include "trov/core/trov_log.h"

namespace {

constexpr f32 kDegreesToRadians = 0.017453292f;
constexpr GUI_st_Transform2D kIdentity = {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};

std::atomic<s32> g_lKelstBlocks{0};

std::vector<const kelst::Font*>& PixmapFonts()
{
    static std::vector<const kelst::Font*> s_apoFonts;
    return s_apoFonts;
}

}  // namespace

GUI_cl_MatrixStack::GUI_cl_MatrixStack()
{
    std::fill(std::begin(m_astEntries), std::end(m_astEntries), kIdentity);
}

void GUI_cl_MatrixStack::GetTop(const kelst::Matrix** ppstTop) const
{
    if (!ppstTop)
        return;
    const GUI_st_Transform2D& stTop = m_astEntries[m_lTop];
    m_stTopMatrix.m[0][0] = stTop.fR00 * stTop.fSx;
    m_stTopMatrix.m[0][1] = stTop.fR01 * stTop.fSy;
    m_stTopMatrix.m[0][2] = stTop.fTx;
    m_stTopMatrix.m[1][0] = stTop.fR10 * stTop.fSx;
    m_stTopMatrix.m[1][1] = stTop.fR11 * stTop.fSy;
    m_stTopMatrix.m[1][2] = stTop.fTy;
    *ppstTop = &m_stTopMatrix;
}

void GUI_cl_MatrixStack::Push()
{
    if (m_lTop >= C_lDepth - 1)
        return;
    m_astEntries[m_lTop + 1] = m_astEntries[m_lTop];
    ++m_lTop;
}

void GUI_cl_MatrixStack::Pop()
{
    if (m_lTop > 0)
        --m_lTop;
}

void GUI_cl_MatrixStack::Translate(f32 fX, f32 fY, f32)
{
    GUI_st_Transform2D& stTop = m_astEntries[m_lTop];
    stTop.fTx += stTop.fSx * fX;
    stTop.fTy += stTop.fSy * fY;
}

void GUI_cl_MatrixStack::Scale(f32 fX, f32 fY, f32)
{
    GUI_st_Transform2D& stTop = m_astEntries[m_lTop];
    stTop.fSx *= fX;
    stTop.fSy *= fY;
}

void GUI_cl_MatrixStack::Rotate(f32 fX, f32 fY, f32 fZ, f32 fDegrees)
{
    GUI_st_Transform2D& stTop = m_astEntries[m_lTop];
    const f32 fAngle = fDegrees * kDegreesToRadians;
    stTop.fR00 = std::cos(fAngle);
    stTop.fR01 = std::sin(fAngle);
    stTop.fR10 = -std::sin(fAngle);
    stTop.fR11 = std::cos(fAngle);
    Translate(fX, fY, fZ);
}

void GUI_cl_Render::BeginPage()
{
    if (kelst::MatrixStack::Exists())
        kelst::MatrixStack::Get()->Push();
}

void GUI_cl_Render::EndPage()
{
    if (kelst::MatrixStack::Exists())
        kelst::MatrixStack::Get()->Pop();
}

GUI_cl_PixmapFont::GUI_cl_PixmapFont()
{
    PixmapFonts().push_back(this);
}

GUI_cl_PixmapFont::~GUI_cl_PixmapFont()
{
    std::vector<const kelst::Font*>& apoFonts = PixmapFonts();
    auto it = std::find(apoFonts.begin(), apoFonts.end(), this);
    if (it != apoFonts.end()) {
        *it = apoFonts.back();
        apoFonts.pop_back();
    }
}

bool GUI_cl_PixmapFont::Load(const kelst::FileKey* poFileKey, const char* szName, kelst::Package* poPackage)
{
    if (GUI_fn_bIsSynchronousLoad())
        return kelst::PixmapFont::Load(poFileKey, szName, poPackage);
    SetName(szName);
    const GUI_cl_FileKey* poKey = dynamic_cast<const GUI_cl_FileKey*>(poFileKey);
    const BIG_Key ulKey = poKey ? poKey->ulGetKey() : GUI_cl_FileKey::C_ulNoKey;
    GUI_st_FontRequest* pstRequest = new (std::nothrow) GUI_st_FontRequest{
        .m_poFont = this, .m_ulZero = 0, .m_szShortName = {}, .m_poPackage = poPackage, .m_ulOne = 1,
        .m_ulKey = ulKey, .m_oName = szName ? szName : ""};
    if (!pstRequest)
        return false;
    std::strncpy(pstRequest->m_szShortName, pstRequest->m_oName.c_str(), sizeof pstRequest->m_szShortName - 1);
    if (ulKey == GUI_cl_FileKey::C_ulNoKey || !LOA_fn_bRequestKey(ulKey, 0, pstRequest)) {
        delete pstRequest;
        return false;
    }
    return true;
}

kelst::Font* GUI_cl_FontFactory::CreateFont(const kelst::FontType& stType)
{
    switch (stType.GetValue()) {
    case kelst::FontType::PIXMAP: return new GUI_cl_PixmapFont;
    case kelst::FontType::EXTERNAL: return new GUI_cl_ExternalFont;
    default: return nullptr;
    }
}

bool GUI_fn_bIsPixmapFontRegistered(const kelst::Font* poFont)
{
    const std::vector<const kelst::Font*>& apoFonts = PixmapFonts();
    return std::find(apoFonts.begin(), apoFonts.end(), poFont) != apoFonts.end();
}

u32 GUI_fn_ulPixmapFontCount()
{
    return static_cast<u32>(PixmapFonts().size());
}

void* GUI_fn_pKelstAlloc(kelst::UInt32 ulSize, kelst::UInt32)
{
    void* pBlock = std::malloc(ulSize);
    if (pBlock)
        ++g_lKelstBlocks;
    return pBlock;
}

void GUI_fn_vKelstFree(void* pBlock)
{
    if (!pBlock)
        return;
    --g_lKelstBlocks;
    std::free(pBlock);
}

s32 GUI_fn_lKelstBlockCount()
{
    return g_lKelstBlocks.load();
}

kelst::Int32 GUI_cl_AssertManager::Assert(const char* szExpression, const char* szFile, kelst::Int32 lLine)
{
    std::snprintf(m_szLast, sizeof m_szLast, "%s (%s:%d)", szExpression ? szExpression : "?", szFile ? szFile : "?",
                  int(lLine));
    Trov::LogF(Trov::LogWarning, "kova: menu library: %s\n", m_szLast);
    return 0;
}

const char* GUI_fn_szPackageResult(kelst::Int32 lResult)
{
    switch (lResult) {
    case kelst::PACKAGE_LOADED: return "loaded";
    case kelst::PACKAGE_NO_LOADER: return "no loader";
    case kelst::PACKAGE_NOT_OPENED: return "cannot be opened";
    case kelst::PACKAGE_DAMAGED: return "damaged";
    case kelst::PACKAGE_BAD_SIGNATURE: return "not a menu package";
    case kelst::PACKAGE_BAD_VERSION: return "wrong version";
    case kelst::PACKAGE_BAD_BYTE_ORDER: return "wrong byte order";
    case kelst::PACKAGE_UNSUPPORTED_KIND: return "wrong kind";
    default: return "unknown result";
    }
}
