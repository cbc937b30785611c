// Fonts, font families and timing strategies: visited and typed here; what
// they load and do is the text and timing code's own.
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategy.h"
#include "typedefinitions.h"

namespace kelst {

bool Font::Load(const FileKey*, const char*, Package*)
{
    return false;
}

bool Font::IsKindOf(const FontType&) const
{
    return false;
}

void Font::Accept(ConstVisitor& visitor) const
{
    visitor.VisitFont(this);
}

void Font::Accept(Visitor& visitor)
{
    visitor.VisitFont(this);
}

KELST_DEFINE_TYPE(PixmapFont, GlyphFont, FontType, FontType::PIXMAP)
KELST_DEFINE_ACCEPT(PixmapFont)
KELST_DEFINE_TYPE(ExternalFont, Font, FontType, FontType::EXTERNAL)
KELST_DEFINE_ACCEPT(ExternalFont)
KELST_DEFINE_ACCEPT(FontFamily)

TimingStrategy::~TimingStrategy() = default;

bool TimingStrategy::IsKindOf(const TimingStrategyType&) const
{
    return false;
}

KELST_DEFINE_TYPE(NoTimingStrategy, TimingStrategy, TimingStrategyType, TimingStrategyType::NO_TIME_CHANGE)
KELST_DEFINE_TYPE(TickTimingStrategy, TimingStrategy, TimingStrategyType, TimingStrategyType::TICK)
KELST_DEFINE_TYPE(SyncTimingStrategy, TimingStrategy, TimingStrategyType, TimingStrategyType::SYNC)
KELST_DEFINE_TYPE(EventTriggeredTimingStrategy, TimingStrategy, TimingStrategyType,
                  TimingStrategyType::EVENT_TRIGGERED)

}  // namespace kelst
