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
    g_allocator = this;
    g_previous = kelst::GetMemoryCalls();
    kelst::SetMemoryCalls({&CountingAllocator::Alloc, &CountingAllocator::Free});
}

CountingAllocator::~CountingAllocator()
{
    kelst::SetMemoryCalls(g_previous);
    g_allocator = nullptr;
    for (auto& block : m_live)
        std::free(const_cast<void*>(block.first));
}

void* CountingAllocator::Alloc(kelst::UInt32 size, kelst::UInt32)
{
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

}  // namespace kelst_test
