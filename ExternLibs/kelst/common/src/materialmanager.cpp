/*
 * Shares textures by file name and deletes each when its last reference is released. GetTexture
 * finds or makes a slot whose count starts at 0; AddReference and ReleaseReference then move that
 * count, and the release that brings it back to 0 deletes the texture and erases its slot. Lookups
 * run linearly over one array.
 */
#include "ExternLibs/kelst/Include/Common/kelst/materialmanager.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/filekey.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"

namespace kelst {

namespace {
constexpr const char* kMaterialmanagerSource = "materialmanager";
}

MaterialManager::~MaterialManager()
{
    // Textures still held here are not deleted, so their users have to release them before the
    // manager goes.
    KELST_ASSERT(kMaterialmanagerSource, m_textures.size() == 0);
}

Texture* MaterialManager::GetTexture(const FileKey* fileKey, bool load)
{
    KELST_ASSERT(kMaterialmanagerSource, fileKey);
    if (!fileKey)
        return nullptr;
    const String name = fileKey->GetName();
    const Id nameId = Id::Hash(name.c_str());
    // The hash rules out most slots cheaply; the name comparison then settles two names with equal
    // hashes. A texture found here is returned as it is, whatever load says.
    for (const Slot& slot : m_textures)
        if (slot.m_nameId == nameId && slot.m_name == name)
            return slot.m_texture;

    Factory* factory = Factory::GetSingleton();
    Texture* texture = factory ? factory->CreateTexture() : nullptr;
    KELST_ASSERT(kMaterialmanagerSource, texture != 0);
    if (texture && load)
        texture->Load(fileKey);
    KELST_ASSERT(kMaterialmanagerSource, name.size() > 1);
    // Without a slot the texture could be neither shared nor counted, so it is deleted.
    if (!m_textures.push_back(Slot{texture, 0, nameId, name})) {
        delete texture;
        return nullptr;
    }
    return texture;
}

Int32 MaterialManager::FindSlot(const Texture* texture) const
{
    for (UInt32 i = 0; i < m_textures.size(); ++i)
        if (m_textures[i].m_texture == texture)
            return Int32(i);
    return -1;
}

Int32 MaterialManager::GetReferenceCount(const Texture* texture) const
{
    const Int32 i = FindSlot(texture);
    // -1 means the texture is unknown here, while 0 means it is held but not referenced yet.
    return i < 0 ? -1 : m_textures[UInt32(i)].m_referenceCounter;
}

Int32 MaterialManager::FindReferencedSlot(const Texture* texture) const
{
    KELST_ASSERT(kMaterialmanagerSource, texture != 0);
    const Int32 i = texture ? FindSlot(texture) : -1;
    // A null texture has already failed the check above, so it is let through here and reported
    // once.
    KELST_ASSERT_AS(kMaterialmanagerSource, !texture || i >= 0, "0");
    return i;
}

void MaterialManager::AddReference(Texture* texture)
{
    const Int32 i = FindReferencedSlot(texture);
    if (i < 0)
        return;
    Slot& currentSlot = m_textures[UInt32(i)];
    KELST_ASSERT(kMaterialmanagerSource, currentSlot.m_referenceCounter >= 0);
    ++currentSlot.m_referenceCounter;
}

void MaterialManager::ReleaseReference(Texture* texture)
{
    const Int32 i = FindReferencedSlot(texture);
    if (i < 0)
        return;
    Slot& currentSlot = m_textures[UInt32(i)];
    KELST_ASSERT(kMaterialmanagerSource, currentSlot.m_referenceCounter > 0);
    // A slot never referenced stays until shut-down rather than go below 0.
    if (currentSlot.m_referenceCounter <= 0)
        return;
    if (--currentSlot.m_referenceCounter == 0) {
        // The texture pointer and the slot's index stay usable here, but currentSlot must not be
        // touched after the erase.
        delete texture;
        m_textures.erase(UInt32(i));
    }
}

}  // namespace kelst
