/*
 * Checks painting on a HeadlessHost and the rules for finding images. Windows come from layout
 * XML, and images from a SkinFolder of generated PNGs registered as the resource archive.
 * host.render returns a Cairo surface whose pixels are read with pixelAt, either as single points
 * or as counts of dark pixels. Text is checked through resolveFont and measureTextWidth, and paths
 * through isRefusedImagePath and an ImageCache with no archive registered.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/path.h"
#include "toolkit/headless_host.h"
#include "toolkit/image.h"
#include "toolkit/progress.h"
#include "toolkit/text_painter.h"
#include "toolkit/toolkit_fixtures.h"

namespace {

using toolkit_test::pixelAt;
using toolkit_test::pngBytes;
using toolkit_test::RecordingWindow;

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kMagenta = 0xFFFF00FF;

// Counts pixels whose lowest byte, blue in the ARGB constants above, is below 0x80; on the white
// backgrounds used, that marks text strokes. right and bottom are exclusive.
int darkPixels(cairo_surface_t* surface, const SkinUI::Rect& area) {
    int dark = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if ((pixelAt(surface, x, y) & 0xFF) < 0x80) {
                ++dark;
            }
        }
    }
    return dark;
}

TEST(Painting, DrawsColoursImagesNineGridsMasksAndRoundCorners) {
    toolkit_test::SkinFolder skin;
    skin.add("img/red.png", pngBytes(4, 4, kRed));
    skin.add("img/frame.png", pngBytes(10, 10, kGreen, kBlack));
    skin.add("img/masked.png", pngBytes(4, 4, kMagenta));
    // bad.png starts with the PNG signature but is not a PNG, and cut.png keeps only the first 40
    // bytes of a real one.
    skin.add("img/bad.png", "\x89PNG\r\n\x1a\n not really");
    skin.add("img/cut.png", pngBytes(8, 8, kRed).substr(0, 40));
    skin.registerArchive();

    SkinUI::HeadlessHost host;
    RecordingWindow window(host);
    // Rows of 20 px from y 0: a stretched red image, a nine-grid with a hole, a nine-grid placed
    // by dest, five 20 px image cells, and the blue background below.
    ASSERT_TRUE(window.createFromXml(R"(<Window size="100,100" roundcorner="20,20">
      <VerticalLayout bkcolor="#FF0000FF">
        <Control height="20" bkimage="img\red.png"/>
        <Control height="20" bkimage="file='img/frame.png' corner='1,1,1,1' hole='true'"/>
        <Control height="20" bkimage="file='img/frame.png' corner='1,1,1,1' dest='10,2,50,18'"/>
        <HorizontalLayout height="20">
          <Control width="20" bkimage="file='img/masked.png' mask='#FF00FF'"/>
          <Control width="20" bkimage="file='img/red.png' fade='0'"/>
          <Control width="20" bkimage="img/bad.png"/>
          <Control width="20" bkimage="img/cut.png"/>
          <Control width="20" bkimage="img/missing.png"/>
        </HorizontalLayout>
        <Control/>
      </VerticalLayout></Window>)"));
    const SkinUI::CairoSurfacePtr image = host.render(window);
    cairo_surface_t* s = image.get();

    // dest 10,2,50,18 is measured inside the control at y 40, so the frame covers x 10 to 49. Its
    // one-pixel corner makes x 10 black, x 11 to 48 green, and x 60 background. The fifth row's
    // cells are centred at x 10, 30, 50, 70 and 90.
    const struct {
        const char* what;
        int x;
        int y;
        std::uint32_t pixel;
    } cases[] = {
        {"bare path with backslashes, stretched", 50, 10, kRed},
        {"window corner cut round", 0, 0, 0},
        {"nine-grid edge", 0, 30, kBlack},
        {"hole leaves the middle to the background", 50, 30, kBlue},
        {"dest places the image inside the control", 10, 50, kBlack},
        {"no bleed next to a stretched edge", 11, 50, kGreen},
        {"no bleed before the far edge", 48, 50, kGreen},
        {"outside dest", 60, 50, kBlue},
        {"mask colour is transparent", 10, 70, kBlue},
        {"fade 0 draws nothing", 30, 70, kBlue},
        {"undecodable image draws nothing", 50, 70, kBlue},
        {"truncated image draws nothing", 70, 70, kBlue},
        {"missing image draws nothing", 90, 70, kBlue},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.what);
        EXPECT_EQ(pixelAt(s, expected.x, expected.y), expected.pixel);
    }
}

TEST(Painting, ButtonLooksFollowTheMouseAndProgressFillsToItsValue) {
    SkinUI::HeadlessHost host;
    RecordingWindow window(host);
    ASSERT_TRUE(window.createFromXml(R"(<Window size="100,40"><VerticalLayout>
        <Button name="button" height="20" bkcolor="#FFFF0000" hotbkcolor="#FF00FF00"
                pushedbkcolor="#FF0000FF"/>
        <Progress name="bar" bkcolor="#FFFFFFFF" foreimage="fore.png"/>
      </VerticalLayout></Window>)"));
    toolkit_test::SkinFolder skin;
    skin.add("fore.png", pngBytes(4, 4, kBlack));
    skin.registerArchive();
    // The layout names fore.png before the archive holding it is registered; the black pixel below
    // shows it is still found when painted.
    window.findControl<SkinUI::Progress>(L"bar")->setValue(25);

    // Renders afresh on each call, so each check sees the button's current look at its centre.
    const auto buttonPixel = [&] { return pixelAt(host.render(window).get(), 50, 10); };
    EXPECT_EQ(buttonPixel(), kRed);
    window.mouseMove({50, 10});
    EXPECT_EQ(buttonPixel(), kGreen);
    window.mouseDown({50, 10});
    EXPECT_EQ(buttonPixel(), kBlue);
    window.mouseMove({50, 30});  // held and moved off: neither hot nor pushed
    EXPECT_EQ(buttonPixel(), kRed);
    window.mouseUp({50, 30});
    EXPECT_TRUE(window.log.empty()) << "released elsewhere: no click";

    const SkinUI::CairoSurfacePtr image = host.render(window);
    // The bar spans x 0 to 99 at y 20 to 39, and at value 25 its fill covers x 20 but not x 30.
    EXPECT_EQ(pixelAt(image.get(), 20, 30), kBlack);
    EXPECT_EQ(pixelAt(image.get(), 30, 30), kWhite);
}

TEST(Painting, WindowsFontNamesRenderChineseWithTheCjkFont) {
    // The Chinese name and both spellings of the English one, in any case, resolve to the same CJK
    // family with no glyph missing.
    for (const wchar_t* family : {L"微软雅黑", L"Microsoft YaHei", L"microsoft yahei"}) {
        const SkinUI::FontSpec font{family, 14};
        const SkinUI::FontResolution resolved = SkinUI::resolveFont(L"安装完成，请稍候", font);
        EXPECT_EQ(resolved.family, "WenQuanYi Micro Hei");
        EXPECT_EQ(resolved.unknownGlyphs, 0) << "no character drawn as a box";
    }
    const SkinUI::FontSpec font{L"微软雅黑", 16};
    const int one = SkinUI::measureTextWidth(L"中文", font);
    EXPECT_GE(one, 30);  // two full-width characters of 16 px
    EXPECT_LE(one, 34);
    // Width grows in proportion to the text: four characters measure twice two, within a pixel of
    // rounding.
    EXPECT_NEAR(SkinUI::measureTextWidth(L"中文中文", font), 2 * one, 1);
    // Doubling the size widens the same text.
    EXPECT_GT(SkinUI::measureTextWidth(L"中文", {L"微软雅黑", 32}), one);
}

TEST(Painting, TextIsDrawnAlignedWrappedAndUnderlined) {
    SkinUI::HeadlessHost host;
    RecordingWindow window(host);
    ASSERT_TRUE(window.createFromXml(R"(<Window size="120,150">
      <Font id="0" name="微软雅黑" size="16" default="true"/>
      <Font id="1" name="微软雅黑" size="16" underline="true"/>
      <VerticalLayout bkcolor="#FFFFFFFF">
        <Label height="30" text="中文" align="right"/>
        <Label height="30" text="中文" align="center" textpadding="0,0,0,0"/>
        <Label height="60" text="一二三四五六七八九十" multiline="true" valign="top"/>
        <Label height="30" text="__" font="1" align="left"/>
      </VerticalLayout></Window>)"));
    const SkinUI::CairoSurfacePtr image = host.render(window);
    cairo_surface_t* s = image.get();

    // Two 16 px characters take about 32 of the window's 120 px. Right-aligned text therefore sits
    // near x 88 to 120, and centred text near x 44 to 76.
    EXPECT_EQ(darkPixels(s, {0, 0, 80, 30}), 0) << "right-aligned text stays right";
    EXPECT_GT(darkPixels(s, {85, 0, 120, 30}), 20);
    EXPECT_EQ(darkPixels(s, {0, 30, 40, 60}), 0) << "centred text leaves both sides";
    EXPECT_EQ(darkPixels(s, {80, 30, 120, 60}), 0);
    EXPECT_GT(darkPixels(s, {40, 30, 80, 60}), 20);
    // Ten characters of 16 px do not fit 120 px: a second line below the first.
    EXPECT_GT(darkPixels(s, {0, 60, 120, 80}), 20);
    // The second line's band starts at y 82, two pixels below the first line's band of 60 to 80.
    EXPECT_GT(darkPixels(s, {0, 82, 120, 100}), 20);
}

// A component that is exactly .. refuses the path, while .. inside a name does not. Names starting
// with a slash, a backslash or a drive letter are refused, and so is the empty name.
TEST(ImagePaths, RefusesAbsoluteNamesAndClimbingOut) {
    const struct {
        const wchar_t* name;
        bool refused;
    } cases[] = {
        {L"res\\mainWnd\\bg1.png", false},
        {L"res/common/closebtn4.png", false},
        {L"res/a..b.png", false},
        {L"../x.png", true},
        {L"..\\x.png", true},
        {L"res/../../x.png", true},
        {L"res\\..", true},
        {L"/etc/x.png", true},
        {L"\\x.png", true},
        {L"C:\\x.png", true},
        {L"", true},
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(SkinUI::isRefusedImagePath(expected.name), expected.refused)
            << testing::PrintToString(std::wstring(expected.name));
    }
}

// Images the archive lacks are read below the executable's folder, never from the current
// folder and never from above the executable's folder.
TEST(ImagePaths, ReadsMissingArchiveImagesBesideTheExecutableOnly) {
    const std::filesystem::path exeFolder =
        std::filesystem::path(platform::nativePath(platform::modulePath())).parent_path();
    // The process id in the names keeps runs at the same time from sharing files.
    const std::string unique = "tk-images-" + std::to_string(getpid());
    const std::filesystem::path beside = exeFolder / unique;
    std::filesystem::create_directories(beside);
    std::ofstream(beside / "beside.png", std::ios::binary) << pngBytes(2, 2, kGreen);
    // A file one level above the executable's folder, reached below through ../.
    std::ofstream(exeFolder.parent_path() / (unique + ".png"), std::ios::binary)
        << pngBytes(2, 2, kGreen);
    test_support::TempFolder current;
    current.write("cwd.png", pngBytes(2, 2, kGreen));
    const std::filesystem::path previous = std::filesystem::current_path();
    // The current folder is switched to one holding cwd.png, so a lookup relative to it would
    // succeed.
    std::filesystem::current_path(current.path());

    // With no archive, every lookup below must fall back to disk.
    SkinUI::registerResourceArchive(nullptr);
    SkinUI::ImageCache images;
    // The name is written with a backslash separator, as in the layouts above.
    const bool besideFound =
        images.get(L"" + test_support::widePathOf(beside.filename()) + L"\\beside.png") != nullptr;
    const bool aboveFound = images.get(L"../" + platform::widePath(unique + ".png")) != nullptr;
    const bool cwdFound = images.get(L"cwd.png") != nullptr;

    // Restores the folder and removes the files before checking, so a failed expectation leaves
    // nothing behind and later tests run from the usual folder.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(beside);
    std::filesystem::remove(exeFolder.parent_path() / (unique + ".png"));
    EXPECT_TRUE(besideFound);
    EXPECT_FALSE(aboveFound);
    EXPECT_FALSE(cwdFound);
}

}  // namespace
