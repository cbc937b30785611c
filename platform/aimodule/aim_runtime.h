#pragma once
// Run-time support of the AI module (the shared object built from our AI
// models by the translator in tools/): the memory the module's code hands the
// engine by address. AI values name memory in 4-byte cells, so the module's
// locals, vector and matrix temporaries and its scratch area live in one
// block mapped below 2 GB when the module boots.
#include "platform/base/plt_types.h"

constexpr u32 AIM_C_ulLowBlockBytes = 1u << 20;
constexpr u32 AIM_C_ulScratchBytes = 16384;
constexpr u32 AIM_C_ulTextBytes = 8192;
constexpr u32 AIM_C_ulTextCount = 128;

// Maps the block (once); false when the system gives none below 2 GB.
bool AIM_fn_bMapLowBlock();
// Unmaps it; every frame and temporary goes with it.
void AIM_fn_vUnmapLowBlock();

// A frame of n zeroed cells on the block's frame stack; null when the block
// is missing or full. Frames are freed in the reverse order.
u32* AIM_fn_pulPushFrame(u32 ulCells);
void AIM_fn_vPopFrame(u32* pulFrame);
// Whether the address lies in the frame stack: a string a frame's slot
// takes is swept after the object's turn, as the interpreter sweeps the
// strings of its value stack.
bool AIM_fn_bInFrames(const void* p);

// The address of the ulBytes at a cell AI code computed, when they lie
// wholly in the module's own script data: the frame stack (the running
// states' locals) or the scratch area; null for anything else, which only
// the engine can measure (services slot 26).
u8* AIM_fn_pOwnData(u32 ulCell, u32 ulBytes);

// The module's script data as one range: the scratch area, the vector and
// matrix slots and the frame stack (the cell of its first byte and its
// bytes; 0 and 0 when the block is missing). The engine takes a block there
// as script data of the translated code, as it takes the interpreter's value
// stack; the text area lies outside it.
void AIM_fn_vDataArea(u32* pulFirstCell, u32* pulBytes);

// The next of 8 rotating 12-byte vector slots and of 4 rotating 64-byte
// matrix slots (what the conversion of a value to its address hands out).
u32* AIM_fn_pulVectorSlot();
u32* AIM_fn_pulMatrixSlot();
// The scratch area, its first bytes zeroed: where an access outside its
// variable lands.
u8* AIM_fn_pScratch(u32 ulBytes);

// The cell of a copy of a text constant of the module's code (ulBytes with
// its terminating zero) in the block, made at its first use and kept while
// the block is mapped, as the interpreter's constants live in their model;
// 0 when the block is missing or its text area full.
u32 AIM_fn_ulText(const char* szText, u32 ulBytes);
// The text area those copies live in: the cell of its first byte and its
// bytes (0 and 0 when the block is missing). Bytes past the copies are
// zero, so any place of the area starts a text that ends inside it.
void AIM_fn_vTextArea(u32* pulFirstCell, u32* pulBytes);
// Whether the cell starts a text of ulUnitBytes-byte characters (1 or 2)
// that ends inside that area: the cell lies in it, is aligned to the
// character, and a zero character comes before the area's end. A wide read
// at an odd place, or one whose last character straddles the area's end,
// is not one.
bool AIM_fn_bInTextArea(u32 ulCell, u32 ulUnitBytes);
// A cleared slot for a string a concatenation builds, taken in turn from a
// small ring: the string lives until the sweep after the object's AI turn,
// the slot only until the ring comes round.
u32* AIM_fn_pulTextSlot();

// The node budget of a top-level run, which the runs nested in it share: the
// engine's own counter (services slot 30), which it fills as the run starts
// and charges for the work it does for the run; a run object of the
// outermost Execute takes it, and translated code spends it at every block
// of code it leaves. AIM_fn_bSpendNodes answers false (and leaves the budget empty) when
// fewer than ulNodes are left: the run then fails. AIM_fn_bNodesSpent: the
// engine spent the last of it (a text it moved), which fails the run as the
// interpreter's next node would.
class AIM_cl_RunBudget {
public:
    explicit AIM_cl_RunBudget(u32* pulNodesLeft);
    ~AIM_cl_RunBudget();
    AIM_cl_RunBudget(const AIM_cl_RunBudget&) = delete;
    AIM_cl_RunBudget& operator=(const AIM_cl_RunBudget&) = delete;
};
bool AIM_fn_bSpendNodes(u32 ulNodes);
bool AIM_fn_bNodesSpent();

// The cell of a pointer below 4 GB (0 for one above: such memory never
// reaches AI code).
inline u32 AIM_fn_ulCell(const void* p)
{
    const auto ul = reinterpret_cast<unsigned long long>(p);
    return (ul >> 32) ? 0u : u32(ul);
}
template <typename T = u8>
inline T* AIM_fn_pPointer(u32 ulCell)
{
    return reinterpret_cast<T*>(static_cast<unsigned long long>(ulCell));
}

// The frame a compiled state runs with: pushed on entry, popped on every way
// out.
class AIM_cl_Frame {
public:
    explicit AIM_cl_Frame(u32 ulCells) : m_pulCells(AIM_fn_pulPushFrame(ulCells ? ulCells : 1)) {}
    ~AIM_cl_Frame() { AIM_fn_vPopFrame(m_pulCells); }
    AIM_cl_Frame(const AIM_cl_Frame&) = delete;
    AIM_cl_Frame& operator=(const AIM_cl_Frame&) = delete;
    u32* m_pulCells;
};
