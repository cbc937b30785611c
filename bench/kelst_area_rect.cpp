// The rectangle of an area without a fixed one: 10,000 elements whose
// widgets answer fixed quads, united through the widgets' quad slot, against
// a plain minimum and maximum loop over the same quads. "engine" is the
// area, "plain" the loop, so the ratio is the area's cost over the loop's.
#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "bench/side_by_side.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr kelst::UInt32 kElements = 10000;

class FixedQuadWidget : public kelst::Image {
public:
    explicit FixedQuadWidget(const kelst::Quad& quad) : m_quad(quad) { SetCurrentState(new kelst::ImageState); }
    void GetQuad(kelst::Quad* quad) const override { *quad = m_quad; }

private:
    kelst::Quad m_quad;
};

kelst::Quad QuadAt(kelst::UInt32 i)
{
    const kelst::Int16 x = kelst::Int16(int(i % 200) * 7 - 600);
    const kelst::Int16 y = kelst::Int16(int(i / 200) * 11 - 250);
    return {{{x, y}, {kelst::Int16(x + 40), y}, {kelst::Int16(x + 40), kelst::Int16(y + 20)}, {x, kelst::Int16(y + 20)}}};
}

void BM_KelstAreaRectSideBySide(benchmark::State& state)
{
    kelst::Area area;
    area.SetFixedRect(kelst::Rect());
    area.ReserveElements(kElements);
    std::vector<kelst::Quad> quads;
    quads.reserve(kElements);
    for (kelst::UInt32 i = 0; i < kElements; ++i) {
        quads.push_back(QuadAt(i));
        kelst::Element* element = new kelst::Element;
        element->SetId(kelst::Id(i + 1));
        element->SetWidget(new FixedQuadWidget(quads.back()));
        area.AddElement(element);
    }
    kova_bench::RunSideBySide(
        state,
        [&area] {
            kelst::Rect rect = area.GetRect(true);
            benchmark::DoNotOptimize(rect);
        },
        [&quads] {
            kelst::Int16 xMin = 0x7FFF, xMax = 0, yMin = 0x7FFF, yMax = 0;
            for (const kelst::Quad& quad : quads) {
                for (const kelst::Point& point : quad.m_points) {
                    xMin = std::min(xMin, point.x);
                    xMax = std::max(xMax, point.x);
                    yMin = std::min(yMin, point.y);
                    yMax = std::max(yMax, point.y);
                }
            }
            kelst::Rect rect = {xMin, xMax, yMin, yMax};
            benchmark::DoNotOptimize(rect);
        },
        1.0 / 60.0);
}
BENCHMARK(BM_KelstAreaRectSideBySide)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
