/*
 * Checks the two state helpers against byte strings laid out as the wrapper's trailer is: a
 * processor block, an eight-byte zero, the serialised tree, the tree's size in eight bytes, then
 * the 15-character marker text. safeStateLength is expected to pass a well-formed trailer whole.
 * Otherwise it shortens the state by the marker's 15 characters, and cuts again while each cut
 * bares another bad marker. splitState is expected to report where the processor block ends and
 * any Bypass value the trailer holds. trailerHolding must write exactly the bytes withTrailer
 * builds.
 */
#include "StateBlock.h"
#include "StateTrailer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace
{
// A processor block followed by the wrapper's trailer around the given tree
// bytes, its size field as given (or the true size).
std::string withTrailer(const juce::MemoryBlock& tree, std::optional<juce::uint64> sizeField = std::nullopt)
{
    // The parts go in order: the block for "<a/>", the eight-byte zero, the tree bytes, the size
    // field, then the marker; each case below spoils one part at a time.
    juce::MemoryOutputStream out;
    const auto block = stateBlock("<a/>");
    out.write(block.data(), block.size());
    out.writeInt64(0);
    out.write(tree.getData(), tree.getSize());
    // With no size given this is the tree's true byte count; an empty tree with size 0 gives a
    // trailer of 8 + 0 + 8 + 15 = 31 bytes.
    out.writeInt64(static_cast<juce::int64>(sizeField.value_or(tree.getSize())));
    out << "JUCEPrivateData";
    return {static_cast<const char*>(out.getData()), out.getDataSize()};
}

juce::MemoryBlock treeBytes(const std::function<void(juce::ValueTree&)>& fill)
{
    // Each tree is named with the marker text; fill then adds what one case needs.
    juce::ValueTree tree("JUCEPrivateData");
    fill(tree);
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    return out.getMemoryBlock();
}

std::size_t safeLength(const std::string& state)
{
    return safeStateLength(state.data(), state.size());
}

// The wrapper reads a trailer only when it is well formed; a corrupt one is
// hidden from it by cutting its marker, and the processor block still restores.
TEST(StateTrailer, OnlyWellFormedTrailersReachTheWrapper)
{
    const auto bypass = treeBytes([](juce::ValueTree& t) { t.setProperty("Bypass", true, nullptr); });
    auto withChild = treeBytes([](juce::ValueTree& t) { t.appendChild(juce::ValueTree("Child"), nullptr); });
    auto withArray = treeBytes(
        [](juce::ValueTree& t) {
            t.setProperty("Bypass", juce::Array<juce::var>{1, 2, 3}, nullptr);
        });
    auto otherName = treeBytes([](juce::ValueTree&) {});
    // Overwrites the first byte of the written tree so its name no longer matches, for the
    // "another tree name" case.
    static_cast<char*>(otherName.getData())[0] = 'X';
    auto hugeChildCount = treeBytes([](juce::ValueTree& t) { t.setProperty("Bypass", false, nullptr); });
    // Changes the serialised tail and appends four bytes to build the case the table labels a
    // child count of two billion.
    static_cast<unsigned char*>(hugeChildCount.getData())[hugeChildCount.getSize() - 1] = 0x04;
    hugeChildCount.append("\xff\xff\xff\x7f", 4);

    struct Case
    {
        const char* what;
        std::string state;
        bool kept;
    };
    // A kept state keeps its whole length; any other loses exactly the 15 marker bytes, the rest
    // left to the processor block. For example, bypass.getSize() + 8 + 12 claims 20 bytes more
    // than the tree, reaching over the eight-byte zero and 12 bytes into the block, and is
    // refused.
    const Case cases[]{
        {"no trailer", stateBlock("<a/>"), true},
        {"the wrapper's own trailer", withTrailer(bypass), true},
        {"an empty tree", withTrailer({}, 0), true},
        {"a size beyond the block", withTrailer(bypass, bypass.getSize() + 100), false},
        {"a size near 2^64", withTrailer(bypass, ~0ull - 3), false},
        {"a size that eats the leading zero", withTrailer(bypass, bypass.getSize() + 8 + 12), false},
        {"a child tree", withTrailer(withChild), false},
        {"an array value", withTrailer(withArray), false},
        {"another tree name", withTrailer(otherName), false},
        {"a child count of two billion", withTrailer(hugeChildCount), false},
        {"just the marker", "JUCEPrivateData", true},
        {"the marker and a size", std::string(8, '\0') + "JUCEPrivateData", false},
    };
    // Two cuts: the eight bytes before the appended marker are the end of the first marker's text,
    // not a valid size, so it goes; that bares the first marker, whose size field is all ones, so
    // it goes too: 2 × 15 = 30.
    const auto twoMarkers = withTrailer(bypass, ~0ull) + "JUCEPrivateData";
    EXPECT_EQ(safeLength(twoMarkers), twoMarkers.size() - 30) << "a cut that bares another bad marker";
    // One cut only: once the appended marker goes, the trailer beneath it is well formed, so
    // cutting stops at size − 15.
    const auto goodThenBad = withTrailer(bypass) + "JUCEPrivateData";
    EXPECT_EQ(safeLength(goodThenBad), goodThenBad.size() - 15) << "a cut that bares a good trailer";
    for (const auto& c : cases)
    {
        const auto expected = c.kept ? c.state.size() : c.state.size() - 15;
        EXPECT_EQ(safeLength(c.state), expected) << c.what;
    }
    // With no data the given length comes back unchanged.
    EXPECT_EQ(safeStateLength(nullptr, 40), 40u);
}

// The CLAP writes the trailer the VST3 wrapper writes, so a state carries
// its bypass from one format to the other.
TEST(StateTrailer, TheTrailerWrittenIsTheWrappersOwnAndReadsBackWithItsBypass)
{
    const auto block = stateBlock("<a/>");
    // For each Bypass value, the bytes trailerHolding appends to the block must equal
    // withTrailer's byte for byte, and splitState must find the block's end and read the value
    // back.
    for (const bool bypassed : {false, true})
    {
        const auto wrappers =
            withTrailer(treeBytes([&](juce::ValueTree& t) { t.setProperty("Bypass", bypassed, nullptr); }));
        EXPECT_EQ(block + trailerHolding(bypassed), wrappers) << "bypass " << bypassed;
        const auto split = splitState(wrappers.data(), wrappers.size());
        EXPECT_EQ(split.blockLength, block.size());
        EXPECT_EQ(split.bypassed, std::optional<bool>(bypassed));
    }

    struct Case
    {
        const char* what;
        std::string state;
        std::size_t blockLength;
        std::optional<bool> bypassed;
    };
    // Writes Bypass as a number rather than a bool; the cases expect 1 to read as true and 0.0 as
    // false.
    const auto asNumber = [](const juce::var& value)
    { return withTrailer(treeBytes([&](juce::ValueTree& t) { t.setProperty("Bypass", value, nullptr); })); };
    // A size field of all ones: splitState must cut this marker, leaving blockLength 15 short of
    // the whole, and report no Bypass.
    const auto corrupt =
        withTrailer(treeBytes([](juce::ValueTree& t) { t.setProperty("Bypass", true, nullptr); }), ~0ull);
    // No trailer, an empty tree or a tree without Bypass give nullopt, never false; only a
    // readable Bypass value gives a bool.
    const Case cases[]{
        {"no trailer", block, block.size(), std::nullopt},
        {"an empty tree", withTrailer({}, 0), block.size(), std::nullopt},
        {"a tree without the switch",
         withTrailer(treeBytes([](juce::ValueTree& t) { t.setProperty("Other", true, nullptr); })),
         block.size(), std::nullopt},
        {"the switch as a number", asNumber(1), block.size(), true},
        {"the switch as zero", asNumber(0.0), block.size(), false},
        {"a corrupt trailer: its marker cut, the rest left to the block", corrupt, corrupt.size() - 15,
         std::nullopt},
    };
    for (const auto& c : cases)
    {
        const auto split = splitState(c.state.data(), c.state.size());
        EXPECT_EQ(split.blockLength, c.blockLength) << c.what;
        EXPECT_EQ(split.bypassed, c.bypassed) << c.what;
    }
}
} // namespace
