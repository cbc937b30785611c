#pragma once
// Loads each texture file once and counts the materials that hold its
// texture; the texture goes with the last of them.
#include "ExternLibs/kelst/Include/Common/kelst/id.h"
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class FileKey;
class Texture;

class MaterialManager : public Singleton<MaterialManager> {
public:
    // Reports "m_textures.size() == 0" when textures remain; they are not
    // destroyed.
    ~MaterialManager();

    // The texture of the key's file, made (and loaded when asked) on first
    // demand through the creator registry. The count does not change here.
    Texture* GetTexture(const FileKey* fileKey, bool load);
    // A texture that no slot holds reports "0" and changes nothing.
    void AddReference(Texture* texture);
    // The last reference destroys the texture.
    void ReleaseReference(Texture* texture);

    UInt32 GetTextureCount() const { return m_textures.size(); }
    // -1 for a texture that no slot holds.
    Int32 GetReferenceCount(const Texture* texture) const;

private:
    struct Slot {
        Texture* m_texture;
        Int32 m_referenceCounter;
        Id m_nameId;
        String m_name;
    };

    // -1 for none.
    Int32 FindSlot(const Texture* texture) const;
    // The same for the reference operations: a null texture or one no slot
    // holds is reported.
    Int32 FindReferencedSlot(const Texture* texture) const;

    Vector<Slot> m_textures;
};

}  // namespace kelst
