// Loading a menu package of 1,000 areas of 20 elements each, written by the
// tools' writer, against reading the same file's values through the same
// buffered reader and serializer without making any object: the widths of
// the values are recorded from one load and replayed. "engine" is the load
// (objects, pools, link solving, destruction), "plain" the bare reads; the
// objects made per second are in "objects_per_s".
#include "bench/side_by_side.h"

#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/filereaderbuffered.h"
#include "ExternLibs/kelst/Include/Common/kelst/readserializer.h"
#include "tools/lib/kelst_package_host.h"
#include "tools/lib/kelst_package_writer.h"

namespace {

using namespace KovaTools;

// One read of the serializer: a value of 1, 2 or 4 bytes, or an array.
struct ReadStep {
    // The scalar kinds stand for a width, not a type: bool and Int8 are logged as U8, Int16 as
    // U16, Int32 and Float32 as U32. The replay only has to issue a read of the same size.
    enum Kind : kelst::UInt8 { U8, U16, U32, BYTES, UNITS } m_kind;
    // Counts elements, not bytes: a UNITS step of 10 covers 20 bytes. Scalar steps carry 1.
    kelst::UInt32 m_count;
};

// The base class does the reading and a step is appended after it, so the list ends up in the
// order of the reads. Scalar reads share Log; the array reads return nothing to pass through it
// and append for themselves.
class RecordingSerializer : public kelst::BinaryReadSerializer {
public:
    // A null list switches recording off: the overrides then cost one pointer test per read. The
    // list is borrowed and must outlive the serializer.
    explicit RecordingSerializer(std::vector<ReadStep>* steps) : m_steps(steps) {}
    kelst::ReadSerializer& Read(bool& v) override { return Log(ReadStep::U8, BinaryReadSerializer::Read(v)); }
    kelst::ReadSerializer& Read(kelst::Float32& v) override { return Log(ReadStep::U32, BinaryReadSerializer::Read(v)); }
    kelst::ReadSerializer& Read(kelst::UInt8& v) override { return Log(ReadStep::U8, BinaryReadSerializer::Read(v)); }
    kelst::ReadSerializer& Read(kelst::Int8& v) override { return Log(ReadStep::U8, BinaryReadSerializer::Read(v)); }
    kelst::ReadSerializer& Read(kelst::UInt16& v) override { return Log(ReadStep::U16, BinaryReadSerializer::Read(v)); }
    kelst::ReadSerializer& Read(kelst::Int16& v) override { return Log(ReadStep::U16, BinaryReadSerializer::Read(v)); }
    kelst::ReadSerializer& Read(kelst::UInt32& v) override { return Log(ReadStep::U32, BinaryReadSerializer::Read(v)); }
    kelst::ReadSerializer& Read(kelst::Int32& v) override { return Log(ReadStep::U32, BinaryReadSerializer::Read(v)); }
    void ReadArray(kelst::UInt16* buffer, kelst::UInt32 count) override
    {
        BinaryReadSerializer::ReadArray(buffer, count);
        if (m_steps)
            m_steps->push_back({ReadStep::UNITS, count});
    }
    void ReadArray(kelst::UInt8* buffer, kelst::UInt32 count) override
    {
        BinaryReadSerializer::ReadArray(buffer, count);
        if (m_steps)
            m_steps->push_back({ReadStep::BYTES, count});
    }

private:
    // The base read has already run when Log is entered, because its result is the argument. That
    // reference goes back unchanged, so callers can chain reads as before.
    kelst::ReadSerializer& Log(ReadStep::Kind kind, kelst::ReadSerializer& self)
    {
        if (m_steps)
            m_steps->push_back({kind, 1});
        return self;
    }

    std::vector<ReadStep>* m_steps;
};

// Records the reads of the next load only.
class RecordingSerializers : public kelst::SerializerFactory {
public:
    // Works once: the first serializer made gets the list, and clearing the flag hands null to
    // those made later. Without that the timed loads would keep growing the vector and the replay
    // would cover several loads.
    kelst::ReadSerializer* CreateBinaryReadSerializer() override
    {
        std::vector<ReadStep>* steps = m_record ? m_steps : nullptr;
        m_record = false;
        return new RecordingSerializer(steps);
    }
    // Has to be set before the first load. While it is null, a serializer still uses up the flag
    // and nothing is recorded.
    std::vector<ReadStep>* m_steps = nullptr;
    bool m_record = true;
};

// The host's reader over the file in memory.
class BytesReader : public kelst::FileReader {
public:
    // Keeps the pointer, not a copy, so the bytes must stay in place for as long as the reader is
    // used.
    explicit BytesReader(const Bytes* file) : m_file(file) {}
    bool Open(const kelst::FileKey*) override { return true; }
    void Close() override {}
    kelst::UInt32 Read(void* data, kelst::UInt32 size) override
    {
        std::memcpy(data, m_file->data(), size);
        return size;
    }
    kelst::UInt32 GetSize() override { return kelst::UInt32(m_file->size()); }

private:
    const Bytes* m_file;
};

KpbPackage ThousandAreas()
{
    KpbPackage package = KpbMinimalPackage("bench");
    package.materials.push_back({KpbId("tile"), "", 0, 0, 15, 15});
    // Picked by e % 5, so the 20 elements of an area hold four of each kind.
    const std::int32_t kinds[] = {kKpbImage, kKpbText, kKpbRectShape, kKpbPlaceholder, kKpbButtonInstance};
    for (int a = 0; a < 1000; ++a) {
        KpbArea area;
        // Areas 0, 10, 20 up to 990 become pages: 100 pages among 900 plain areas.
        area.type = a % 10 == 0 ? kKpbPage : kKpbArea;
        area.id = KpbId("area" + std::to_string(a));
        for (int e = 0; e < 20; ++e) {
            KpbElement element;
            element.type = kinds[e % 5];
            // Element names start again in each area, so "element0" occurs 1,000 times, while area
            // names are unique.
            element.id = KpbId("element" + std::to_string(e));
            // Elements 0, 3, 6 up to 18 get one keyframe and are static; the other 13 get two. The
            // resize must come before back(), which needs a non-empty vector.
            element.keyframes.resize(e % 3 == 0 ? 1 : 2);
            element.keyframes.back().frame = 10;
            element.isStatic = e % 3 == 0;
            element.widget.material = KpbMaterialRef{KpbId("tile"), ""};
            element.widget.text = u"Menu entry";
            // Elements 4, 9, 14 and 19 are the button instances, so 4,000 links name area0, four
            // of them from within area0 itself.
            if (element.type == kKpbButtonInstance)
                element.widget.links[0] = KpbAreaLink{0, "", KpbId("area0"), false};
            area.elements.push_back(element);
        }
        package.areas.push_back(area);
    }
    return package;
}

void BM_KelstPackageLoadSideBySide(benchmark::State& state)
{
    std::vector<ReadStep> steps;
    RecordingSerializers* serializers = new RecordingSerializers;
    // Attached before any load, as the first serializer made uses up the recording.
    serializers->m_steps = &steps;
    KelstPackageHost host(serializers);
    const KpbPackage description = ThousandAreas();
    const KpbCounts counts = KpbObjectCounts(description);
    const double objects = double(std::accumulate(counts.begin(), counts.end(), 0)) + 1;
    // A reference to the host's stored entry, so the load and the replay work on the same bytes.
    const Bytes& file = host.m_files.m_files["menus/bench.kpb"] = MakeKelstPackage(description);
    // This untimed load fills the steps. It has to precede the comparison, since the replay would
    // otherwise have nothing to read.
    delete host.Load("menus/bench.kpb");

    kelst::FileReaderBuffered reader(new BytesReader(&file));
    kelst::ReadFileArchive archive(nullptr, &reader);
    // The plain base class, so the replay pays nothing for logging.
    kelst::BinaryReadSerializer serializer;
    serializer.SetArchive(&archive);
    std::vector<kelst::UInt16> units(1024);
    std::vector<kelst::UInt8> bytes(1024);
    kova_bench::RunSideBySide(
        state, [&] { delete host.Load("menus/bench.kpb"); },
        [&] {
            archive.Open();
            kelst::UInt32 sum = 0;
            for (const ReadStep& step : steps) {
                switch (step.m_kind) {
                case ReadStep::U8: { kelst::UInt8 v = 0; serializer.Read(v); sum += v; break; }
                case ReadStep::U16: { kelst::UInt16 v = 0; serializer.Read(v); sum += v; break; }
                case ReadStep::U32: { kelst::UInt32 v = 0; serializer.Read(v); sum += v; break; }
                case ReadStep::BYTES:
                    // Grows only: a count of 3,000 resizes the buffer once, and a later count of
                    // 10 leaves it at 3,000. Repeated replays therefore stop allocating after the
                    // first.
                    bytes.resize(std::max<size_t>(bytes.size(), step.m_count));
                    serializer.ReadArray(bytes.data(), step.m_count);
                    break;
                case ReadStep::UNITS:
                    units.resize(std::max<size_t>(units.size(), step.m_count));
                    serializer.ReadArray(units.data(), step.m_count);
                    break;
                }
            }
            archive.Close();
            // Handing the sum over keeps the compiler from dropping the scalar values as unused.
            benchmark::DoNotOptimize(sum);
        },
        1.0 / 60.0);
    state.counters["objects"] = objects;
    // The time is in microseconds, hence the 1e6: 40,000 objects in 20,000 us make 2,000,000 per
    // second. The counter has to be there already, so this follows the run.
    state.counters["objects_per_s"] = objects / (state.counters["engine_us_per_step"] / 1e6);
}
BENCHMARK(BM_KelstPackageLoadSideBySide)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
