/*
 * Keeps the state behind the menu library's callbacks: the transform stack, the list of live
 * pixmap fonts, the pending font loads and a count of heap blocks. A queued font load lists a
 * record and gives the loader just its ticket number. The loader's callback trades the ticket for
 * the record through GUI_fn_poTakeFontRequest, and OnFontRequestEnded drops a record that is still
 * listed. A destroyed font takes its own records with it, so a late ticket finds nothing instead
 * of a dead font.
 */
#include "engine/graphicdxkit/guinterface/gui_host.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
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

// Atomic, so that blocks taken and freed on different threads still add up.
std::atomic<s32> g_lKelstBlocks{0};

// Built on first use, so a font constructed during static initialisation already finds the list.
std::vector<const kelst::Font*>& PixmapFonts()
{
    static std::vector<const kelst::Font*> s_apoFonts;
    return s_apoFonts;
}

// The pending font requests. A ticket is never null and names one request
// for as long as the menus would meet it again: a record freed early cannot
// be mistaken for a later one at the same address.
std::vector<std::unique_ptr<GUI_st_FontRequest>>& FontRequests()
{
    static std::vector<std::unique_ptr<GUI_st_FontRequest>> s_apoRequests;
    return s_apoRequests;
}
// Counts on through a close of the menus, so a ticket from before cannot match a request made
// afterwards.
u32 g_ulLastTicket = 0;

// The number travels as a pointer value and must not be dereferenced.
void* TicketAsData(u32 ulTicket)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(ulTicket));
}

// Removes by moving the last record into the gap, so the list keeps no order: taking 4 from 4, 7,
// 9 leaves 9, 7. An unknown ticket gives null and changes nothing.
std::unique_ptr<GUI_st_FontRequest> TakeTicket(u32 ulTicket)
{
    std::vector<std::unique_ptr<GUI_st_FontRequest>>& apoRequests = FontRequests();
    for (auto it = apoRequests.begin(); it != apoRequests.end(); ++it) {
        if ((*it)->m_ulTicket != ulTicket)
            continue;
        // Moved out first, which leaves the slot null; when the record is also the last one, the
        // next line then moves a null onto itself.
        std::unique_ptr<GUI_st_FontRequest> poRequest = std::move(*it);
        *it = std::move(apoRequests.back());
        apoRequests.pop_back();
        return poRequest;
    }
    return nullptr;
}

// The loader's record of a font request ends it however it ends: after the
// callback (which took the request already), after a failed read, at an
// entry the big file already holds an object for, at a refusal.
void OnFontRequestEnded(u32 ulTicket, u32, u32, u32)
{
    // The returned pointer is discarded, which frees the record. If the callback has taken it
    // already, nothing is found.
    TakeTicket(ulTicket);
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
    // Column 0 is scaled by fSx and column 1 by fSy. At 90 degrees with scales 2 and 3 the rows
    // are 0, 3 and -2, 0. The result sits in one member, so the next GetTop overwrites what an
    // earlier pointer shows.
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
    // The new level starts as a copy, so a child builds on its parent's transform and Pop restores
    // the parent untouched.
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
    // The offset is multiplied by the scale so far but not turned by the rotation. Order matters:
    // Scale 2 then Translate 10 moves by 20, the reverse by 10.
    stTop.fTx += stTop.fSx * fX;
    stTop.fTy += stTop.fSy * fY;
}

void GUI_cl_MatrixStack::Scale(f32 fX, f32 fY, f32)
{
    GUI_st_Transform2D& stTop = m_astEntries[m_lTop];
    // Scales multiply up, while the translation already gathered stays as it is.
    stTop.fSx *= fX;
    stTop.fSy *= fY;
}

void GUI_cl_MatrixStack::Rotate(f32 fX, f32 fY, f32 fZ, f32 fDegrees)
{
    GUI_st_Transform2D& stTop = m_astEntries[m_lTop];
    const f32 fAngle = fDegrees * kDegreesToRadians;
    // The rotation is overwritten: 30 degrees followed by 60 leaves 60, not 90.
    stTop.fR00 = std::cos(fAngle);
    stTop.fR01 = std::sin(fAngle);
    stTop.fR10 = -std::sin(fAngle);
    stTop.fR11 = std::cos(fAngle);
    // The pivot goes through Translate, so the current scale applies to it as well.
    Translate(fX, fY, fZ);
}

// Pairs with EndPage, so what a page does to the transform is gone before the next page. Both do
// nothing while no matrix stack exists.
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
    // The records hold a plain pointer to the font. Left in the list, they would hand a destroyed
    // font to a callback that arrives later.
    std::erase_if(FontRequests(), [this](const std::unique_ptr<GUI_st_FontRequest>& poRequest) {
        return poRequest->m_poFont == this;
    });
}

bool GUI_cl_PixmapFont::Load(const kelst::FileKey* poFileKey, const char* szName, kelst::Package* poPackage)
{
    if (GUI_fn_bIsSynchronousLoad())
        return kelst::PixmapFont::Load(poFileKey, szName, poPackage);
    // The name is set before any check, so the font has it even when the load is refused.
    SetName(szName);
    // A null key or one of another class gives no key and ends the load with false.
    const GUI_cl_FileKey* poKey = dynamic_cast<const GUI_cl_FileKey*>(poFileKey);
    const BIG_Key ulKey = poKey ? poKey->ulGetKey() : GUI_cl_FileKey::C_ulNoKey;
    if (ulKey == GUI_cl_FileKey::C_ulNoKey)
        return false;
    // A key naming another kind of resource, or an alias (whose target may
    // be of any kind: the loader would hand that kind's callback the font's
    // request), would load an object with nobody able to take it.
    const s32 lIndex = BIG_fn_lKeyToIndex(ulKey);
    // A key without an index skips this test and goes on to the loader, whose answer then decides.
    if (lIndex >= 0 && BIG_fn_uwGetKeyType(ulKey) != GUI_C_uwTypeMenuFont) {
        if (BIG_fn_bIsAlias(lIndex))
            Trov::LogF(Trov::LogWarning, "kova: menu font \"%s\" names 0x%08x, an alias, not a font\n",
                       szName ? szName : "", ulKey);
        else
            Trov::LogF(Trov::LogWarning, "kova: menu font \"%s\" names 0x%08x, a resource of type %u, not a font\n",
                       szName ? szName : "", ulKey, unsigned(BIG_fn_uwGetKeyType(ulKey)));
        return false;
    }
    std::unique_ptr<GUI_st_FontRequest> poRequest(new (std::nothrow) GUI_st_FontRequest{
        .m_poFont = this, .m_ulZero = 0, .m_szShortName = {}, .m_poPackage = poPackage, .m_ulOne = 1,
        .m_ulKey = ulKey, .m_oName = szName ? szName : "", .m_ulTicket = 0});
    if (!poRequest)
        return false;
    // Copies at most 9 characters; the tenth byte is still zero from the initialiser and ends the
    // string. "HeadlineFont" becomes "HeadlineF".
    std::strncpy(poRequest->m_szShortName, poRequest->m_oName.c_str(), sizeof poRequest->m_szShortName - 1);
    // Skips 0 when the counter wraps, because a ticket of 0 would reach the callback as a null
    // pointer.
    if (++g_ulLastTicket == 0)
        ++g_ulLastTicket;
    // Copied out because the record moves into the list next and may be freed before the ticket is
    // last used.
    const u32 ulTicket = g_ulLastTicket;
    poRequest->m_ulTicket = ulTicket;
    // Listed before the loader is asked, so a request that ends during that call already finds its
    // record.
    FontRequests().push_back(std::move(poRequest));
    // The request's own completion record, whatever record the code around
    // this load has pending (a package's load may run inside another
    // module's requests).
    LOA_st_NestedNotify stSaved;
    LOA_fn_vBeginNestedNotify(&stSaved, &OnFontRequestEnded, 1, ulTicket, 0, 0, 0);
    const bool bAccepted = LOA_fn_bRequestKey(ulKey, 0, TicketAsData(ulTicket));
    LOA_fn_vEndNestedNotify(&stSaved);
    // After a refusal the record must not stay listed. If the completion record has removed it
    // already, this does nothing.
    if (!bAccepted)
        TakeTicket(ulTicket);
    return bAccepted;
}

std::unique_ptr<GUI_st_FontRequest> GUI_fn_poTakeFontRequest(const void* pData)
{
    const uintptr_t ulData = reinterpret_cast<uintptr_t>(pData);
    // Values beyond 32 bits are turned away before the cast, which would cut 0x100000005 down to 5
    // and take another font's request.
    return ulData && ulData <= UINT32_MAX ? TakeTicket(static_cast<u32>(ulData)) : nullptr;
}

void GUI_fn_vForgetFontRequestsOf(const kelst::Package* poPackage)
{
    if (!poPackage)
        return;
    for (const std::unique_ptr<GUI_st_FontRequest>& poRequest : FontRequests())
        if (poRequest->m_poPackage == poPackage)
            poRequest->m_poPackage = nullptr;
}

void GUI_fn_vFreeFontRequests()
{
    // Loads still under way find no record when they end. Clearing keeps the capacity, so the next
    // line asks for that memory back too.
    FontRequests().clear();
    FontRequests().shrink_to_fit();
}

u32 GUI_fn_ulFontRequestCount()
{
    return static_cast<u32>(FontRequests().size());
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
    // Compares addresses and does not touch the font, so a pointer to one already destroyed may be
    // asked about. Null is not found.
    return std::find(apoFonts.begin(), apoFonts.end(), poFont) != apoFonts.end();
}

u32 GUI_fn_ulPixmapFontCount()
{
    return static_cast<u32>(PixmapFonts().size());
}

void* GUI_fn_pKelstAlloc(kelst::UInt32 ulSize, kelst::UInt32)
{
    void* pBlock = std::malloc(ulSize);
    // A failed allocation is not counted, which matches GUI_fn_vKelstFree skipping null; otherwise
    // the count would drift.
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
    // Cut to 255 characters if longer. Each report replaces the one before it.
    std::snprintf(m_szLast, sizeof m_szLast, "%s (%s:%d)", szExpression ? szExpression : "?", szFile ? szFile : "?",
                  int(lLine));
    Trov::LogF(Trov::LogWarning, "kova: menu library: %s\n", m_szLast);
    return 0;
}

// The texts are literals, so the caller may keep the pointer and must not free it.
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
