#pragma once
// Fonts shared between packages, and the factory that makes fonts. The
// server holds one reference to each shared font; a package releases its
// own and then purges the server, which drops the fonts only it still holds.
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class FileKey;
class Package;

// The library's makes only pixmap fonts; the host's makes its own kinds.
class FontFactory {
    KELST_LIBRARY_ALLOCATED
public:
    FontFactory() = default;
    FontFactory(const FontFactory&) = delete;
    FontFactory& operator=(const FontFactory&) = delete;
    virtual ~FontFactory();
    // Another type than 0 reports "false" and answers null.
    virtual Font* CreateFont(const FontType& type);  // slot 1
    virtual FontFamily* CreateFontFamily();          // slot 2
};

class FontServer : public Singleton<FontServer> {
public:
    // With the library's font factory.
    FontServer();
    // Releases every shared font, the root key and the factory.
    ~FontServer();

    // Owned from now on; null keeps the current one.
    void SetFontFactory(FontFactory* fontFactory);
    // Font files are named relative to it. Made once (reports
    // "m_rootFileName != 0" when the FileFactory makes none).
    void SetRootFileName(const char* rootFileName);
    const FileKey* GetRootFileName() const { return m_rootFileName; }

    Font* CreateFont(const FontType& type);
    FontFamily* CreateFontFamily();
    // The font shared under the name (the caller takes its reference by
    // holding it in a RefPtr); else a new
    // font of the type loaded from the file relative to the root and shared
    // from now on. Null when it cannot be made or loaded, or the name is
    // longer than MAX_NAME_STRLEN ("strlen(fontName) <= Font::MAX_NAME_STRLEN").
    Font* GetSharedFont(const char* fontName, const char* fileName, const FontType& type, Package* package);
    // Drops the fonts that nothing but the server still references.
    void Purge();
    UInt32 GetSharedFontCount() const { return m_fonts.size(); }

private:
    FontFactory* m_fontFactory;
    FileKey* m_rootFileName = nullptr;
    Vector<RefPtr<Font>> m_fonts;
};

}  // namespace kelst
