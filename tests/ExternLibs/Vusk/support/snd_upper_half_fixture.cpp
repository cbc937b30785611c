/*
 * Gives the sound tests their surroundings: a recorder of reported errors, memory hooks started or
 * starved for a scope, and a temporary folder. Errors come in as log lines: OnLog filters them,
 * Record takes them apart and stores them in g_Errors. That list is shared by the whole process
 * and guarded by g_ErrorsMutex, so a SoundErrors object holds no reports itself.
 */
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>

namespace snd_fake {

namespace {

std::mutex g_ErrorsMutex;
std::vector<SoundError> g_Errors;

// The error display writes "Sound error N (its text), level L: message\n" or
// "Sound error N: message\n".
void Record(const char* szText)
{
    const std::string line = szText ? szText : "";
    const std::string head = "Sound error ";
    if (line.compare(0, head.size(), head) != 0)
        return;
    // The level stays 0 unless the line states one.
    SoundError error{static_cast<u32>(std::strtoul(line.c_str() + head.size(), nullptr, 10)), "", 0};
    // Present in the long form alone. "Sound error 12 (bad file), level 3: no header" gives number
    // 12, level 3 and the text "no header".
    const size_t level = line.find("), level ");
    size_t text;
    if (level != std::string::npos) {
        // 9 is the length of "), level ", so the digits start right behind it.
        error.m_ulLevel = static_cast<u32>(std::strtoul(line.c_str() + level + 9, nullptr, 10));
        // Searched from the level on, so that a ": " inside the bracketed text is not taken for
        // the start of the message.
        text = line.find(": ", level) + 2;
    } else {
        text = line.find(": ") + 2;
    }
    error.m_Text = line.substr(text);
    if (!error.m_Text.empty() && error.m_Text.back() == '\n')
        error.m_Text.pop_back();
    std::lock_guard<std::mutex> lock(g_ErrorsMutex);
    g_Errors.push_back(error);
}

// A line that cannot be kept for want of memory is dropped: the sink throws
// nothing into the code that logs (the tests that refuse blocks log too).
void OnLog(u32, const char* szText)
{
    // 12 is the length of "Sound error ". Other lines leave here before a string is allocated for
    // them.
    if (!szText || std::strncmp(szText, "Sound error ", 12) != 0)
        return;
    try {
        Record(szText);
    } catch (const std::bad_alloc&) {
    }
}

// Built from the same function for adding and removing, so that the remove names the sink that was
// added.
Trov::Delegate Sink()
{
    return Trov::Delegate::FromFunction(&OnLog);
}

}  // namespace

SoundErrors::SoundErrors()
{
    // The list outlives a recorder, so reports left by an earlier one are dropped before listening
    // starts.
    Clear();
    Trov::AddLogSink(Sink());
}

void SoundErrors::Clear()
{
    std::lock_guard<std::mutex> lock(g_ErrorsMutex);
    g_Errors.clear();
    SND_fn_vForgetReports();
}

SoundErrors::~SoundErrors()
{
    Trov::RemoveLogSink(Sink());
}

std::vector<SoundError> SoundErrors::All() const
{
    std::lock_guard<std::mutex> lock(g_ErrorsMutex);
    return g_Errors;
}

std::vector<SoundError> SoundErrors::Numbered(u32 ulNumber) const
{
    std::vector<SoundError> found;
    // All() hands out a copy made under the lock, so the search runs without holding it.
    for (const SoundError& e : All())
        if (e.m_ulNumber == ulNumber)
            found.push_back(e);
    return found;
}

SoundMemoryScope::SoundMemoryScope()
{
    Init();
}

SoundMemoryScope::~SoundMemoryScope()
{
    Uninit();
}

// The slot is saved in the initializer, before the body replaces it; the destructor puts that one
// back, so nested scopes unwind properly.
NoSoundMemory::NoSoundMemory() : m_ucSavedSlot(Trov::GetMemoryManager()->GetDefaultSlot())
{
    Trov::GetMemoryManager()->SetDefaultSlot(Trov::MemoryManager::NoSlot);
}

NoSoundMemory::~NoSoundMemory()
{
    Trov::GetMemoryManager()->SetDefaultSlot(m_ucSavedSlot);
}

TemporaryFolder::TemporaryFolder()
{
    // A writable array, because mkdtemp puts the name it chose over the X's. If it fails, m_Path
    // stays empty and the destructor removes nothing.
    char pattern[] = "/tmp/kova-snd-XXXXXX";
    if (mkdtemp(pattern))
        m_Path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // Given to remove_all so that a failed removal does not throw out of the destructor.
    std::error_code ignored;
    if (!m_Path.empty())
        std::filesystem::remove_all(m_Path, ignored);
}

void TemporaryFolder::Write(const std::string& relative, const std::string& text) const
{
    const std::filesystem::path path = std::filesystem::path(m_Path) / relative;
    std::filesystem::create_directories(path.parent_path());
    // Binary, so line ends are written as they stand; the unnamed stream closes the file at the
    // end of the statement.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace snd_fake
