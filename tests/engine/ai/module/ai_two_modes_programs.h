#pragma once
// The node programs that run both in the interpreter and, translated, in a
// module built from them: each a model whose code calls recording engine
// functions, so the two runs can be compared call by call.
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/ai/ai_module_interface.h"
#include "tools/lib/ai_writer.h"

namespace kova_test {

// The recording engine functions the programs call.
constexpr int kTwoModesLongCase = 1000;  // entries of the long case's loop
constexpr std::uint16_t kTwoModesRecord = 200;   // keeps its 6 cells; answers cell 0 * 2 + 1
constexpr std::uint16_t kTwoModesFloat = 201;    // answers cell 0 as a float + 0.5
constexpr std::uint16_t kTwoModesVector = 202;   // writes (1, 2, 3) + cell 0
constexpr std::uint16_t kTwoModesMatrix = 203;   // writes 16 cells i + cell 0 as floats
constexpr std::uint16_t kTwoModesWide = 204;     // answers 0x12345
// Typed functions that answer only through the result storage, registered as
// the engine's own vector and matrix functions are.
constexpr std::uint16_t kTwoModesStoredVector = 205;  // writes (0.1, 0.2, 0.3) + cell 0
constexpr std::uint16_t kTwoModesStoredMatrix = 206;  // writes 16 cells i + 0.1 + cell 0 as floats
constexpr std::uint16_t kTwoModesAt = 207;       // keeps the 3 floats its cell points at
constexpr std::uint16_t kTwoModesElement = 208;  // a vector element: pushes (c0, c0 + 1), answers c0 + 2 (floats)
// Registered as a vector function is (its two cells must name vectors): a
// null cell is refused before it is called.
constexpr std::uint16_t kTwoModesDot = 209;      // the dot product of the vectors its cells point at
// Answers the target cell the test picks: a number of its own, or one of its
// two cells (a local's address, an object variable's address).
constexpr std::uint16_t kTwoModesTarget = 210;
// Takes a block of script data (cell 0, cell 1 cells long, at most 64) as an
// engine function that fills or sorts one does, and writes 10, 20, ... into
// it; a block the engine does not take as script data is left as it is.
constexpr std::uint16_t kTwoModesFill = 211;
// Keeps its cell and requests, as an engine function may, that the running
// object's track 0 change to state cell 0 when the run ends.
constexpr std::uint16_t kTwoModesRequest = 212;
// Runs the running object's track 0 in state cell 0 as a nested run, as an
// engine function that hands an event to a track does.
constexpr std::uint16_t kTwoModesRunState = 213;
// Take a text in cell 0 and answer 0: the first as the engine's functions
// that read a text to its terminator are registered (the call looks for its
// end), the second as one that reads it itself through the bounded reader.
constexpr std::uint16_t kTwoModesTakeText = 214;
constexpr std::uint16_t kTwoModesReadText = 215;
// Engine functions whose walk grows with loaded data, registered by the walk
// programs' test as the engine registers them: a point in any searched shape (each searched
// shape's outline walked) and the running object's position set (its
// children moved with it).
constexpr std::uint16_t kTwoModesPointInAnyShape = 2762;
constexpr std::uint16_t kTwoModesSetPosition = 259;
// And a key of a timeline looked for (its keys walked), an element's child
// of a name looked for (its children walked), a curve moved (its points
// walked); the timeline and the element are the cell the thing function
// answers, set by the test.
constexpr std::uint16_t kTwoModesFindKey = 2100;
constexpr std::uint16_t kTwoModesChildElement = 3111;
constexpr std::uint16_t kTwoModesOffsetCurve = 226;
constexpr std::uint16_t kTwoModesThing = 216;

struct TwoModesProgram {
    std::string name;
    std::uint32_t key;
    KovaTools::AiModel model;
};

inline KovaTools::AiCodeRecord TwoModesState(const KovaTools::NodeWriter& w, std::uint16_t locals = 0,
                                             int exitWord = -1)
{
    KovaTools::AiCodeRecord r;
    r.locals = locals;
    r.nodes = w.Words();
    if (exitWord >= 0) {
        r.hasExit = true;
        r.exitWord = std::uint32_t(exitWord);
    }
    return r;
}

// An expression of the given count of nodes (at least 1) that comes to 1: a
// chain of additions of 0 to 1, or to -(-1) for an even count.
inline void TwoModesCostlyOne(KovaTools::NodeWriter& n, int nodes)
{
    const int chain = (nodes - (nodes % 2 ? 1 : 2)) / 2;
    for (int i = 0; i < chain; ++i)
        n.Binary(1, 6);
    if (nodes % 2)
        n.SmallInt(1);
    else
        n.Unary(3, 6).SmallInt(-1);
    for (int i = 0; i < chain; ++i)
        n.SmallInt(0);
}

inline std::vector<TwoModesProgram> TwoModesPrograms()
{
    using KovaTools::NodeWriter;
    std::vector<TwoModesProgram> out;
    auto add = [&](const std::string& name, std::vector<KovaTools::AiCodeRecord> states, std::uint32_t objectSize = 16,
                   std::uint32_t staticSize = 16) {
        TwoModesProgram p;
        p.name = name;
        p.key = 0x00A10000u + std::uint32_t(out.size());
        p.model.objectSize = objectSize;
        p.model.staticSize = staticSize;
        p.model.objectFields = {KovaTools::AiField(1, objectSize, 0)};
        p.model.staticFields = {KovaTools::AiField(2, staticSize, 0)};
        p.model.states = std::move(states);
        out.push_back(std::move(p));
    };
    const std::uint8_t w = 0x10;

    {  // signed and unsigned integers of every operator
        NodeWriter n;
        n.Call(kTwoModesRecord, 6, w, false)
            .Binary(1, 6).Int(7).Int(-3)
            .Binary(4, 6).Int(-7).Int(2)
            .Binary(5, 7).Int(-7).Int(3)
            .Binary(9, 6).SmallInt(1).SmallInt(5)
            .Binary(10, 7).Int(-16).SmallInt(2)
            .Binary(13, 6).SmallInt(3).SmallInt(4);
        n.Call(kTwoModesRecord, 6, w, false)
            .Binary(15, 7).Int(-1).SmallInt(1)
            .Binary(15, 6).Int(-1).SmallInt(1)
            .Binary(8, 6).Int(0x0F0F).Int(0x00FF)
            .Unary(1, 6).Int(5)
            .Unary(3, 6).Int(5)
            .Binary(4, 6).SmallInt(5).SmallInt(0);
        n.Return();
        add("integers", {TwoModesState(n)});
    }
    {  // floats and conversions
        NodeWriter n;
        n.Call(kTwoModesRecord, 6, w, false)
            .Binary(1, 8).Real(1.5f).Real(2.25f)
            .Binary(4, 8).Real(1.0f).Real(3.0f)
            .Binary(16, 8).Real(2.0f).Real(1.0f)
            .Unary(4, 8).Real(-3.0f)
            .Node(0, 18, 6 | (8 << 8)).Int(-3)
            .Node(0, 18, 7 | (8 << 8)).Int(-3);
        n.Return();
        add("floats", {TwoModesState(n)});
    }
    {  // vectors in a local: set, add, scale, components, products, addresses
        NodeWriter n;
        n.Assign(1, 9, 9).Local(9, 0, true).Vector(1.0f, 2.0f, 3.0f);
        n.Assign(2, 9, 9).Local(9, 0, true).Vector(0.5f, 0.5f, 0.5f);
        n.Assign(4, 9, 8).Local(9, 0, true).Real(2.0f);
        n.Call(kTwoModesRecord, 4, w, false)
            .Unary(5, 0).Local(9, 0)
            .Unary(5, 1).Binary(1, 9, 9).Local(9, 0).Vector(1.0f, 1.0f, 1.0f)
            .Unary(5, 2).Binary(3, 9, 8).Local(9, 0).Real(3.0f)
            .Binary(14, 9, 9).Local(9, 0).Local(9, 0);
        n.Call(kTwoModesAt, 1, w, false).Node(0, 18, 9 | (9 << 8)).Local(9, 0);
        n.Return();
        add("vectors", {TwoModesState(n, 3)});
    }
    {  // variables of every scope and width, kept from frame to frame
        NodeWriter n;
        n.Unary(8, 6, true).ObjectVar(6, 0, true);
        n.Assign(2, 6).StaticVar(6, 4, true).ObjectVar(6, 0);
        n.Assign(1, 6).Local(6, 0, true).Binary(3, 6).ObjectVar(6, 0).SmallInt(10);
        n.Assign(1, 2).ObjectVar(2, 8, true).Int(-1);
        n.Assign(1, 5).ObjectVar(5, 10, true).Int(70000);
        n.Assign(3, 3).ObjectVar(3, 12, true).SmallInt(1);
        n.Call(kTwoModesRecord, 6, w, false)
            .ObjectVar(6, 0).StaticVar(6, 4).Local(6, 0).ObjectVar(2, 8).ObjectVar(5, 10).ObjectVar(3, 12);
        n.Call(kTwoModesRecord, 2, w, false).Unary(6, 6).Local(6, 0, true).Local(6, 0);
        n.Return();
        add("variables", {TwoModesState(n, 1)});
    }
    {  // a loop: for (i = 0; i < 3; ++i) record(i)
        NodeWriter n;
        n.Assign(1, 6).Local(6, 0, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 0).SmallInt(3);
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 0);
        n.Unary(8, 6, true).Local(6, 0, true);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        const std::size_t end = n.Position();
        n.Return();
        std::vector<std::uint32_t> words = n.Words();
        words[top] = (words[top] & 0xFFFFu) | (std::uint32_t(end - top) << 16);
        KovaTools::AiCodeRecord r = TwoModesState(n, 1);
        r.nodes = words;
        add("loop", {r});
    }
    {  // calls of every result kind, pushed or not
        NodeWriter n;
        n.Call(kTwoModesRecord, 6, w, false)
            .Call(kTwoModesWide, 0, 0x20, true)
            .Call(kTwoModesWide, 0, 0x30, true)
            .Call(kTwoModesWide, 0, 0x40, true)
            .Call(kTwoModesWide, 0, 0x50, true)
            .Call(kTwoModesFloat, 1, 0x60, true).SmallInt(2)
            .Call(kTwoModesRecord, 1, w, true).SmallInt(20);
        n.Call(kTwoModesRecord, 3, w, false)
            .Unary(5, 2).Call(kTwoModesVector, 1, 0x70, true).SmallInt(10)
            .Unary(5, 1).Binary(3, 9, 10).Vector(0.0f, 1.0f, 0.0f).Call(kTwoModesMatrix, 1, 0x00, true).SmallInt(1)
            .Binary(5, 6).Call(kTwoModesRecord, 1, w, true).SmallInt(7).SmallInt(4);
        n.Call(kTwoModesWide, 0, 0x10, false);
        n.Return();
        add("calls", {TwoModesState(n)});
    }
    {  // state changes: with a stop, at once, with exit code, and a wait
        NodeWriter s0;
        s0.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
        s0.ChangeState(1, true);
        NodeWriter s1;
        s1.Call(kTwoModesRecord, 1, w, false).SmallInt(1);
        s1.Node(0, 33, 3).Call(kTwoModesRecord, 1, w, false).SmallInt(11);
        s1.ChangeState(2, false);
        const int exitAt = int(s1.Position());
        s1.Call(kTwoModesRecord, 1, w, false).SmallInt(99);
        s1.Return();
        NodeWriter s2;
        s2.Call(kTwoModesRecord, 1, w, false).SmallInt(2);
        s2.Wait(5, 1).SmallInt(2);
        s2.Call(kTwoModesRecord, 1, w, false).SmallInt(3);
        s2.Node(0, 33, 3).Call(kTwoModesRecord, 1, w, false).SmallInt(33);
        s2.ChangeState(0, true);
        add("states", {TwoModesState(s0), TwoModesState(s1, 0, exitAt), TwoModesState(s2)});
    }
    {  // a vector element answered as an array read answers it: two cells pushed, the last answered
        NodeWriter n;
        n.Assign(1, 9, 9).Local(9, 0, true).Call(kTwoModesElement, 1, w, true).SmallInt(4);
        n.Call(kTwoModesAt, 1, w, false).Local(9, 0, true);
        n.Call(kTwoModesRecord, 1, w, false).Binary(14, 9, 9).Local(9, 0).Call(kTwoModesElement, 1, w, true).SmallInt(1);
        n.Return();
        add("elements", {TwoModesState(n, 3)});
    }
    {  // the frame gates: every 3 frames, every n frames of a value, the mask form
        NodeWriter n;
        n.Node(0x40 | 3, 27, 3).Call(kTwoModesRecord, 1, w, false).SmallInt(3);
        n.Node(0, 27, 4).SmallInt(2).Call(kTwoModesRecord, 1, w, false).SmallInt(2);
        n.Node(0x80 | 3, 27, 3).Call(kTwoModesRecord, 1, w, false).SmallInt(4);
        n.Return();
        add("gates", {TwoModesState(n)});
    }
    {  // text constants handed by address: the same bytes, the same place every frame
        NodeWriter n;
        n.Call(kTwoModesAt, 1, w, false).Text("Kova movie!");
        n.Call(kTwoModesAt, 1, w, false).Text("a longer text of several words");
        n.Return();
        add("texts", {TwoModesState(n)});
    }
    {  // strings: a local assigned and appended, concatenations, comparisons, wide ones too
        NodeWriter n;
        n.Assign(1, 11).Local(11, 0, true).Text("Kova");
        n.Assign(2, 11).Local(11, 0, true).Text(" engine");
        n.Call(kTwoModesAt, 1, w, false).Local(11, 0);
        n.Call(kTwoModesAt, 1, w, false).Binary(1, 11).Text("abcd").Text("efghijk");
        n.Call(kTwoModesAt, 1, w, false).Binary(1, 11).Binary(1, 11).Local(11, 0).Text("").Text("");
        n.Call(kTwoModesRecord, 6, w, false)
            .Binary(14, 11).Local(11, 0).Text("Kova engine")
            .Binary(15, 11).Text("abc").Text("abd")
            .Binary(16, 11).Text("b").Text("abc")
            .Binary(19, 11).Local(11, 0).Binary(1, 11).Text("Kova").Text(" engine")
            .Binary(17, 34).Node(34, 1, 2).Word(0x00690068).Word(0).Node(34, 1, 1).Word(0x00000068)
            .Binary(18, 11).Text("").Text("");
        n.Call(kTwoModesAt, 1, w, false)
            .Binary(1, 34).Node(34, 1, 2).Word(0x00690068).Word(0).Node(34, 1, 2).Word(0x006B006A).Word(0x00000021);
        n.Return();
        add("strings", {TwoModesState(n, 1)});
    }
    {  // vector and matrix functions called by nodes of other kinds, pushed or not: the run goes on
        NodeWriter n;
        n.Call(kTwoModesRecord, 4, w, false)
            .Call(kTwoModesVector, 1, w, true).SmallInt(5)
            .Call(kTwoModesMatrix, 1, 0x60, true).SmallInt(2)
            .Call(kTwoModesVector, 1, 0x30, true).SmallInt(1)
            .Call(kTwoModesMatrix, 1, 0x20, true).SmallInt(0);
        n.Call(kTwoModesVector, 1, w, false).SmallInt(9);
        n.Call(kTwoModesMatrix, 1, 0x40, false).SmallInt(8);
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(77);
        n.Return();
        add("other kinds", {TwoModesState(n)});
    }
    {  // typed vector and matrix functions called by nodes of other kinds: each node reads the storage's first cell
        NodeWriter n;
        n.Call(kTwoModesRecord, 4, w, false)
            .Call(kTwoModesStoredVector, 1, w, true).SmallInt(5)
            .Call(kTwoModesStoredMatrix, 1, 0x60, true).SmallInt(2)
            .Call(kTwoModesStoredVector, 1, 0x40, true).SmallInt(1)
            .Call(kTwoModesStoredMatrix, 1, 0x20, true).SmallInt(0);
        n.Return();
        add("other kinds read the result storage", {TwoModesState(n)});
    }
    // The node budget: loops of 40,000 and 100,000 turns finish in both modes
    // and record their count; one past the budget and a jump onto itself
    // fail the run in both, after the call before them.
    auto loop = [&](const std::string& name, std::int32_t turns) {
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(-1);
        n.Assign(1, 6).Local(6, 0, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 0).Int(turns);
        n.Unary(8, 6, true).Local(6, 0, true);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        n.PatchJump(top, n.Position());
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 0);
        n.Return();
        add(name, {TwoModesState(n, 1)});
    };
    loop("a loop of 40,000 turns", 40000);
    loop("a loop of 100,000 turns", 100000);
    loop("a loop past the node budget", 1000000);
    {
        // 100,000 turns whose body holds a branch of 150 nodes it never takes: the turns run about as many
        // nodes as the plain loop's
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(-1);
        n.Assign(1, 6).Local(6, 0, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 0).Int(100000);
        const std::size_t never = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 0).SmallInt(0);
        for (int i = 0; i < 50; ++i)
            n.Assign(1, 6).Local(6, 0, true).Local(6, 0);
        n.PatchJump(never, n.Position());
        n.Unary(8, 6, true).Local(6, 0, true);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        n.PatchJump(top, n.Position());
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 0);
        n.Return();
        add("a loop of 100,000 turns past a branch it never takes", {TwoModesState(n, 1)});
    }
    {
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(-1);
        n.Jump(0);
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(1);
        n.Return();
        add("a jump onto itself", {TwoModesState(n)});
    }
    // Loops that never end, each turn of a different shape, that keep in an
    // object variable the turn they reached: the next frame's run records
    // where the last one ran out of nodes, which is the same turn in both
    // modes only when both count the same nodes for the shape.
    auto endless = [&](const std::string& name, void (*body)(NodeWriter&)) {
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).ObjectVar(6, 0);
        n.Assign(1, 6).Local(6, 0, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.Assign(1, 6).ObjectVar(6, 0, true).Local(6, 0);
        n.Unary(8, 6, true).Local(6, 0, true);
        body(n);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        n.Return();
        add(name, {TwoModesState(n, 2)});
    };
    // A condition of eight logical operators nested in their left operands:
    // the innermost left operand, then each right one.
    static constexpr auto logical = [](NodeWriter& n, std::uint8_t op, std::int16_t left, std::int16_t right) {
        const std::size_t jump = n.Position();
        n.JumpIfFalse(0);
        for (int i = 0; i < 8; ++i)
            n.Binary(op, 6);
        n.SmallInt(left);
        for (int i = 0; i < 8; ++i)
            n.Jump(2).SmallInt(right);
        n.PatchJump(jump, n.Position());
    };
    endless("a loop that never ends", [](NodeWriter&) {});
    endless("a loop that never ends through ands that skip their right operands",
            [](NodeWriter& n) { logical(n, 11, 0, 1); });
    endless("a loop that never ends through ors that skip their right operands",
            [](NodeWriter& n) { logical(n, 12, 1, 0); });
    endless("a loop that never ends through ands that run their right operands",
            [](NodeWriter& n) { logical(n, 11, 1, 1); });
    endless("a loop that never ends through a case", [](NodeWriter& n) {
        n.Local(6, 0);
        std::vector<std::size_t> jumps;
        for (int v : {1, 2}) {
            n.Node(1, 29, std::uint16_t(v));
            jumps.push_back(n.Position());
            n.Jump(0);
        }
        n.Node(3, 29, 0);
        jumps.push_back(n.Position());
        n.Jump(0);
        for (std::size_t j : jumps)
            n.PatchJump(j, n.Position());
    });
    // A value none of a long case's entries takes, then its default.
    endless("a loop that never ends through a long case", [](NodeWriter& n) {
        n.SmallInt(-1);
        std::vector<std::size_t> jumps;
        for (int v = 0; v < kTwoModesLongCase; ++v) {
            n.Node(1, 29, std::uint16_t(v));
            jumps.push_back(n.Position());
            n.Jump(0);
        }
        n.Node(3, 29, 0);
        jumps.push_back(n.Position());
        n.Jump(0);
        for (std::size_t j : jumps)
            n.PatchJump(j, n.Position());
    });
    endless("a loop that never ends around a loop of ten turns", [](NodeWriter& n) {
        n.Assign(1, 6).Local(6, 4, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 4).SmallInt(10);
        n.Unary(8, 6, true).Local(6, 4, true);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        n.PatchJump(top, n.Position());
    });
    endless("a loop that never ends stepping an object variable",
            [](NodeWriter& n) { n.Unary(8, 6, true).ObjectVar(6, 4, true); });
    {  // texts compared whose cells name none (numbers never handed out as text, an odd one): each is the empty text
        NodeWriter n;
        n.Call(kTwoModesRecord, 6, w, false)
            .Binary(14, 11).Int(0x7FFFFFFF).Text("")
            .Binary(19, 11).Int(0x7FFFFFFF).Text("Kova")
            .Binary(14, 34).Int(0x7FFFFFFF).Node(34, 1, 1).Word(0)
            .Binary(16, 11).Text("Kova").Int(0x12340)
            .Binary(15, 11).Text("Kova").Text("Kovb")
            .Binary(14, 11).Binary(1, 11).Text("Ko").Text("va").Text("Kova");
        n.Return();
        add("texts that name nothing compare as the empty text", {TwoModesState(n)});
    }
    {  // text cells made by arithmetic on a constant: wide at an odd place (nothing), narrow from an inner byte
        NodeWriter n;
        n.Call(kTwoModesRecord, 6, w, false)
            .Binary(14, 34).Binary(1, 6).Text("abcdefgh").SmallInt(1).Text("")
            .Binary(14, 34).Binary(1, 6).Text("abcdefgh").SmallInt(3).Text("")
            .Binary(14, 11).Binary(1, 6).Text("abcdefgh").SmallInt(1).Text("bcdefgh")
            .Binary(19, 34).Binary(1, 6).Text("abcdefgh").SmallInt(2).Text("")
            .SmallInt(0).SmallInt(0);
        n.Return();
        add("text cells made by arithmetic on a constant", {TwoModesState(n)});
    }
    {  // a zero cell handed to a vector function, then the run goes on
        NodeWriter n;
        n.Assign(1, 9, 9).Local(9, 0, true).Vector(1.0f, 2.0f, 3.0f);
        n.Call(kTwoModesRecord, 1, w, false).Call(kTwoModesDot, 2, 0x60, true).SmallInt(0).Node(0, 18, 9 | (9 << 8)).Local(9, 0);
        n.Call(kTwoModesRecord, 1, w, false)
            .Call(kTwoModesDot, 2, 0x60, true).Node(0, 18, 9 | (9 << 8)).Local(9, 0).Node(0, 18, 9 | (9 << 8)).Local(9, 0);
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(55);
        n.Return();
        add("a zero cell to a vector function", {TwoModesState(n, 3)});
    }
    // An assignment or a step of each kind through a target the code
    // computed (an engine function's answer): the run records that it
    // started, writes, then records its three local cells and the object's
    // first three.
    auto computed = [&](const std::string& name, auto node, auto value) {
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(1);
        node(n);
        n.Call(kTwoModesTarget, 2, w, true).Local(6, 0, true).ObjectVar(6, 0, true);
        value(n);
        n.Call(kTwoModesRecord, 6, w, false)
            .Local(6, 0).Local(6, 4).Local(6, 8).ObjectVar(6, 0).ObjectVar(6, 4).ObjectVar(6, 8);
        n.Return();
        add(name, {TwoModesState(n, 3)});
    };
    computed("a computed target: int", [](NodeWriter& n) { n.Assign(1, 6); }, [](NodeWriter& n) { n.Int(5); });
    computed("a computed target: bool", [](NodeWriter& n) { n.Assign(1, 1); }, [](NodeWriter& n) { n.SmallInt(1); });
    computed("a computed target: float", [](NodeWriter& n) { n.Assign(2, 8); }, [](NodeWriter& n) { n.Real(1.5f); });
    computed("a computed target: vector", [](NodeWriter& n) { n.Assign(1, 9, 9); },
             [](NodeWriter& n) { n.Vector(1.0f, 2.0f, 3.0f); });
    computed("a computed target: increment", [](NodeWriter& n) { n.Unary(8, 6, true); }, [](NodeWriter&) {});
    {  // an int written into a string slot copies another slot's pool text:
       // the forged slot's next text must not free the run it does not hold
        NodeWriter n;
        n.Assign(1, 11).Local(11, 0, true).Text("Kova");
        n.Assign(2, 11).Local(11, 0, true).Text(" engine");
        n.Assign(1, 6).Local(11, 4, true).Local(11, 0);
        n.Assign(1, 11).Local(11, 4, true).Text("x");
        n.Assign(1, 11).Local(11, 8, true).Text("zz");
        n.Assign(2, 11).Local(11, 8, true).Text("zzzzzzzz");
        n.Call(kTwoModesAt, 1, w, false).Local(11, 0);
        n.Return();
        add("a string slot forged by an int write", {TwoModesState(n, 3)});
    }
    {  // the six comparisons of a text an engine function answers (kTwoModesTarget) with constants
        NodeWriter n;
        const auto held = [&] { n.Call(kTwoModesTarget, 2, w, true).Local(6, 0, true).ObjectVar(6, 0, true); };
        n.Call(kTwoModesRecord, 6, w, false);
        const std::pair<std::uint8_t, const char*> compares[] = {
            {14, "Kova engine"}, {19, "Kova engine"}, {15, "Kova enginf"},
            {16, "Kova"},        {17, "Kova engine"}, {18, "Zebra"}};
        for (const auto& [op, text] : compares) {
            n.Binary(op, 11);
            held();
            n.Text(text);
        }
        n.Return();
        add("compares of a text the engine holds", {TwoModesState(n, 3)});
    }
    {  // a block of locals an engine function fills, read back
        NodeWriter n;
        n.Assign(1, 6).Local(6, 12, true).Int(7);
        n.Call(kTwoModesFill, 2, w, false).Local(6, 0, true).Int(3);
        n.Call(kTwoModesRecord, 6, w, false).Local(6, 0).Local(6, 4).Local(6, 8).Local(6, 12).Int(0).Int(0);
        n.Return();
        add("a block of locals an engine function fills", {TwoModesState(n, 4)});
    }
    {  // a state that changes to itself at once, its locals cleared at every change
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(7);
        n.ChangeState(0, false);
        add("a state that changes to itself at once", {TwoModesState(n, 256)});
    }
    {  // the same with exit code: a change past the run's changes runs no exit code
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(7);
        n.ChangeState(0, false);
        const int exitAt = int(n.Position());
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(99);
        n.Return();
        add("a state with exit code that changes to itself at once", {TwoModesState(n, 0, exitAt)});
    }
    {  // a computed target is evaluated after the old state's exit code
        NodeWriter s0;
        s0.Call(kTwoModesRecord, 1, w, false).SmallInt(5);
        s0.Node(0, 17, (1 | 2) << 8).Call(kTwoModesRecord, 1, w, true).SmallInt(0);
        const int exitAt = int(s0.Position());
        s0.Call(kTwoModesRecord, 1, w, false).SmallInt(99);
        s0.Return();
        NodeWriter s1;
        s1.Call(kTwoModesRecord, 1, w, false).SmallInt(1);
        s1.ChangeState(0, true);
        add("a computed target after the exit code", {TwoModesState(s0, 0, exitAt), TwoModesState(s1)});
    }
    {  // a computed target reads the state's locals (1 + (0 + 0)): they are still held while it runs, below the
       // cells it pushes
        NodeWriter s0;
        s0.Assign(1, 6).Local(6, 0, true).SmallInt(0);
        s0.Assign(1, 6).Local(6, 4, true).SmallInt(1);
        s0.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
        s0.Node(0, 17, (1 | 2) << 8).Binary(1, 6).Local(6, 4).Binary(1, 6).Local(6, 0).SmallInt(0);
        NodeWriter s1;
        s1.Call(kTwoModesRecord, 1, w, false).SmallInt(1);
        s1.ChangeState(0, true);
        NodeWriter s2;
        s2.Call(kTwoModesRecord, 1, w, false).SmallInt(2);
        s2.ChangeState(0, true);
        add("a computed target reads the state's locals", {TwoModesState(s0, 2), TwoModesState(s1), TwoModesState(s2)});
    }
    {  // a change requested by a called function: the state's own change supersedes it; without one it is taken
       // when the run ends, through the exit code
        NodeWriter s0;
        s0.Call(kTwoModesRequest, 1, w, false).SmallInt(2);
        s0.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
        s0.ChangeState(1, true);
        NodeWriter s1;
        s1.Call(kTwoModesRequest, 1, w, false).SmallInt(2);
        s1.Call(kTwoModesRecord, 1, w, false).SmallInt(1);
        s1.Return();
        const int exitAt = int(s1.Position());
        s1.Call(kTwoModesRecord, 1, w, false).SmallInt(98);
        s1.Return();
        NodeWriter s2;
        s2.Call(kTwoModesRecord, 1, w, false).SmallInt(2);
        s2.ChangeState(0, true);
        add("a change requested by a called function", {TwoModesState(s0), TwoModesState(s1, 0, exitAt), TwoModesState(s2)});
    }
    {  // the exit code of a state being left changes state itself: that change names where the leave goes (2, going
       // on at once as the change that left asked), the exit code ends there (never 97) and does not run again
        NodeWriter s0;
        s0.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
        s0.ChangeState(1, false);
        const int exitAt = int(s0.Position());
        s0.Call(kTwoModesRecord, 1, w, false).SmallInt(99);
        s0.ChangeState(2, false);
        s0.Call(kTwoModesRecord, 1, w, false).SmallInt(97);
        s0.Return();
        NodeWriter s1;
        s1.Call(kTwoModesRecord, 1, w, false).SmallInt(1);
        s1.ChangeState(0, true);
        NodeWriter s2;
        s2.Call(kTwoModesRecord, 1, w, false).SmallInt(2);
        s2.ChangeState(1, true);
        add("an exit code that changes state", {TwoModesState(s0, 0, exitAt), TwoModesState(s1), TwoModesState(s2)});
    }
    {  // the same for a change requested by a called function and applied when the run ends: the exit code's change
       // wins over the request, and no state body runs inside the exit code
        NodeWriter s0;
        s0.Call(kTwoModesRequest, 1, w, false).SmallInt(1);
        s0.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
        s0.Return();
        const int exitAt = int(s0.Position());
        s0.Call(kTwoModesRecord, 1, w, false).SmallInt(98);
        s0.ChangeState(2, false);
        s0.Call(kTwoModesRecord, 1, w, false).SmallInt(97);
        s0.Return();
        NodeWriter s1;
        s1.Call(kTwoModesRecord, 1, w, false).SmallInt(1);
        s1.ChangeState(0, true);
        NodeWriter s2;
        s2.Call(kTwoModesRecord, 1, w, false).SmallInt(2);
        s2.ChangeState(0, true);
        add("an exit code that changes state on a requested change",
            {TwoModesState(s0, 0, exitAt), TwoModesState(s1), TwoModesState(s2)});
    }
    {  // a loop of 150,000 turns, each handing an event to a state whose locals cannot fit the value stack: every
       // turn raises an error, whose price (with the loop's 9 nodes a turn) is past the budget in both modes
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(-1);
        n.Assign(1, 6).Local(6, 0, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 0).Int(150000);
        n.Call(kTwoModesRunState, 1, w, false).SmallInt(1);
        n.Unary(8, 6, true).Local(6, 0, true);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        n.PatchJump(top, n.Position());
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 0);
        n.Return();
        NodeWriter full;
        full.Call(kTwoModesRecord, 1, w, false).SmallInt(5);
        full.Return();
        add("a loop whose turns raise an error", {TwoModesState(n, 1), TwoModesState(full, 2048)});
    }
    {  // a text doubled to 32,768 characters, then copied 8,000 times, each turn recorded: a copy moves 512 nodes'
       // worth of characters, so the run ends with the budget a little past turn 4,000, never at the last record
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(-1);
        n.Assign(1, 11).Local(11, 0, true).Text(std::string(64, 'k'));
        for (int i = 0; i < 9; ++i) {
            n.Assign(1, 11).Local(11, 4, true).Local(11, 0);
            n.Assign(2, 11).Local(11, 0, true).Local(11, 4);
        }
        n.Assign(1, 6).Local(6, 8, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 8).Int(8000);
        n.Assign(1, 11).Local(11, 4, true).Local(11, 0);
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 8);
        n.Unary(8, 6, true).Local(6, 8, true);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        n.PatchJump(top, n.Position());
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 8);
        n.Return();
        add("a long text copied in a loop", {TwoModesState(n, 3)});
    }
    {  // 100,000 turns of a string local emptied and a short text appended: with the pool full, each append walks
       // all of it for room it does not find, a walk the budget pays for, where the loop's 13 nodes a turn alone
       // would let it finish
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(-1);
        n.Assign(1, 6).Local(6, 0, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 0).Int(100000);
        n.Assign(1, 11).Local(11, 4, true).Text("");
        n.Assign(2, 11).Local(11, 4, true).Text("ab");
        n.Unary(8, 6, true).Local(6, 0, true);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        n.PatchJump(top, n.Position());
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 0);
        n.Return();
        add("appends in a loop", {TwoModesState(n, 2)});
    }
    for (const auto& [id, name] : {std::pair{kTwoModesTakeText, "a long text taken by a function in a loop"},
                                   std::pair{kTwoModesReadText, "a long text read by a function in a loop"}}) {
        // a text doubled to 32,768 characters, then handed to a function 8,000 times, each turn recorded: the
        // characters the engine walks are 512 nodes' worth, so the run ends with the budget a little past turn
        // 4,000, never at the last record
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(-1);
        n.Assign(1, 11).Local(11, 0, true).Text(std::string(64, 't'));
        for (int i = 0; i < 9; ++i) {
            n.Assign(1, 11).Local(11, 4, true).Local(11, 0);
            n.Assign(2, 11).Local(11, 0, true).Local(11, 4);
        }
        n.Assign(1, 6).Local(6, 8, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 8).Int(8000);
        n.Call(id, 1, w, false).Local(11, 0);
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 8);
        n.Unary(8, 6, true).Local(6, 8, true);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        n.PatchJump(top, n.Position());
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 8);
        n.Return();
        add(name, {TwoModesState(n, 3)});
    }
    {  // a text of 32,768 characters compared with its copy 8,000 times, the answer stored in a local and
        // recorded each turn: each comparison reads 1,024 nodes' worth, so the run ends at a comparison it
        // cannot pay, and nothing is stored or recorded after it
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(-1);
        n.Assign(1, 11).Local(11, 0, true).Text(std::string(64, 't'));
        for (int i = 0; i < 9; ++i) {
            n.Assign(1, 11).Local(11, 4, true).Local(11, 0);
            n.Assign(2, 11).Local(11, 0, true).Local(11, 4);
        }
        n.Assign(1, 11).Local(11, 4, true).Local(11, 0);
        n.Assign(1, 6).Local(6, 8, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 8).Int(8000);
        n.Assign(1, 6).Local(6, 12, true).Binary(14, 11).Local(11, 0).Local(11, 4);
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 12);
        n.Unary(8, 6, true).Local(6, 8, true);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        n.PatchJump(top, n.Position());
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 8);
        n.Return();
        add("a long text compared in a loop", {TwoModesState(n, 4)});
    }
    {  // a vector whose right operand is one cell that pushed nothing under it: the
       // cells it lacks lie under the left operand, the state's vector local
        NodeWriter n;
        n.Assign(1, 9, 9).Local(9, 0, true).Call(kTwoModesElement, 1, w, true).SmallInt(4);
        n.Call(kTwoModesRecord, 1, w, false).Binary(14, 9, 9).Local(9, 0).Call(kTwoModesFloat, 1, w, true).SmallInt(1);
        n.Call(kTwoModesAt, 1, w, false).Local(9, 0, true);
        n.Return();
        add("a vector operand short of its cells", {TwoModesState(n, 3)});
    }
    // Frame-count waits on counts a script may hold, the edges of the 32-bit
    // range among them: each records its count, waits, and records 1 when
    // the wait holds.
    for (const std::int32_t count : {2, std::int32_t(-2147483647 - 1), 2147483647, -1}) {
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).Int(count);
        n.Wait(5, 1).Int(count);
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(1);
        n.Return();
        add("a frame-count wait on " + std::to_string(count), {TwoModesState(n)});
    }
    {  // integers at the edges of their range through every operator that adds, subtracts,
       // multiplies, divides or shifts: operators, negation and square, power, assignments, steps
        const std::int32_t lo = -2147483647 - 1, hi = 2147483647;
        NodeWriter n;
        n.Call(kTwoModesRecord, 6, w, false)
            .Binary(1, 6).Int(lo).Int(-1)
            .Binary(1, 6).Int(hi).SmallInt(1)
            .Binary(2, 6).Int(lo).SmallInt(1)
            .Binary(3, 6).Int(lo).Int(-1)
            .Binary(4, 6).Int(lo).Int(-1)
            .Binary(5, 6).Int(lo).Int(-1);
        n.Call(kTwoModesRecord, 6, w, false)
            .Unary(3, 6).Int(lo)
            .Unary(4, 6).Int(hi)
            .Binary(13, 6).SmallInt(3).SmallInt(40)
            .Binary(9, 6).Int(lo).SmallInt(1)
            .Binary(10, 6).Int(-1).SmallInt(31)
            .Binary(3, 7).Int(hi).Int(hi);
        n.Assign(1, 6).Local(6, 0, true).Int(hi);
        n.Assign(2, 6).Local(6, 0, true).SmallInt(1);
        n.Assign(1, 6).Local(6, 4, true).Int(lo);
        n.Assign(3, 6).Local(6, 4, true).SmallInt(1);
        n.Assign(1, 6).Local(6, 8, true).Int(lo);
        n.Assign(4, 6).Local(6, 8, true).Int(-1);
        n.Assign(1, 6).Local(6, 12, true).Int(lo);
        n.Assign(5, 6).Local(6, 12, true).Int(-1);
        n.Call(kTwoModesRecord, 6, w, false)
            .Local(6, 0).Local(6, 4).Local(6, 8).Local(6, 12)
            .Unary(8, 6).Local(6, 0, true)
            .Unary(7, 6).Local(6, 4, true);
        n.Return();
        add("integers at the edges of their range", {TwoModesState(n, 4)});
    }
    // States whose exit code runs out of the run's budget as the state is
    // left, on each way a state is left: the leave goes on in both modes,
    // the state left never running again. Each new state records 1 and
    // stays; the exit code never reaches its 99.
    auto spendingExit = [&](NodeWriter& n) {
        n.Assign(1, 6).Local(6, 0, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 0).Int(20000);
        n.Unary(8, 6, true).Local(6, 0, true);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        n.PatchJump(top, n.Position());
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(99);
        n.Return();
    };
    NodeWriter settled;
    settled.Call(kTwoModesRecord, 1, w, false).SmallInt(1);
    settled.Return();
    {  // a heavy state: a body of 290,000 turns, then a change whose exit code's 20,000 turns the budget cannot pay
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
        n.Assign(1, 6).Local(6, 0, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 0).Int(290000);
        n.Unary(8, 6, true).Local(6, 0, true);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        n.PatchJump(top, n.Position());
        n.ChangeState(1, true);
        const int exitAt = int(n.Position());
        spendingExit(n);
        add("a heavy state whose exit code runs out", {TwoModesState(n, 1, exitAt), TwoModesState(settled)});
    }
    {  // the same going on at once: the new state runs on the nodes the leave kept
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
        n.ChangeState(1, false);
        const int exitAt = int(n.Position());
        n.Jump(0);
        n.Return();
        add("a change going on at once whose exit code runs out", {TwoModesState(n, 0, exitAt), TwoModesState(settled)});
    }
    {  // a computed target (a local the body set) evaluated after the exit code ran out
        NodeWriter n;
        n.Assign(1, 6).Local(6, 0, true).SmallInt(1);
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
        n.Node(0, 17, (1 | 2) << 8).Local(6, 0);
        const int exitAt = int(n.Position());
        n.Jump(0);
        n.Return();
        add("a computed target after an exit code that runs out", {TwoModesState(n, 1, exitAt), TwoModesState(settled)});
    }
    {  // a change an engine function requested, applied as the run ends
        NodeWriter n;
        n.Call(kTwoModesRequest, 1, w, false).SmallInt(1);
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
        n.Return();
        const int exitAt = int(n.Position());
        n.Jump(0);
        n.Return();
        add("a requested change whose exit code runs out", {TwoModesState(n, 0, exitAt), TwoModesState(settled)});
    }
    // Computed targets after an exit code that runs out, each paid from the
    // budget as it stood before the exit code ran, going on at once (at and
    // around 64 nodes) or stopping (one far costlier).
    for (const int nodes : {62, 63, 64, 65, 301}) {
        const bool stop = nodes > 65;
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
        n.Node(0, 17, std::uint16_t(((stop ? 1 : 0) | 2) << 8));
        TwoModesCostlyOne(n, nodes);
        const int exitAt = int(n.Position());
        n.Jump(0);
        n.Return();
        add("a computed target of " + std::to_string(nodes) + " nodes after an exit code that runs out",
            {TwoModesState(n, 0, exitAt), TwoModesState(settled)});
    }
    {  // a model another object's code calls: state 0 records 20, state 1 records 21; its functions change it to
       // state 1, going on at once (0) or stopping there (1), and return 7
        NodeWriter zero, one;
        zero.Call(kTwoModesRecord, 1, w, false).SmallInt(20);
        zero.Return();
        one.Call(kTwoModesRecord, 1, w, false).SmallInt(21);
        one.Return();
        add("a model whose functions change its state", {TwoModesState(zero), TwoModesState(one)});
        for (const bool stop : {false, true}) {
            NodeWriter f;
            f.ChangeState(1, stop);
            f.Return(0, 1).SmallInt(7);
            KovaTools::AiCodeRecord r;
            r.nodes = f.Words();
            out.back().model.functions.push_back(r);
        }
    }
    {  // state 0 runs its track in state 1 twice, nested, then records 3; state 1 changes to the value of a step
       // through a target the engine refuses (its run fails there), and its exit code records 9 after 250,000 turns,
       // most of a budget: the first nested leave pays for it, the second runs out and the run with it, before the 3
        NodeWriter n;
        n.Call(kTwoModesRunState, 1, w, false).SmallInt(1);
        n.Call(kTwoModesRunState, 1, w, false).SmallInt(1);
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(3);
        n.Return();
        NodeWriter one;
        one.Node(0, 17, (1 | 2) << 8).Unary(8, 6).Call(kTwoModesTarget, 2, w, true).Local(6, 0, true).ObjectVar(6, 0, true);
        const int exitAt = int(one.Position());
        one.Assign(1, 6).Local(6, 0, true).SmallInt(0);
        const std::size_t top = one.Position();
        one.JumpIfFalse(0).Binary(15, 6).Local(6, 0).Int(250000);
        one.Unary(8, 6, true).Local(6, 0, true);
        one.Jump(std::int16_t(std::int64_t(top) - std::int64_t(one.Position())));
        one.PatchJump(top, one.Position());
        one.Call(kTwoModesRecord, 1, w, false).SmallInt(9);
        one.Return();
        add("nested leaves whose target fails after a costly exit code", {TwoModesState(n), TwoModesState(one, 1, exitAt)});
    }
    return out;
}

// Programs whose calls reach engine functions that walk loaded data: only
// the tests that register those functions run them (the whole-program
// comparison does not).
inline std::vector<TwoModesProgram> TwoModesWalkPrograms()
{
    using KovaTools::NodeWriter;
    std::vector<TwoModesProgram> out;
    const std::uint8_t w = 0x10;
    // Each call's arguments: the point at the origin (the vector local at 0),
    // numbers, a text, or the cell the thing function answers.
    using Arguments = void (*)(NodeWriter&);
    const struct {
        std::uint16_t id;
        std::uint8_t args;
        const char* name;
        Arguments write;
    } calls[] = {
        {kTwoModesPointInAnyShape, 2, "a point looked for in the world's shapes in a loop",
         [](NodeWriter& n) { n.Node(0, 18, 9 | (9 << 8)).Local(9, 0).Int(1); }},
        {kTwoModesSetPosition, 1, "the running object placed in a loop",
         [](NodeWriter& n) { n.Node(0, 18, 9 | (9 << 8)).Local(9, 0); }},
        {kTwoModesFindKey, 3, "a key looked for in a timeline in a loop",
         [](NodeWriter& n) { n.Call(kTwoModesThing, 0, 0x10, true).Int(1).Int(0); }},
        {kTwoModesChildElement, 2, "a child element looked for by its name in a loop",
         [](NodeWriter& n) { n.Call(kTwoModesThing, 0, 0x10, true).Text("B"); }},
        {kTwoModesOffsetCurve, 2, "the first curve moved in a loop",
         [](NodeWriter& n) { n.Int(0).Node(0, 18, 9 | (9 << 8)).Local(9, 0); }},
    };
    for (const auto& c : calls) {
        // 8,000 calls on the point at the origin (the vector local at 0) or the test's thing, each turn recorded
        // (the counter at 12): over one shape of 65,535 vertices, an object of 100,000 children or the like each
        // call walks a thousand nodes' worth, so the run ends with the budget near turn 2,000, never at the last
        // record
        NodeWriter n;
        n.Call(kTwoModesRecord, 1, w, false).SmallInt(-1);
        n.Assign(1, 6).Local(6, 12, true).SmallInt(0);
        const std::size_t top = n.Position();
        n.JumpIfFalse(0).Binary(15, 6).Local(6, 12).Int(8000);
        n.Call(c.id, c.args, w, false);
        c.write(n);
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 12);
        n.Unary(8, 6, true).Local(6, 12, true);
        n.Jump(std::int16_t(std::int64_t(top) - std::int64_t(n.Position())));
        n.PatchJump(top, n.Position());
        n.Call(kTwoModesRecord, 1, w, false).Local(6, 12);
        n.Return();
        TwoModesProgram p;
        p.name = c.name;
        p.key = 0x00A20000u + std::uint32_t(out.size());
        p.model.objectSize = 16;
        p.model.staticSize = 16;
        p.model.objectFields = {KovaTools::AiField(1, 16, 0)};
        p.model.staticFields = {KovaTools::AiField(2, 16, 0)};
        p.model.states = {TwoModesState(n, 4)};
        out.push_back(std::move(p));
    }
    return out;
}

// Expressions nested around and under the engine's bound on nesting: the
// statement L0 = e, whose deepest node lies `levels` under it, then a call
// recording the levels. Each shape nests one way the code nests: logical
// ands and ors in their left operands (each skipping its right operand),
// nots, engine calls taking the call under them, parentheses.
struct TwoModesNestedProgram {
    const char* shape;
    int levels;
    std::uint32_t key;
    KovaTools::AiModel model;
};

inline std::vector<TwoModesNestedProgram> TwoModesNestedPrograms()
{
    using KovaTools::NodeWriter;
    const std::uint8_t w = 0x10;
    const int bound = int(AI_C_ulNestingLevels);
    const struct {
        const char* shape;
        void (*write)(NodeWriter&, int operators);
        std::vector<int> levels;
    } shapes[] = {
        {"and",
         [](NodeWriter& n, int k) {
             for (int i = 0; i < k; ++i)
                 n.Binary(11, 6);
             n.SmallInt(0);
             for (int i = 0; i < k; ++i)
                 n.Jump(2).SmallInt(1);
         },
         {bound, bound + 1, 10000}},
        {"or",
         [](NodeWriter& n, int k) {
             for (int i = 0; i < k; ++i)
                 n.Binary(12, 6);
             n.SmallInt(1);
             for (int i = 0; i < k; ++i)
                 n.Jump(2).SmallInt(0);
         },
         {bound, bound + 1}},
        {"not",
         [](NodeWriter& n, int k) {
             for (int i = 0; i < k; ++i)
                 n.Unary(2, 6);
             n.SmallInt(0);
         },
         {bound, bound + 1}},
        {"call",
         [](NodeWriter& n, int k) {
             for (int i = 0; i < k; ++i)
                 n.Call(kTwoModesRecord, 1, 0x10, true);
             n.SmallInt(0);
         },
         {bound, bound + 1}},
        {"parentheses",
         [](NodeWriter& n, int k) {
             for (int i = 0; i < k; ++i)
                 n.Node(0, 28, 0);
             n.SmallInt(0);
         },
         {bound, bound + 1}},
    };
    std::vector<TwoModesNestedProgram> out;
    for (const auto& s : shapes)
        for (int levels : s.levels) {
            NodeWriter n;
            n.Assign(1, 6).Local(6, 0, true);
            // The assignment is level 0, its value level 1: levels - 1
            // operators over the leaf.
            s.write(n, levels - 1);
            n.Call(kTwoModesRecord, 1, w, false).SmallInt(std::int16_t(levels));
            n.Return();
            TwoModesNestedProgram p{s.shape, levels, 0x00A30000u + std::uint32_t(out.size()), {}};
            p.model.objectSize = 16;
            p.model.staticSize = 16;
            p.model.objectFields = {KovaTools::AiField(1, 16, 0)};
            p.model.staticFields = {KovaTools::AiField(2, 16, 0)};
            p.model.states = {TwoModesState(n, 2)};
            out.push_back(p);
        }
    return out;
}

}  // namespace kova_test
