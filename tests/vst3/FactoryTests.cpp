/*
 * Checks the built VST3 bundle's factory as a raw scan reads it: the vendor details and flags, and
 * the three classes in order with their category, subcategories, class ID, name, vendor, version,
 * SDK version, cardinality and flags. It also checks the compatibility class's answer and the
 * error for a missing bundle.
 */
#include "BuiltBundle.h"
#include "FactoryScan.h"

#include <gtest/gtest.h>

namespace
{
// Builds a 16-byte class ID. Each word goes in big-endian, the first in bytes 0..3 and the second
// in 4..7, so 0xABCDEF01 gives AB CD EF 01. Bytes 8..15 are the string's eight characters, without
// its closing zero.
std::array<std::uint8_t, 16> classId(std::uint32_t word1, std::uint32_t word2)
{
    std::array<std::uint8_t, 16> id{};
    for (int i = 0; i < 4; ++i)
    {
        id[static_cast<size_t>(i)] = static_cast<std::uint8_t>(word1 >> (24 - 8 * i));
        id[static_cast<size_t>(4 + i)] = static_cast<std::uint8_t>(word2 >> (24 - 8 * i));
    }
    const char codes[] = "GmfdLmvx";
    for (int i = 0; i < 8; ++i)
        id[static_cast<size_t>(8 + i)] = static_cast<std::uint8_t>(codes[i]);
    return id;
}

TEST(Factory, RawScanFindsTheThreeClassesWithTheirIdentity)
{
    const auto scan = scanVst3Bundle(builtBundle().getFullPathName().toStdString());
    ASSERT_TRUE(scan.error.empty()) << scan.error;
    EXPECT_EQ(scan.vendor, "Glimmerfold");
    EXPECT_EQ(scan.url, "");
    EXPECT_EQ(scan.email, "");
    EXPECT_EQ(scan.flags, 16);

    struct Expected
    {
        const char* category;
        const char* subCategories;
        std::array<std::uint8_t, 16> cid;
    };
    const Expected expected[]{{"Audio Module Class", "Fx", classId(0xABCDEF01, 0x9182FAEB)},
                              {"Component Controller Class", "Fx", classId(0xABCDEF01, 0x1234ABCD)},
                              {"Plugin Compatibility Class", "", classId(0xABCDEF01, 0xC0DEF00D)}};
    // Checked before indexing, so a scan with fewer classes stops here. The expected rows are
    // matched to the scanned classes by position.
    ASSERT_EQ(scan.classes.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& c = scan.classes[i];
        EXPECT_EQ(c.category, expected[i].category);
        EXPECT_EQ(c.subCategories, expected[i].subCategories);
        EXPECT_EQ(c.cid, expected[i].cid) << c.category;
        EXPECT_EQ(c.name, "Lumivex");
        EXPECT_EQ(c.vendor, "Glimmerfold");
        EXPECT_EQ(c.version, "1.0.0");
        EXPECT_EQ(c.sdkVersion, LUMIVEX_VST3_SDK_VERSION);
        EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
        EXPECT_EQ(c.classFlags, 0u);
    }
}

TEST(Factory, CompatibilityClassAnswersWithAnEmptyList)
{
    const auto scan = scanVst3Bundle(builtBundle().getFullPathName().toStdString());
    ASSERT_TRUE(scan.error.empty()) << scan.error;
    EXPECT_TRUE(scan.compatibilityAnswered);
    EXPECT_EQ(scan.compatibilityJson, "[]");
}

TEST(Factory, ScanOfAMissingBundleReportsAnError)
{
    EXPECT_FALSE(scanVst3Bundle("/nonexistent/Nothing.vst3").error.empty());
}
} // namespace
