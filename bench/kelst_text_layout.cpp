// One frame of menu text: 50 texts of 200 characters word-wrapped into a
// 300-pixel rectangle, centred and drawn, against the same glyphs placed
// by a plain loop over GetCharWidth. The font records each glyph's pen
// position as a host renderer would take it. "engine" is the texts, "plain"
// the loop; the ratio is the loop's time over the texts'.
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "bench/side_by_side.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr kelst::UInt32 kTexts = 50;
constexpr kelst::UInt32 kCharacters = 200;
constexpr kelst::Int16 kWidth = 300;

struct GlyphPosition {
    kelst::Int32 x, y;
    kelst::UInt16 character;
};

// Advances of 6 to 12 pixels, native height 16; every drawn glyph lands in
// the sink.
class GlyphSinkFont : public kelst::PixmapFont {
public:
    // The sink is borrowed and must outlive the font.
    explicit GlyphSinkFont(std::vector<GlyphPosition>* sink) : m_sink(sink)
    {
        const kelst::UInt8 noPadding[NB_PADDINGS] = {};
        SetHeight(16, noPadding);
    }
    void DrawString(const kelst::UInt16* text, kelst::Int32 x, kelst::Int32 y, const kelst::FontDrawStyle& style,
                    kelst::Float32 spaceExtra, kelst::UInt32 count) override
    {
        // The pen stays a float so that fractions from scale, tracking and extra space add up
        // along the string; only the recorded position is truncated. At scale 1 with no tracking,
        // an 'a' drawn at x 10 puts the next glyph at 22.
        kelst::Float32 pen = kelst::Float32(x);
        for (kelst::UInt32 i = 0; i < count; ++i) {
            m_sink->push_back({kelst::Int32(pen), y, text[i]});
            pen += kelst::Float32(GetCharWidth(text[i])) * style.m_scale + style.m_tracking +
                   (text[i] == ' ' ? spaceExtra : 0.0f);
        }
    }
    kelst::Int32 GetCharWidth(kelst::UInt16 character) const override
    {
        // For example 'a' is 97, and 97 % 7 is 6, giving 12; 'b' gives 6. The space is the one
        // character narrower than that, at 5.
        return character == ' ' ? 5 : 6 + kelst::Int32(character % 7);
    }
    kelst::Int32 GetStringWidth(const kelst::UInt16* text) const override
    {
        kelst::Int32 width = 0;
        // Ends at the first unit below 32, so a line break stops the measuring just as the
        // terminating zero does.
        for (; *text >= 32; ++text)
            width += GetCharWidth(*text);
        return width;
    }

private:
    std::vector<GlyphPosition>* m_sink;
};

// Words of two to nine letters.
kelst::WideString Sentence(kelst::UInt32 seed)
{
    kelst::WideString text;
    kelst::UInt32 word = 0;
    for (kelst::UInt32 i = 0; i < kCharacters; ++i) {
        // Unsigned overflow wraps by definition, so a seed yields the same text everywhere. The
        // upper bits are used because the low bits of such a generator repeat quickly. Seed 1
        // gives 16838 after the shift, and 16838 % 26 is 16: the first letter is 'q'.
        seed = seed * 1103515245u + 12345u;
        // word counts the letters since the last space. From two on, a draw divisible by five ends
        // the word; at nine the space is forced.
        const bool space = word >= 2 && (word >= 9 || (seed >> 16) % 5 == 0);
        text.push_back(space ? u' ' : char16_t(u'a' + (seed >> 16) % 26));
        word = space ? 0 : word + 1;
    }
    return text;
}

void BM_KelstTextLayoutSideBySide(benchmark::State& state)
{
    kelst::DisplayStack::Create();
    kelst::DisplayStack::Get()->SetDisplaySize(1280, 720);
    // Declared before the font and the family, and those before the texts, so whatever is pointed
    // to is destroyed after its user.
    std::vector<GlyphPosition> glyphs;
    // Room for all 10,000 glyphs up front, so that the plain loop never reallocates while timed.
    glyphs.reserve(kTexts * kCharacters);
    kelst::RefPtr<GlyphSinkFont> font(new GlyphSinkFont(&glyphs));
    kelst::FontFamily family;
    family.SetFont(font.GetPtr());
    std::vector<std::unique_ptr<kelst::Text>> texts;
    for (kelst::UInt32 i = 0; i < kTexts; ++i) {
        auto text = std::make_unique<kelst::Text>();
        kelst::TextState* textState = new kelst::TextState;
        textState->m_fontHeight = 16.0f;
        textState->GetRectProperties().m_rect = {0, kWidth, 0, 400};
        text->SetCurrentState(textState);
        text->m_fontFamily = &family;
        // Seeds 1 to 50 give each text its own line breaks, the same in every run.
        text->m_text = Sentence(i + 1);
        text->m_textFlags = kelst::TextBase::FLAG_WORD_WRAP;
        text->m_horizontalAlignment = kelst::TextInfo::E_CENTER;
        texts.push_back(std::move(text));
    }
    kova_bench::RunSideBySide(
        state,
        [&] {
            glyphs.clear();
            for (const auto& text : texts)
                text->Draw();
            benchmark::DoNotOptimize(glyphs.data());
        },
        [&] {
            // Clearing keeps the capacity, so both sides start empty with memory already in hand.
            glyphs.clear();
            for (const auto& text : texts) {
                kelst::Int32 x = 0;
                kelst::Int32 y = 0;
                for (char16_t character : text->m_text) {
                    const kelst::Int32 advance = font->GetCharWidth(kelst::UInt16(character));
                    // Breaks at any character, not at words. With x at 295 an advance of 12 would
                    // reach 307 and moves to the next line; reaching exactly 300 still fits.
                    if (x + advance > kWidth) {
                        x = 0;
                        y += 16;
                    }
                    glyphs.push_back({x, y, kelst::UInt16(character)});
                    x += advance;
                }
            }
            benchmark::DoNotOptimize(glyphs.data());
        },
        1.0 / 60.0);
    // The texts are released while the display stack still exists.
    texts.clear();
    kelst::DisplayStack::Destroy();
}
BENCHMARK(BM_KelstTextLayoutSideBySide)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
