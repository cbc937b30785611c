#pragma once
// The menu object over a big file of menu packages and a pixmap font,
// written by the tools' writers: the menus start as the graphics start-up
// starts them, before the big file is read.
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagehandler.h"
#include "engine/foundation/loa_big_fixture.h"
#include "engine/graphicdxkit/guinterface/gui_file_key.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "tools/lib/kelst_font_writer.h"
#include "tools/lib/kelst_package_writer.h"

#include <string>
#include <vector>

namespace gui_test {

using KovaTools::Bytes;
using KovaTools::KpbPackage;

constexpr BIG_Key kAlpha = 0x2001;
constexpr BIG_Key kBeta = 0x2002;
constexpr BIG_Key kGamma = 0x2003;
// The bytes of alpha, under the other package type.
constexpr BIG_Key kAlphaOld = 0x2004;
constexpr BIG_Key kTruncated = 0x2005;
constexpr BIG_Key kThreeImages = 0x2006;
constexpr BIG_Key kWithFont = 0x2007;
constexpr BIG_Key kPages = 0x2008;
constexpr BIG_Key kShapes = 0x2009;
constexpr BIG_Key kManyShapes = 0x200A;
constexpr BIG_Key kImagePage = 0x200B;
constexpr BIG_Key kFocusPage = 0x200C;
constexpr BIG_Key kListPage = 0x200D;
constexpr BIG_Key kControls = 0x200E;
// Alpha's body under headers of version 20 and of the other byte order.
constexpr BIG_Key kWrongVersion = 0x200F;
constexpr BIG_Key kWrongByteOrder = 0x2010;
constexpr BIG_Key kButtons = 0x2011;
// Area "X" of the "shapes" page's two shapes, and page "page" showing it
// from the other package, named by its file as the game names packages.
constexpr BIG_Key kLinkTarget = 0x2012;
constexpr BIG_Key kLinkShower = 0x2013;
// A cursor area "arrow" alone in its package.
constexpr BIG_Key kCursors = 0x2014;
// Page "P" of a text "words" and a button "press", and the package whose
// page instance asks for a copy of it ("<P>_copy", an area of the first).
constexpr BIG_Key kCopied = 0x2015;
constexpr BIG_Key kCopier = 0x2016;
// Area "X" of "loopa" shows area "Y" of "loopb" three times and "Y" shows
// "X" three times; "loopb"'s page "page" shows "Y".
constexpr BIG_Key kLoopA = 0x2017;
constexpr BIG_Key kLoopB = 0x2018;
// "imgcopied": the image page as area "P", its image cloned into copies;
// "imgcopier": a duplicate-flagged page instance of it, whose load makes
// the copy "<P>_copy" in "imgcopied" and whose unload removes it.
constexpr BIG_Key kImgCopied = 0x2019;
constexpr BIG_Key kImgCopier = 0x201A;
// "shared": the image page as area "P", its image not cloned; "sharer": a
// duplicate-flagged page instance of it, whose copy shares the image.
constexpr BIG_Key kShared = 0x201B;
constexpr BIG_Key kSharer = 0x201C;
// A chain: page "page" of "chain1" shows area "B" of "chain2" kChainFan
// times, "B" shows area "C" of "chain3" as often, and "C" holds as many
// images.
constexpr BIG_Key kChain1 = 0x201D;
constexpr BIG_Key kChain2 = 0x201E;
constexpr BIG_Key kChain3 = 0x201F;
constexpr int kChainFan = 30;
// "lender": the image page's material "mat" and the letters font
// registered as "Body"; "borrower": page "page" of an image "image" on
// "lender"'s "mat" and a text "text" of the family "Sans" on its "Body".
constexpr BIG_Key kLender = 0x2020;
constexpr BIG_Key kBorrower = 0x2021;
constexpr BIG_Key kFont = 0x3001;
constexpr BIG_Key kAbsent = 0x2FFF;
// 64 copies of one package for the index limit.
constexpr BIG_Key kManyFirst = 0x4000;
constexpr u32 kMany = 64;

// The identifier the package writer gives a name.
inline u32 IdOf(const char* szName)
{
    return KovaTools::KpbId(szName);
}

inline KpbPackage ThreeImages()
{
    KpbPackage package = KovaTools::KpbMinimalPackage("images");
    KovaTools::KpbArea area;
    area.type = KovaTools::kKpbArea;
    area.id = KovaTools::KpbId("area");
    for (const char* szName : {"one", "two", "three"}) {
        KovaTools::KpbElement element;
        element.type = KovaTools::kKpbImage;
        element.id = KovaTools::KpbId(szName);
        element.keyframes.push_back(KovaTools::KpbKeyframe{});
        area.elements.push_back(element);
    }
    package.areas.push_back(area);
    return package;
}

// A page of rectangle shapes: a border of width 4 around (100, 200) to
// (300, 260), then filled ones without border.
inline KpbPackage Shapes(int iCount = 2)
{
    KpbPackage package = KovaTools::KpbMinimalPackage("shapes");
    KovaTools::KpbArea page;
    page.type = KovaTools::kKpbPage;
    page.id = KovaTools::KpbId("page");
    for (int i = 0; i < iCount; ++i) {
        const bool bBorder = i == 0;
        KovaTools::KpbElement element;
        element.type = KovaTools::kKpbRectShape;
        element.id = KovaTools::KpbId("shape" + std::to_string(i));
        element.widget.shapeFlagA = bBorder ? 1 : 0;
        element.widget.shapeFlagB = bBorder ? 0 : 1;
        KovaTools::KpbKeyframe keyframe;
        keyframe.state.rect = bBorder ? std::array<std::int16_t, 4>{100, 300, 200, 260}
                                      : std::array<std::int16_t, 4>{10, 20, 30, 40};
        keyframe.state.shapeValue = 4;
        keyframe.state.shapeColor = 0x80112233u;
        keyframe.state.color = 0xFF445566u;
        element.keyframes.push_back(keyframe);
        page.elements.push_back(element);
    }
    package.areas.push_back(page);
    return package;
}

// A page of one image, (100, 100) to (164, 132), of a material that is the
// left half of a 64 x 64 texture whose key the big file does not hold; its
// four corners in four colours.
inline KpbPackage ImagePage()
{
    KpbPackage package = KovaTools::KpbMinimalPackage("image");
    package.materials.push_back({.id = KovaTools::KpbId("mat"), .texture = "    beef", .left = 0, .top = 0,
                                 .right = 32, .bottom = 64});
    KovaTools::KpbArea page;
    page.type = KovaTools::kKpbPage;
    page.id = KovaTools::KpbId("page");
    KovaTools::KpbElement element;
    element.type = KovaTools::kKpbImage;
    element.id = KovaTools::KpbId("image");
    element.widget.material = KovaTools::KpbMaterialRef{KovaTools::KpbId("mat"), ""};
    KovaTools::KpbKeyframe keyframe;
    keyframe.state.rect = {100, 164, 100, 132};
    keyframe.state.imageValues = {1.0f, 1.0f, 0.0f, 0.0f};  // u and v scale, u and v offset
    keyframe.state.cornerColors = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};
    element.keyframes.push_back(keyframe);
    page.elements.push_back(element);
    package.areas.push_back(page);
    return package;
}

// A page of two edit boxes, focusable elements.
inline KpbPackage FocusPage()
{
    KpbPackage package = KovaTools::KpbMinimalPackage("focus");
    KovaTools::KpbArea page;
    page.type = KovaTools::kKpbPage;
    page.id = KovaTools::KpbId("page");
    for (const char* szName : {"first", "second"}) {
        KovaTools::KpbElement element;
        element.type = KovaTools::kKpbEditBox;
        element.id = KovaTools::KpbId(szName);
        element.keyframes.push_back(KovaTools::KpbKeyframe{});
        page.elements.push_back(element);
    }
    package.areas.push_back(page);
    return package;
}

// A page of a list box "list" and a text "text" that reads "old".
inline KpbPackage ListPage()
{
    KpbPackage package = KovaTools::KpbMinimalPackage("list");
    KovaTools::KpbArea page;
    page.type = KovaTools::kKpbPage;
    page.id = KovaTools::KpbId("page");
    for (const auto& [iType, szName] : {std::pair{KovaTools::kKpbListBox, "list"}, std::pair{KovaTools::kKpbText, "text"}}) {
        KovaTools::KpbElement element;
        element.type = iType;
        element.id = KovaTools::KpbId(szName);
        element.widget.text = u"old";
        element.keyframes.push_back(KovaTools::KpbKeyframe{});
        page.elements.push_back(element);
    }
    package.areas.push_back(page);
    return package;
}
// Page "controls": a button "ok" whose own actions push page "next" when
// it is activated, a slider "volume", an image "picture", a text "caption"
// and an instance "clock" of area "tick" with a clock of its own; then
// page "next", the button area "knob" and the area "tick".
inline KpbPackage ControlsPage()
{
    const auto Element = [](std::int32_t iType, const char* szName) {
        KovaTools::KpbElement element;
        element.type = iType;
        element.id = KovaTools::KpbId(szName);
        element.keyframes.push_back(KovaTools::KpbKeyframe{});
        return element;
    };
    const auto Area = [](std::int32_t iType, const char* szName, std::vector<KovaTools::KpbElement> aElements) {
        KovaTools::KpbArea area;
        area.type = iType;
        area.id = KovaTools::KpbId(szName);
        area.elements = std::move(aElements);
        return area;
    };
    KovaTools::KpbElement button = Element(KovaTools::kKpbButtonInstance, "ok");
    button.widget.links[0] = KovaTools::KpbAreaLink{0, "", KovaTools::KpbId("knob"), false};
    KovaTools::KpbHandler handler;
    handler.events[2] = {KovaTools::KpbAction{3, KovaTools::KpbAreaLink{0, "", KovaTools::KpbId("next"), false}, 0, 0, 0}};
    button.handlers.push_back(handler);
    KovaTools::KpbElement slider = Element(KovaTools::kKpbSlider, "volume");
    slider.widget.sliderValues = {0, 100, 0, 0, 0};
    KovaTools::KpbElement text = Element(KovaTools::kKpbText, "caption");
    text.widget.text = u"old";
    KovaTools::KpbElement clock = Element(KovaTools::kKpbAutonomousAreaInstance, "clock");
    clock.widget.links[0] = KovaTools::KpbAreaLink{0, "", KovaTools::KpbId("tick"), false};
    KpbPackage package = KovaTools::KpbMinimalPackage("controls");
    package.areas = {Area(KovaTools::kKpbPage, "controls",
                          {button, slider, Element(KovaTools::kKpbImage, "picture"), text, clock}),
                     Area(KovaTools::kKpbPage, "next", {}), Area(KovaTools::kKpbButton, "knob", {}),
                     Area(KovaTools::kKpbArea, "tick", {})};
    return package;
}

// Page "menu": three button instances "first", "second" and "third" of the
// button area "face", one below the other, "first" the default.
inline KpbPackage ButtonsPage()
{
    KpbPackage package = KovaTools::KpbMinimalPackage("buttons");
    KovaTools::KpbArea page;
    page.type = KovaTools::kKpbPage;
    page.id = KovaTools::KpbId("menu");
    const char* aszNames[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        KovaTools::KpbElement button;
        button.type = KovaTools::kKpbButtonInstance;
        button.id = KovaTools::KpbId(aszNames[i]);
        button.keyframes.push_back(KovaTools::KpbKeyframe{});
        button.widget.links[0] = KovaTools::KpbAreaLink{0, "", KovaTools::KpbId("face"), false};
        if (i > 0)
            button.neighbours[0] = KovaTools::KpbId(aszNames[i - 1]);
        if (i < 2)
            button.neighbours[1] = KovaTools::KpbId(aszNames[i + 1]);
        button.isDefault = i == 0 ? 1 : 0;
        page.elements.push_back(button);
    }
    KovaTools::KpbArea face;
    face.type = KovaTools::kKpbButton;
    face.id = KovaTools::KpbId("face");
    package.areas = {page, face};
    return package;
}

inline KpbPackage LinkTarget()
{
    KpbPackage package = KovaTools::KpbMinimalPackage("target");
    KovaTools::KpbArea area = Shapes().areas[0];
    area.type = KovaTools::kKpbArea;
    area.id = KovaTools::KpbId("X");
    package.areas = {area};
    return package;
}

// A package of one page holding one instance of the linked area.
inline KpbPackage OneInstancePage(const char* szPackage, std::int32_t iType, const char* szInstance,
                                  const KovaTools::KpbAreaLink& stLink, const char* szPage)
{
    KpbPackage package = KovaTools::KpbMinimalPackage(szPackage);
    KovaTools::KpbElement instance;
    instance.type = iType;
    instance.id = KovaTools::KpbId(szInstance);
    instance.keyframes.push_back(KovaTools::KpbKeyframe{});
    instance.widget.links[0] = stLink;
    KovaTools::KpbArea page;
    page.type = KovaTools::kKpbPage;
    page.id = KovaTools::KpbId(szPage);
    page.elements = {instance};
    package.areas = {page};
    return package;
}

inline KpbPackage LinkShower()
{
    return OneInstancePage("shower", KovaTools::kKpbAreaInstance, "showX",
                           KovaTools::KpbAreaLink{0, "\\target.kpb", KovaTools::KpbId("X"), false}, "page");
}

// An area of an image and three instances of the other package's area.
inline KovaTools::KpbArea ShowingThrice(const char* szName, const char* szPackage, const char* szShown)
{
    KovaTools::KpbArea area;
    area.type = KovaTools::kKpbArea;
    area.id = KovaTools::KpbId(szName);
    KovaTools::KpbElement image;
    image.type = KovaTools::kKpbImage;
    image.id = KovaTools::KpbId(std::string(szName) + "image");
    image.keyframes.push_back(KovaTools::KpbKeyframe{});
    area.elements.push_back(image);
    for (int i = 0; i < 3; ++i) {
        KovaTools::KpbElement instance = image;
        instance.type = KovaTools::kKpbAreaInstance;
        instance.id = KovaTools::KpbId(std::string(szName) + std::to_string(i));
        instance.widget.links[0] = KovaTools::KpbAreaLink{0, szPackage, KovaTools::KpbId(szShown), false};
        area.elements.push_back(instance);
    }
    return area;
}

// An area of `iFan` instances of the other package's area.
inline KovaTools::KpbArea ShowingFan(std::int32_t iType, const char* szName, const char* szPackage,
                                     const char* szShown, int iFan)
{
    KovaTools::KpbArea area;
    area.type = iType;
    area.id = KovaTools::KpbId(szName);
    for (int i = 0; i < iFan; ++i) {
        KovaTools::KpbElement instance;
        instance.type = KovaTools::kKpbAreaInstance;
        instance.id = KovaTools::KpbId(std::string(szName) + std::to_string(i));
        instance.keyframes.push_back(KovaTools::KpbKeyframe{});
        instance.widget.links[0] = KovaTools::KpbAreaLink{0, szPackage, KovaTools::KpbId(szShown), false};
        area.elements.push_back(instance);
    }
    return area;
}

inline KpbPackage Copied()
{
    KpbPackage package = KovaTools::KpbMinimalPackage("copied");
    KovaTools::KpbArea page;
    page.type = KovaTools::kKpbPage;
    page.id = KovaTools::KpbId("P");
    KovaTools::KpbElement words;
    words.type = KovaTools::kKpbText;
    words.id = KovaTools::KpbId("words");
    words.keyframes.push_back(KovaTools::KpbKeyframe{});
    words.widget.text = u"old";
    KovaTools::KpbElement press = words;
    press.type = KovaTools::kKpbButtonInstance;
    press.id = KovaTools::KpbId("press");
    press.widget.text.clear();
    page.elements = {words, press};
    package.areas = {page};
    return package;
}

inline KpbPackage Copier()
{
    return OneInstancePage("copier", KovaTools::kKpbPageInstance, "copyP",
                           KovaTools::KpbAreaLink{0, "\\copied.kpb", KovaTools::KpbId("P"), true}, "maker");
}

// A font with glyphs for 'a' to 'd' (advances 5 to 8, 6 x 10) and a space
// (advance 8), its page named by a key the big file does not hold.
inline Bytes LetterFont()
{
    KovaTools::KfnFont font;
    font.name = "Letters";
    for (u16 i = 0; i < 4; ++i) {
        KovaTools::KfnGlyph glyph;
        glyph.code = u16('a' + i);
        glyph.width = 6;
        glyph.height = 10;
        glyph.advance = u8(5 + i);
        font.glyphs.push_back(glyph);
    }
    KovaTools::KfnGlyph space;
    space.code = ' ';
    space.advance = 8;
    font.glyphs.push_back(space);
    font.blocks[0] = KovaTools::MakeKfnBlock('a', 'd', 0);
    font.blocks[0][' '] = 4;
    font.pageFiles = {"    dead"};
    return KovaTools::MakeKelstFont(font);
}

class MenusFixture : public kova_test::BigFileTest {
protected:
    void SetUp() override
    {
        kova_test::BigFileTest::SetUp();
        m_lBlocksBefore = GUI_fn_lKelstBlockCount();
        // As the graphics start-up does, before the big file is read: its
        // entries take the types registered then.
        GUI_fn_vInitMenus();
        m_poEngine = GUI_fn_poGetMenuEngine();
        ASSERT_NE(m_poEngine, nullptr);
        const Bytes aAlpha = KovaTools::MakeKelstPackage(KovaTools::KpbMinimalPackage("alpha"));
        Bytes aTruncated = KovaTools::MakeKelstPackage(ThreeImages());
        aTruncated.erase(aTruncated.end() - 20, aTruncated.end());
        KpbPackage withFont = KovaTools::KpbMinimalPackage("withfont");
        KovaTools::KpbSharedFont sharedFont;
    sharedFont.name = "Letters";
    sharedFont.file = "    3001";
    withFont.sharedFonts.push_back(sharedFont);

        KovaTools::BigFileWriter oWriter;
        oWriter.Add(kAlpha, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(aAlpha));
        oWriter.Add(kBeta, GUI_C_uwTypeMenuPackage,
                    KovaTools::MakeEntry(KovaTools::MakeKelstPackage(KovaTools::KpbMinimalPackage("beta"))));
        oWriter.Add(kGamma, GUI_C_uwTypeMenuPackage,
                    KovaTools::MakeEntry(KovaTools::MakeKelstPackage(KovaTools::KpbMinimalPackage("gamma"))));
        oWriter.Add(kAlphaOld, GUI_C_uwTypeMenuPackageOld, KovaTools::MakeEntry(aAlpha));
        oWriter.Add(kTruncated, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(aTruncated));
        oWriter.Add(kThreeImages, GUI_C_uwTypeMenuPackage,
                    KovaTools::MakeEntry(KovaTools::MakeKelstPackage(ThreeImages())));
        oWriter.Add(kWithFont, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(withFont)));
        KpbPackage pages = KovaTools::KpbMinimalPackage("pages");
        for (const char* szName : {"first", "second"}) {
            KovaTools::KpbArea area;
            area.type = KovaTools::kKpbPage;
            area.id = KovaTools::KpbId(szName);
            pages.areas.push_back(area);
        }
        oWriter.Add(kPages, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(pages)));
        oWriter.Add(kShapes, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(Shapes())));
        oWriter.Add(kImagePage, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(ImagePage())));
        oWriter.Add(kFocusPage, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(FocusPage())));
        oWriter.Add(kListPage, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(ListPage())));
        oWriter.Add(kControls, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(ControlsPage())));
        oWriter.Add(kButtons, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(ButtonsPage())));
        oWriter.Add(kLinkTarget, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(LinkTarget())));
        KpbPackage cursors = KovaTools::KpbMinimalPackage("cursors");
        KovaTools::KpbArea arrow;
        arrow.type = KovaTools::kKpbCursor;
        arrow.id = KovaTools::KpbId("arrow");
        cursors.areas = {arrow};
        oWriter.Add(kCursors, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(cursors)));
        oWriter.Add(kLinkShower, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(LinkShower())));
        oWriter.Add(kCopied, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(Copied())));
        oWriter.Add(kCopier, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(Copier())));
        KpbPackage loopA = KovaTools::KpbMinimalPackage("loopa");
        loopA.areas = {ShowingThrice("X", "\\loopb.kpb", "Y")};
        oWriter.Add(kLoopA, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(loopA)));
        KpbPackage loopB = OneInstancePage("loopb", KovaTools::kKpbAreaInstance, "showY",
                                           KovaTools::KpbAreaLink{0, "", KovaTools::KpbId("Y"), false}, "page");
        loopB.areas.push_back(ShowingThrice("Y", "\\loopa.kpb", "X"));
        oWriter.Add(kLoopB, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(loopB)));
        {
            KpbPackage imgCopied = ImagePage();
            imgCopied.name = "imgcopied";
            imgCopied.areas[0].id = KovaTools::KpbId("P");
            imgCopied.areas[0].elements[0].clone = 1;
            oWriter.Add(kImgCopied, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(imgCopied)));
            KpbPackage shared = ImagePage();
            shared.name = "shared";
            shared.areas[0].id = KovaTools::KpbId("P");
            oWriter.Add(kShared, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(shared)));
            oWriter.Add(kSharer, GUI_C_uwTypeMenuPackage,
                        KovaTools::MakeEntry(KovaTools::MakeKelstPackage(OneInstancePage(
                            "sharer", KovaTools::kKpbPageInstance, "copyP",
                            KovaTools::KpbAreaLink{0, "\\shared.kpb", KovaTools::KpbId("P"), true}, "maker"))));
            oWriter.Add(kImgCopier, GUI_C_uwTypeMenuPackage,
                        KovaTools::MakeEntry(KovaTools::MakeKelstPackage(OneInstancePage(
                            "imgcopier", KovaTools::kKpbPageInstance, "copyP",
                            KovaTools::KpbAreaLink{0, "\\imgcopied.kpb", KovaTools::KpbId("P"), true}, "maker"))));
        }
        {
            KpbPackage chain1 = KovaTools::KpbMinimalPackage("chain1");
            chain1.areas = {ShowingFan(KovaTools::kKpbPage, "page", "\\chain2.kpb", "B", kChainFan)};
            KpbPackage chain2 = KovaTools::KpbMinimalPackage("chain2");
            chain2.areas = {ShowingFan(KovaTools::kKpbArea, "B", "\\chain3.kpb", "C", kChainFan)};
            KpbPackage chain3 = KovaTools::KpbMinimalPackage("chain3");
            KovaTools::KpbArea images = Shapes(kChainFan).areas[0];
            images.type = KovaTools::kKpbArea;
            images.id = KovaTools::KpbId("C");
            chain3.areas = {images};
            oWriter.Add(kChain1, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(chain1)));
            oWriter.Add(kChain2, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(chain2)));
            oWriter.Add(kChain3, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(chain3)));
        }
        {
            KpbPackage lender = ImagePage();
            lender.name = "lender";
            // A cursor drawing the lender's own image.
            KovaTools::KpbArea arrow = lender.areas[0];
            arrow.type = KovaTools::kKpbCursor;
            arrow.id = IdOf("arrow");
            lender.areas.push_back(arrow);
            lender.fonts = {{KovaTools::kKpbPixmapFont, "    3001", std::nullopt, "Body"}};
            KpbPackage borrower = ImagePage();
            borrower.name = "borrower";
            borrower.materials.clear();
            borrower.areas[0].elements[0].widget.material = KovaTools::KpbMaterialRef{IdOf("mat"), "\\lender.kpb"};
            borrower.fontFamilies = {{IdOf("Sans"), "Sans", {"Body", "\\lender.kpb"}}};
            KovaTools::KpbElement text;
            text.type = KovaTools::kKpbText;
            text.id = IdOf("text");
            text.widget.text = u"abcd";
            text.widget.fontFamily = {"Sans", ""};
            text.keyframes.push_back(KovaTools::KpbKeyframe{});
            text.keyframes[0].state.rect = {10, 200, 10, 40};
            borrower.areas[0].elements.push_back(text);
            oWriter.Add(kLender, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(lender)));
            oWriter.Add(kBorrower, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(KovaTools::MakeKelstPackage(borrower)));
        }
        oWriter.Add(kManyShapes, GUI_C_uwTypeMenuPackage,
                    KovaTools::MakeEntry(KovaTools::MakeKelstPackage(Shapes(1030))));
        oWriter.Add(kFont, GUI_C_uwTypeMenuFont, KovaTools::MakeEntry(LetterFont()));
        KpbPackage wrongVersion = KovaTools::KpbMinimalPackage("alpha");
        wrongVersion.header.version = 20;
        oWriter.Add(kWrongVersion, GUI_C_uwTypeMenuPackage,
                    KovaTools::MakeEntry(KovaTools::MakeKelstPackage(wrongVersion)));
        KpbPackage wrongByteOrder = KovaTools::KpbMinimalPackage("alpha");
        wrongByteOrder.header.byteOrder = 0x000000ABu;
        oWriter.Add(kWrongByteOrder, GUI_C_uwTypeMenuPackage,
                    KovaTools::MakeEntry(KovaTools::MakeKelstPackage(wrongByteOrder)));
        for (u32 i = 0; i < kMany; ++i)
            oWriter.Add(kManyFirst + i, GUI_C_uwTypeMenuPackage, KovaTools::MakeEntry(aAlpha));
        ASSERT_TRUE(OpenMain(oWriter));
    }
    void TearDown() override
    {
        GUI_fn_vCloseMenus();
        kova_test::BigFileTest::TearDown();
    }

    // The two pages of the "pages" package, loaded.
    kelst::Package* LoadPages(kelst::Page** ppoFirst, kelst::Page** ppoSecond)
    {
        kelst::Package* poPackage = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kPages, false));
        *ppoFirst = poPackage ? static_cast<kelst::Page*>(poPackage->GetArea(0)) : nullptr;
        *ppoSecond = poPackage ? static_cast<kelst::Page*>(poPackage->GetArea(1)) : nullptr;
        return poPackage;
    }

    u32 Listed() const { return m_poEngine->roGetPackages().ulCount(); }
    u32 Banked() const { return m_poEngine->GetPackageBank().size(); }
    static u32 Pending() { return LOA_fn_pGetLoader()->m_oStream.ulPendingCount(); }

    GUI_cl_MenuEngine* m_poEngine = nullptr;
    s32 m_lBlocksBefore = 0;
};

}  // namespace gui_test

namespace gui_test {

// What a page heard, one line per event.
class PageRecorder : public kelst::PageHandler {
public:
    bool OnKeyDown(kelst::Page*, const kelst::KeyEvent* pstKey) override
    {
        m_aEvents.push_back("down " + std::to_string(pstKey->m_key) + " p" + std::to_string(pstKey->m_player));
        return false;
    }
    bool OnKeyUp(kelst::Page*, const kelst::KeyEvent* pstKey) override
    {
        m_aEvents.push_back("up " + std::to_string(pstKey->m_key));
        return false;
    }
    bool OnMouseDown(kelst::Page*, const kelst::MouseEvent* pstMouse) override { return Mouse("press", pstMouse); }
    bool OnMouseUp(kelst::Page*, const kelst::MouseEvent* pstMouse) override { return Mouse("release", pstMouse); }
    bool OnMouseMove(kelst::Page*, const kelst::MouseEvent* pstMouse) override { return Mouse("move", pstMouse); }
    bool OnUpdate(kelst::Page*, kelst::UInt32 ulElapsed) override
    {
        m_aEvents.push_back("update " + std::to_string(ulElapsed));
        return false;
    }
    // Takes the events heard so far.
    std::vector<std::string> Take()
    {
        std::vector<std::string> a;
        a.swap(m_aEvents);
        return a;
    }

private:
    bool Mouse(const char* szWhat, const kelst::MouseEvent* pstMouse)
    {
        const kelst::Point stPoint = pstMouse->GetPoint();
        m_aEvents.push_back(std::string(szWhat) + " " + std::to_string(pstMouse->m_button) + " " +
                            std::to_string(stPoint.x) + "," + std::to_string(stPoint.y));
        return false;
    }
    std::vector<std::string> m_aEvents;
};

// A recorder attached to the page, held by it.
inline PageRecorder* Record(kelst::Page* poPage)
{
    PageRecorder* poRecorder = new PageRecorder;
    poPage->AddHandler(kelst::RefPtr<kelst::PageHandler>(poRecorder));
    return poRecorder;
}

}  // namespace gui_test
