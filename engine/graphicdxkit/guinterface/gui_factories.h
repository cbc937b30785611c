#pragma once
// The factories through which the menu library builds the game's objects:
// the widget factory (the game's images, texts, rectangle shapes, materials
// and textures), the visitor factory and its package reader that sizes the
// game's pools, and the file factory of the game's file keys and readers.
#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"

class GUI_cl_WidgetFactory : public kelst::WidgetFactory {
public:
    kelst::Widget* CreateImage() override;
    kelst::Widget* CreateText() override;
    kelst::Widget* CreateRectShape() override;
    kelst::Material* CreateMaterial() override;
    kelst::Texture* CreateTexture() override;
};

// The library's package reader, whose material, texture, image, text and
// rectangle-shape pools are the game's.
class GUI_BinaryLoadVisitorKOVA : public kelst::BinaryLoadVisitor {
public:
    using kelst::BinaryLoadVisitor::BinaryLoadVisitor;

    // The library's reading; then the game's pools give back what the
    // package did not take.
    void VisitPackage(kelst::Package* poPackage) override;

    void ReserveMaterialPool(kelst::UInt32 ulCount) override;
    void ReserveTexturePool(kelst::UInt32 ulCount) override;
    void ReserveImagePool(kelst::UInt32 ulCount) override;
    void ReserveTextPool(kelst::UInt32 ulCount) override;
    void ReserveRectShapePool(kelst::UInt32 ulCount) override;
    void EnableMaterialPool(bool bEnabled) override;
    void EnableTexturePool(bool bEnabled) override;
    void EnableImagePool(bool bEnabled) override;
    void EnableTextPool(bool bEnabled) override;
    void EnableRectShapePool(bool bEnabled) override;
};

class GUI_cl_VisitorFactory : public kelst::VisitorFactory {
public:
    // A null package reports "package", a null root file name
    // "rootFileName"; the reader is made all the same.
    kelst::BinaryLoadVisitor* CreateBinaryLoadVisitor(kelst::Package* poPackage, const kelst::FileKey* poRootFileName,
                                                      kelst::PackageBank* poPackageBank) override;
};

class GUI_cl_FileFactory : public kelst::FileFactory {
public:
    kelst::FileKey* CreateFileKey(kelst::Int32 lKind) override;
    kelst::FileReader* CreateHostFileReader(kelst::Int32 lKind) override;
};
