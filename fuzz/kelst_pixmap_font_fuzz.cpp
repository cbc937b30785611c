// Arbitrary bytes as a pixmap font file: the read must end in a font or a
// refusal, never read past the file, and a loaded font's measures and
// glyph look-ups must stay inside what it holds.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "tools/lib/kelst_package_host.h"
#include "fuzz/fuzz_outcome.h"
#include "fuzz/kelst_first_assert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    static KovaTools::KelstPackageHost host;
    static FuzzKelstFirstAssert* s_pAsserts = [] {
        auto* p = new FuzzKelstFirstAssert;
        kelst::SetAssertManager(p);
        return p;
    }();
    s_pAsserts->Forget();
    host.m_files.m_files["fonts/fuzz.fnt"].assign(data, data + size);
    std::unique_ptr<kelst::Package> package(kelst::Factory::GetSingleton()->CreatePackage());
    KovaTools::KelstMemoryFiles::Key key;
    key.SetFromName("fonts/fuzz.fnt");
    kelst::RefPtr<kelst::PixmapFont> font(new kelst::PixmapFont);
    const bool bLoaded = font->Load(&key, "fuzz", package.get());
    FuzzOutcome("font", bLoaded, bLoaded ? nullptr : s_pAsserts->szFirst());
    if (bLoaded) {
        kelst::UInt16 text[257];
        for (kelst::UInt32 i = 0; i < 256; ++i)
            text[i] = kelst::UInt16(32 + i * 251);
        text[256] = 0;
        font->GetStringWidth(text);
        for (kelst::UInt32 c = 0; c < 0x10000; c += 61) {
            const kelst::Glyph* glyph = font->FindGlyph(kelst::UInt16(c));
            if (glyph && glyph != font->FindGlyph(kelst::UInt16(c)))
                std::abort();
            if (glyph)
                font->FindPage(*glyph);
        }
    } else if (font->GetGlyphCount() != 0 || font->GetPageCount() != 0) {
        std::abort();
    }
    return 0;
}
