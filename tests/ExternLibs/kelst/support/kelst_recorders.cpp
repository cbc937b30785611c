/*
 * Stands in for the library's assert manager, memory hooks and font, recording what reaches each.
 * The assert manager and the allocator install themselves for their lifetime. The memory hooks are
 * static and find their object through g_allocator, so one CountingAllocator may live at a time.
 */
#include "ExternLibs/kelst/support/kelst_recorders.h"

#include <cstdlib>

namespace kelst_test {

RecordingAssertManager::RecordingAssertManager()
{
    kelst::SetAssertManager(this);
}

RecordingAssertManager::~RecordingAssertManager()
{
    kelst::SetAssertManager(nullptr);
}

kelst::Int32 RecordingAssertManager::Assert(const char* expression, const char* file, kelst::Int32)
{
    // A null pointer is stored as empty text, since a std::string cannot be built from null.
    m_reports.push_back({expression ? expression : "", file ? file : ""});
    return 0;
}

bool RecordingAssertManager::Has(const std::string& expression) const
{
    for (const Report& report : m_reports)
        if (report.m_expression == expression)
            return true;
    return false;
}

namespace {
CountingAllocator* g_allocator = nullptr;
// The hooks before ours: blocks they gave go back to them.
kelst::MemoryCalls g_previous;
}  // namespace

CountingAllocator::CountingAllocator()
{
    // Set before the hooks are installed, because they use it without a null test.
    g_allocator = this;
    g_previous = kelst::GetMemoryCalls();
    kelst::SetMemoryCalls({&CountingAllocator::Alloc, &CountingAllocator::Free});
}

CountingAllocator::~CountingAllocator()
{
    kelst::SetMemoryCalls(g_previous);
    g_allocator = nullptr;
    // Blocks still live are released here, so no pointer from this allocator may be used after it
    // goes.
    for (auto& block : m_live)
        std::free(const_cast<void*>(block.first));
}

void* CountingAllocator::Alloc(kelst::UInt32 size, kelst::UInt32)
{
    // Counts down to one refusal: 2 lets two allocations through, refuses the third and ends at
    // -1, after which allocations pass again.
    if (g_allocator->m_refuseIn >= 0 && g_allocator->m_refuseIn-- == 0) {
        g_allocator->m_refused = true;
        return nullptr;
    }
    // malloc(0) may return null, which would look like a failure, so one byte is asked for while
    // m_live keeps the size 0.
    void* block = std::malloc(size ? size : 1);
    if (block) {
        ++g_allocator->m_allocCount;
        g_allocator->m_live[block] = size;
    }
    return block;
}

void CountingAllocator::Free(void* block)
{
    if (!block)
        return;
    if (!g_allocator->IsLive(block)) {
        g_previous.m_pfnFree(block);
        return;
    }
    ++g_allocator->m_freeCount;
    g_allocator->m_live.erase(block);
    std::free(block);
}

RecordingFont::RecordingFont()
{
    const kelst::UInt8 noPadding[NB_PADDINGS] = {};
    SetHeight(16, noPadding);
}

void RecordingFont::DrawString(const kelst::UInt16* text, kelst::Int32 x, kelst::Int32 y,
                               const kelst::FontDrawStyle& style, kelst::Float32 spaceExtra, kelst::UInt32 count)
{
    std::string run;
    // The count decides the length, not a terminator.
    for (kelst::UInt32 i = 0; i < count; ++i)
        run += char(text[i]);
    m_runs.push_back({run, x, y, style.m_scale, style.m_color, spaceExtra});
}

kelst::Int32 RecordingFont::GetCharWidth(kelst::UInt16 character) const
{
    return character == ' ' ? 5 : character == '.' ? 4 : character < 32 ? 0 : 10;
}

kelst::Int32 RecordingFont::GetStringWidth(const kelst::UInt16* text) const
{
    kelst::Int32 width = 0;
    // Stops at the first control character, so a line break ends the measure as the terminator
    // does: "ab c" followed by a break is 10 + 10 + 5 + 10 = 35.
    for (; *text >= 32; ++text)
        width += GetCharWidth(*text);
    return width;
}

}  // namespace kelst_test
