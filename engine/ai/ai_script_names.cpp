#include "engine/ai/ai_script_names.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

enum class Note : u8 { Named, Freed };

struct Notes {
    std::mutex oLock;
    std::unordered_map<const void*, Note> oNotes;
    // Notes saying Freed. While there is none, giving needs no lock: the
    // thing given lives, so no free of an earlier thing there can be under
    // way.
    std::atomic<u32> ulFreed{0};
};

Notes& AllNotes()
{
    // Never destroyed: things are freed during the exit too.
    static Notes& s_o = *new Notes;
    return s_o;
}

}  // namespace

void AI_fn_vGivenToScripts(const void* p)
{
    Notes& o = AllNotes();
    if (!p || o.ulFreed.load(std::memory_order_relaxed) == 0)
        return;
    const std::lock_guard<std::mutex> oGuard(o.oLock);
    // The thing there now is what a script holds: its own free must mark the
    // address again, even if no check ever names it, or a number kept from
    // the thing before it would name whatever comes after.
    const auto it = o.oNotes.find(p);
    if (it != o.oNotes.end() && it->second == Note::Freed) {
        it->second = Note::Named;
        o.ulFreed.fetch_sub(1, std::memory_order_relaxed);
    }
}

bool AI_fn_bScriptNameHolds(const void* p, AI_tdpfnIsLive pfnIsLive, u32 ulKind)
{
    if (!p)
        return false;
    Notes& o = AllNotes();
    // Asked under the notes' lock: a free that takes the thing out of its
    // owner's registry after this answer is noted after this note.
    const std::lock_guard<std::mutex> oGuard(o.oLock);
    const auto it = o.oNotes.find(p);
    if (it != o.oNotes.end() && it->second == Note::Freed)
        return false;
    if (!pfnIsLive(p, ulKind))
        return false;
    if (it == o.oNotes.end())
        o.oNotes.emplace(p, Note::Named);
    return true;
}

void AI_fn_vScriptNamedThingFreed(const void* p)
{
    Notes& o = AllNotes();
    if (!p)
        return;
    const std::lock_guard<std::mutex> oGuard(o.oLock);
    const auto it = o.oNotes.find(p);
    if (it != o.oNotes.end() && it->second == Note::Named) {
        it->second = Note::Freed;
        o.ulFreed.fetch_add(1, std::memory_order_relaxed);
    }
}

bool AI_fn_bScriptNameIsStale(const void* p)
{
    Notes& o = AllNotes();
    if (!p)
        return false;
    const std::lock_guard<std::mutex> oGuard(o.oLock);
    const auto it = o.oNotes.find(p);
    return it != o.oNotes.end() && it->second == Note::Freed;
}
