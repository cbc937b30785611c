// kova_bigfile: writes a big file from a small text manifest.
//
//   kova_bigfile <manifest> <output.big>
//
// Manifest lines ('#' starts a comment; blank lines are skipped):
//   version=<n> packed=<0|1> order=<n> enabled=<n> gap=<n>   header settings (any of them, on any line)
//   <key> <type> file=<path> [options]                         payload read from a file
//   <key> <type> words=<w,w,...> [options]                     payload of little-endian u32 words
// Options: lzo (LZO payload), copies=<n> (stored n times, through the
// position table), refs=<k,k,...> (reference table), alias=<key> (an entry
// of four references to <key> and no payload). Numbers take C syntax (0x...).
// Paths are relative to the manifest's folder.
#include "tools/lib/big_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace KovaTools;

namespace {

// Base 0 lets the prefix pick the radix: "0x10" is 16, "010" is 8, "10" is 10. *value is written
// only on success.
bool ParseNumber(const std::string& text, std::uint32_t* value)
{
    // strtoull would turn an empty string into 0 with nothing left over, so it has to be refused
    // first.
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Leftover characters fail, as in "12k". A number too big for 64 bits comes back as the
    // largest one, so the range check catches it too.
    if (*end || v > 0xFFFFFFFFull)
        return false;
    *value = static_cast<std::uint32_t>(v);
    return true;
}

// Appends to *values and leaves the items before a bad one in place, so callers pass a fresh list.
// "1,,2" fails on its empty item, while empty text succeeds and adds nothing.
bool ParseList(const std::string& text, std::vector<std::uint32_t>* values)
{
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        std::uint32_t v;
        if (!ParseNumber(item, &v))
            return false;
        values->push_back(v);
    }
    return true;
}

// One manifest entry, held until the whole manifest has been read. ParseLine keeps type within 16
// bits and copies within 1 to 63, and main's cast of type relies on that.
struct Entry {
    std::uint32_t key = 0;
    std::uint32_t type = 0;
    Bytes payload;
    EntryOptions options;
    std::uint32_t copies = 1;
};

// Handles one line whose comment is already cut off. It changes *header or appends one entry; on
// false *error is set and no entry is added.
bool ParseLine(const std::string& line, const std::filesystem::path& base, BigFileOptions* header,
               std::vector<Entry>* entries, std::string* error)
{
    // Splitting at whitespace also drops the carriage return of a CRLF line, but it means a path
    // cannot contain spaces.
    std::stringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return true;
    std::uint32_t v = 0;
    // An entry starts with a bare key, so '=' in the first word marks a settings line. Settings
    // add up across lines, and a repeated one takes the last value.
    if (words[0].find('=') != std::string::npos) {
        for (const std::string& w : words) {
            const std::size_t eq = w.find('=');
            const std::string name = w.substr(0, eq);
            if (eq == std::string::npos || !ParseNumber(w.substr(eq + 1), &v)) {
                *error = "bad setting '" + w + "'";
                return false;
            }
            if (name == "version")
                header->version = static_cast<std::uint16_t>(v);
            else if (name == "packed")
                header->packed = v != 0;
            else if (name == "order")
                header->packOrder = v;
            else if (name == "enabled")
                header->enabled = static_cast<std::uint8_t>(v);
            else if (name == "gap")
                header->unpackedGapBlocks = static_cast<std::uint16_t>(v);
            else {
                *error = "unknown setting '" + name + "'";
                return false;
            }
        }
        return true;
    }
    Entry e;
    if (words.size() < 2 || !ParseNumber(words[0], &e.key) || !ParseNumber(words[1], &e.type) || e.type > 0xFFFF) {
        *error = "an entry starts with its key and type";
        return false;
    }
    bool hasPayload = false;
    // The conditions below parse the value as well as match the name, so a known name with a bad
    // value drops to the final else. With copies=64 the number parses but the range test fails,
    // giving "bad option".
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        const std::size_t eq = w.find('=');
        const std::string name = w.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
        std::vector<std::uint32_t> list;
        if (name == "lzo") {
            e.options.compress = true;
        } else if (name == "file") {
            // An absolute path replaces base under the rules of the / operator.
            std::ifstream f(base / value, std::ios::binary);
            if (!f) {
                *error = "cannot read '" + value + "'";
                return false;
            }
            e.payload.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            hasPayload = true;
        } else if (name == "words" && ParseList(value, &list)) {
            ByteWriter b;
            for (std::uint32_t x : list)
                b.U32(x);
            e.payload = b.Take();
            hasPayload = true;
        } else if (name == "refs" && ParseList(value, &list)) {
            e.options.references = list;
        } else if (name == "alias" && ParseNumber(value, &v)) {
            // alias=0x10 yields the references 0x10, 0x10, 0x10, 0x10. It shares the field with
            // refs=, so the later of the two wins.
            e.options.references.assign(4, v);
            // The payload stays empty here; the flag only satisfies the check after the loop.
            hasPayload = true;
        } else if (name == "copies" && ParseNumber(value, &e.copies) && e.copies >= 1 && e.copies <= 63) {
        } else {
            *error = "bad option '" + w + "'";
            return false;
        }
    }
    if (!hasPayload) {
        *error = "an entry needs file=, words= or alias=";
        return false;
    }
    entries->push_back(std::move(e));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <manifest> <output.big>\n", argv[0]);
        return 2;
    }
    std::ifstream manifest(argv[1]);
    if (!manifest) {
        std::fprintf(stderr, "kova_bigfile: cannot read %s\n", argv[1]);
        return 1;
    }
    // Empty for a manifest named without a folder, which makes payload paths relative to the
    // working directory.
    const std::filesystem::path base = std::filesystem::path(argv[1]).parent_path();
    BigFileOptions header;
    std::vector<Entry> entries;
    std::string line;
    // Counts blank and comment lines too, so the number in an error matches the text editor's.
    for (unsigned number = 1; std::getline(manifest, line); ++number) {
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::string error;
        if (!ParseLine(line, base, &header, &entries, &error)) {
            std::fprintf(stderr, "kova_bigfile: %s:%u: %s\n", argv[1], number, error.c_str());
            return 1;
        }
    }
    // Built only after the loop, since a setting may stand on the last line and still apply to the
    // whole file. A bad manifest therefore stops before any output is written.
    BigFileWriter writer(header);
    for (Entry& e : entries) {
        Bytes entry = MakeEntry(e.payload, e.options);
        if (e.copies > 1)
            writer.AddWithCopies(e.key, static_cast<std::uint16_t>(e.type), std::move(entry), e.copies);
        else
            writer.Add(e.key, static_cast<std::uint16_t>(e.type), std::move(entry));
    }
    if (!writer.Write(argv[2])) {
        std::fprintf(stderr, "kova_bigfile: cannot write %s (or an entry is too large)\n", argv[2]);
        return 1;
    }
    // Counts manifest entries, so one with copies=3 adds 1.
    std::printf("kova_bigfile: %s: %zu entries\n", argv[2], entries.size());
    return 0;
}
