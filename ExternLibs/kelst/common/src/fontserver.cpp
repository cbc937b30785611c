/*
 * Hands out fonts shared by name. GetSharedFont searches m_fonts and, on a miss, creates a font
 * through the factory, loads it and stores it. The list holds a reference to each stored font, so
 * fonts stay until Purge or the destructor drops them. The server also owns its font factory and
 * the root file key.
 */
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"

#include <cstring>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"
#include "ExternLibs/kelst/Include/Common/kelst/util.h"

namespace kelst {

namespace {
constexpr const char* kFontserverSource = "fontserver";
}

FontFactory::~FontFactory() = default;

Font* FontFactory::CreateFont(const FontType& type)
{
    if (type.GetValue() == FontType::PIXMAP)
        return new PixmapFont;
    KELST_ASSERT("fontfactory", false);
    return nullptr;
}

FontFamily* FontFactory::CreateFontFamily()
{
    return new FontFamily;
}

FontServer::FontServer() : m_fontFactory(new FontFactory) {}

FontServer::~FontServer()
{
    // The server lets go of its fonts while the factory still exists.
    m_fonts.clear();
    delete m_rootFileName;
    delete m_fontFactory;
}

void FontServer::SetFontFactory(FontFactory* fontFactory)
{
    // The server takes ownership of the new factory. Setting the current one again must be
    // ignored, or the delete below would leave m_fontFactory dangling.
    if (!fontFactory || fontFactory == m_fontFactory)
        return;
    delete m_fontFactory;
    m_fontFactory = fontFactory;
}

void FontServer::SetRootFileName(const char* rootFileName)
{
    // The key is created once and then reused, which requires a FileFactory to exist by the first
    // call.
    if (!m_rootFileName && FileFactory::Exists())
        m_rootFileName = FileFactory::Get()->CreateFileKey(FILE_KIND_FONT);
    KELST_ASSERT(kFontserverSource, m_rootFileName != 0);
    if (m_rootFileName)
        m_rootFileName->SetFromName(rootFileName ? rootFileName : "");
}

Font* FontServer::CreateFont(const FontType& type)
{
    return m_fontFactory ? m_fontFactory->CreateFont(type) : nullptr;
}

FontFamily* FontServer::CreateFontFamily()
{
    return m_fontFactory ? m_fontFactory->CreateFontFamily() : nullptr;
}

Font* FontServer::GetSharedFont(const char* fontName, const char* fileName, const FontType& type, Package* package)
{
    KELST_ASSERT(kFontserverSource, fontName);
    if (!fontName)
        return nullptr;
    const bool shortEnough = std::strlen(fontName) <= Font::MAX_NAME_STRLEN;
    KELST_ASSERT_AS(kFontserverSource, shortEnough, "strlen(fontName) <= Font::MAX_NAME_STRLEN");
    if (!shortEnough)
        return nullptr;
    // The name alone decides: after "Title" is stored, a request for "TITLE" gets that font even
    // with another file or type.
    for (const RefPtr<Font>& font : m_fonts)
        if (EqualsIgnoringCase(font->GetName().c_str(), fontName))
            return font.GetPtr();

    // The RefPtr holds the new font, so the early returns below release it.
    RefPtr<Font> font(CreateFont(type));
    if (!font.GetPtr())
        return nullptr;
    FileKey* fileKey = FileFactory::Exists() ? FileFactory::Get()->CreateFileKey(FILE_KIND_FONT) : nullptr;
    if (!fileKey)
        return nullptr;
    fileKey->SetFromRoot(m_rootFileName, fileName ? fileName : "");
    const bool loaded = font->Load(fileKey, fontName, package);
    delete fileKey;
    if (!loaded)
        return nullptr;
    // Set after Load, which may have stored a name itself, because the lookup above compares this
    // one.
    font->SetName(fontName);
    if (!m_fonts.push_back(font))
        return nullptr;
    // The pointer is kept valid by the list's reference. A caller must hold its own reference to
    // keep the font through Purge.
    return font.GetPtr();
}

void FontServer::Purge()
{
    // A count below 2 means that only this list holds the font. Walking backwards keeps an erase
    // from shifting entries not yet visited.
    for (UInt32 i = m_fonts.size(); i-- > 0;)
        if (m_fonts[i]->GetRefCount() < 2)
            m_fonts.erase(i);
}

}  // namespace kelst
