#pragma once
// A host that loads menu packages the way the library engine does: the
// files live in the in-memory store, the loader comes from the visitor
// factory, and the packages that loaded stay in a bank (later loads link
// into them) until the host goes. Its font factory makes pixmap and
// external fonts that always load, and no vector fonts.
#include <memory>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "tools/lib/kelst_package_writer.h"

namespace kelst_test {

// An element of the type named so, with one keyframe of default values.
KovaTools::KpbElement MakeKpbElement(std::int32_t type, const std::string& name);
KovaTools::KpbArea MakeKpbArea(std::int32_t type, const std::string& name,
                               std::vector<KovaTools::KpbElement> elements = {});

// What a load reports when it cuts a loop of links: the areas on the loop
// by name, in the order the links lead, the first again at the end.
std::string LinkLoopReport(const std::vector<std::string>& areas);

class LoadableFontFactory : public kelst::FontFactory {
public:
    kelst::Font* CreateFont(const kelst::FontType& type) override;
};

struct LoadOutcome {
    kelst::Int32 m_result = -1;
    // Null unless the header was accepted; owned by the host.
    kelst::Package* m_package = nullptr;
    kelst::Int32 m_unresolved = 0;
    kelst::Int32 m_invalid = 0;
    bool m_failed = false;
    kelst::UInt32 m_bufferSize = 0;
};

class PackageHost {
public:
    // Makes the library singletons a load needs.
    PackageHost();
    // Deletes every package, then the singletons.
    ~PackageHost();

    // Stores the bytes under the name and loads them. A package whose
    // header was accepted joins the bank unless `keep` is false (then the
    // caller owns and deletes it).
    LoadOutcome Load(const std::string& name, const KovaTools::Bytes& bytes, bool keep = true);
    LoadOutcome Load(const std::string& name, const KovaTools::KpbPackage& package, bool keep = true)
    {
        return Load(name, KovaTools::MakeKelstPackage(package), keep);
    }
    // Takes the package out of the bank and deletes it.
    void Unload(kelst::Package* package);

    MemoryFileFactory m_files;
    TextureRecord m_textures;
    kelst::PackageBank m_bank;

private:
    std::unique_ptr<LibraryFactories> m_factories;
};

}  // namespace kelst_test
