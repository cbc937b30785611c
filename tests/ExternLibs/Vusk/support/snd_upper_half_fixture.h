#pragma once
// What the sound engine's tests share: the sound errors reported while a
// recorder lives (number, text, level), the core's log lines, the memory
// hooks started for a test's life or left without allocator, and a temporary
// folder.
#include "trov/core/trov_types.h"

#include <string>
#include <vector>

namespace snd_fake {

struct SoundError {
    u32 m_ulNumber;
    std::string m_Text;
    u32 m_ulLevel;  // 0 when reported without a level
};

class SoundErrors {
public:
    SoundErrors();
    ~SoundErrors();
    SoundErrors(const SoundErrors&) = delete;
    SoundErrors& operator=(const SoundErrors&) = delete;
    std::vector<SoundError> All() const;
    // Forgets what was reported, and what the engine has said once.
    void Clear();
    // The reports of one number.
    std::vector<SoundError> Numbered(u32 ulNumber) const;
};

// While it lives the memory hooks have no allocator: every Alloc answers null.
class NoSoundMemory {
public:
    NoSoundMemory();
    ~NoSoundMemory();
    NoSoundMemory(const NoSoundMemory&) = delete;
    NoSoundMemory& operator=(const NoSoundMemory&) = delete;

private:
    u8 m_ucSavedSlot;
};

// Starts the memory hooks for a test's lifetime, so that nothing the test
// allocates starts them (and a core reference) behind its back.
struct SoundMemoryScope {
    SoundMemoryScope();
    ~SoundMemoryScope();
    SoundMemoryScope(const SoundMemoryScope&) = delete;
    SoundMemoryScope& operator=(const SoundMemoryScope&) = delete;
};

// A fresh folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& Path() const { return m_Path; }
    // Writes a file below the folder (sub-folders made as needed).
    void Write(const std::string& relative, const std::string& text) const;

private:
    std::string m_Path;
};

}  // namespace snd_fake
