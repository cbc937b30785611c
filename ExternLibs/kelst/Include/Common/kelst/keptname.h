#pragma once
// What a material, font or font family reference named in another package
// when that package left, or when it was read before that package was
// loaded: the package's file and the material's identifier, the font's
// registered name or the family's name. The reference points nowhere meanwhile; loading the file
// again gives it back (RelinkVisitor), as the names of a cut area link do.
#include <memory>

#include "ExternLibs/kelst/Include/Common/kelst/id.h"
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"

namespace kelst {

class Package;

class KeptName {
    KELST_LIBRARY_ALLOCATED
public:
    KeptName(const Package* from, Id id, const char* name);
    // Of a package named by its file but not loaded when the name was read.
    KeptName(const String& packageFile, Id id, const char* name);

    // Whether `loaded` is the package the name was kept from, by file.
    bool IsFrom(const Package* loaded) const;
    Id GetId() const { return m_id; }
    const String& GetName() const { return m_name; }

private:
    String m_packageFile;
    Id m_id;
    String m_name;
};

using KeptNamePtr = std::unique_ptr<KeptName>;

// A copy for a copied widget: both keep the name.
inline KeptNamePtr CopyKeptName(const KeptNamePtr& from)
{
    return from ? KeptNamePtr(new KeptName(*from)) : KeptNamePtr();
}

}  // namespace kelst
