#pragma once
// Test doubles for the menu library: an assertion sink that records what it
// is told, an allocator that counts and keeps every block, and visitors that
// record the slot each visit lands on.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"
#include "ExternLibs/kelst/Include/Common/kelst/visitor.h"

namespace kelst_test {

// Installed while it lives.
class RecordingAssertManager : public kelst::AssertManager {
public:
    struct Report {
        std::string m_expression;
        std::string m_file;
    };

    RecordingAssertManager();
    ~RecordingAssertManager() override;
    kelst::Int32 Assert(const char* expression, const char* file, kelst::Int32 line) override;

    const std::vector<Report>& GetReports() const { return m_reports; }
    bool Has(const std::string& expression) const;
    void Clear() { m_reports.clear(); }

private:
    std::vector<Report> m_reports;
};

// The library's allocation hooks while it lives. Blocks still held when it
// goes are released then (a pool's leftover chunk, for instance). Armed, it
// refuses one block as an allocator does when memory runs out.
class CountingAllocator {
public:
    CountingAllocator();
    ~CountingAllocator();

    // Refuses the nth block asked for from now on (0: the next one).
    void RefuseFrom(long n)
    {
        m_refuseIn = n;
        m_refused = false;
    }
    void Disarm() { m_refuseIn = -1; }
    // Whether the armed block was asked for since RefuseFrom.
    bool Refused() const { return m_refused; }

    size_t GetAllocCount() const { return m_allocCount; }
    size_t GetFreeCount() const { return m_freeCount; }
    size_t GetLiveCount() const { return m_live.size(); }
    bool IsLive(const void* block) const { return m_live.count(block) != 0; }

private:
    static void* Alloc(kelst::UInt32 size, kelst::UInt32 tag);
    static void Free(void* block);

    size_t m_allocCount = 0;
    size_t m_freeCount = 0;
    long m_refuseIn = -1;
    bool m_refused = false;
    std::map<const void*, size_t> m_live;
};

struct Visit {
    int m_slot;
    const void* m_object;
};

class RecordingVisitor : public kelst::Visitor {
public:
#define KELST_TEST_VISIT(slot, Class) \
    void Visit##Class(kelst::Class* object) override { m_visits.push_back({slot, object}); }
    KELST_VISITED_CLASSES(KELST_TEST_VISIT)
#undef KELST_TEST_VISIT
    std::vector<Visit> m_visits;
};

class RecordingConstVisitor : public kelst::ConstVisitor {
public:
#define KELST_TEST_VISIT(slot, Class) \
    void Visit##Class(const kelst::Class* object) override { m_visits.push_back({slot, object}); }
    KELST_VISITED_CLASSES(KELST_TEST_VISIT)
#undef KELST_TEST_VISIT
    std::vector<Visit> m_visits;
};

// A font of known advances (letters 10, space 5, '.' 4, native height 16)
// that draws nothing and records every run it is given.
class RecordingFont : public kelst::PixmapFont {
public:
    struct Run {
        std::string m_text;
        kelst::Int32 m_x, m_y;
        kelst::Float32 m_scale;
        kelst::UInt32 m_color;
        kelst::Float32 m_spaceExtra;
    };

    RecordingFont();
    void DrawString(const kelst::UInt16* text, kelst::Int32 x, kelst::Int32 y, const kelst::FontDrawStyle& style,
                    kelst::Float32 spaceExtra, kelst::UInt32 count) override;
    kelst::Int32 GetCharWidth(kelst::UInt16 character) const override;
    kelst::Int32 GetStringWidth(const kelst::UInt16* text) const override;

    std::vector<Run> m_runs;
};

}  // namespace kelst_test
