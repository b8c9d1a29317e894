/*
 * Round-trip tests of the processor's saved state. The block written by getStateInformation is
 * checked byte by byte, then fed back through setStateInformation along with hand-built blocks
 * that are malformed, out of range, or carry duplicates, non-finite values or unknown content. The
 * helpers below build a document from PARAM children, frame it with stateBlock, restore it and
 * read the text back out of a saved block. Several tests end by saving again and comparing bytes,
 * so any change to the save format or child order shows up as a mismatch. Fixture files read from
 * LUMIVEX_FIXTURES must restore and then save unchanged.
 */
#include "DocumentVariants.h"
#include "ParameterTable.h"
#include "ProcessorHelpers.h"
#include "StateBlock.h"

#include <gtest/gtest.h>

namespace
{
// Saves the processor's current state into a new block.
juce::MemoryBlock saved(LumivexProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

juce::String textOf(const juce::MemoryBlock& block)
{
    // Skips the 8-byte header (four magic bytes, then a four-byte length) and drops the
    // terminating zero, hence the size minus 9.
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8,
                                  static_cast<int>(block.getSize()) - 9);
}

juce::MemoryBlock asMemory(const std::string& bytes)
{
    // Copies the bytes with their explicit size, so embedded zeros are kept.
    return {bytes.data(), bytes.size()};
}

// A state block around any document, as a host would hand one back.
juce::MemoryBlock blockAround(const juce::String& xml, std::optional<juce::uint32> lengthField = std::nullopt)
{
    // When lengthField is given, it replaces the length written into the header, to build blocks
    // whose length disagrees with their text.
    return asMemory(stateBlock(xml.toStdString(), lengthField));
}

juce::String document(const juce::String& children, const juce::String& tag = "Parameters")
{
    // Uses the same declaration and separating space that a save writes, with tag as the root.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + ">" + children + "</" + tag + ">";
}

juce::String param(const char* id, const juce::String& value)
{
    return juce::String("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

void restore(LumivexProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

TEST(State, FreshBlockHasHeaderLengthAndSortedChildren)
{
    LumivexProcessor p;
    const auto block = saved(p);
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    // More than nine bytes means at least one byte of text beyond the eight-byte header and the
    // trailing zero.
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "VC2!");
    // The length field is little-endian and counts the text only: the block size minus the 8
    // header bytes and the trailing zero.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);
    EXPECT_EQ(bytes[block.getSize() - 2], '>');

    const auto text = textOf(block);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>"));
    // The save is written on one line, with no newline anywhere.
    EXPECT_FALSE(text.containsChar('\n'));
    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    juce::StringArray order;
    for (auto* child : xml->getChildIterator())
        order.add(child->getStringAttribute("id"));
    // A fresh save writes its children sorted by id, not in parameter order.
    EXPECT_EQ(order.joinIntoString(","), "depth,phase,rateHz,rateSync,shape,swing,symmetry,sync");
}

TEST(State, RestoredProjectBringsEveryParameterBack)
{
    LumivexProcessor p;
    // The values are in ParameterIDs::all order, and each differs from its default, so a parameter
    // left unrestored would show.
    const float values[]{0.0f, 12.5f, 8.0f, 0.33f, 1.75f, -0.4f, 0.6f, 0.25f};
    for (size_t i = 0; i < 8; ++i)
        setRaw(p, ParameterIDs::all[i], values[i]);
    const auto block = saved(p);

    LumivexProcessor other;
    restore(other, block);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(rawValue(other, ParameterIDs::all[i]), values[i]) << ParameterIDs::all[i];
    // The restored instance must save the exact bytes of the original.
    EXPECT_EQ(saved(other), block);
}

// One restore case: a label, the block to feed in, and the values that depth, the Hz rate and the
// division index must hold afterwards.
struct RestoreCase
{
    const char* what;
    juce::MemoryBlock block;
    float depth, rateHz, rateSync;
};

// Current values before each restore: depth 0.5, rateHz 9, rateSync index 6.
TEST(State, RestoreRulesProtectUsersProjects)
{
    const auto all = [](const juce::String& depth, const juce::String& rate)
    { return param("depth", depth) + param("rateHz", rate) + param("rateSync", "2"); };
    // A valid block whose first four bytes are then reversed, so the magic appears in the opposite
    // byte order and must be refused.
    auto bigEndianMagic = blockAround(document(all("0.1", "1")));
    std::swap(static_cast<char*>(bigEndianMagic.getData())[0],
              static_cast<char*>(bigEndianMagic.getData())[3]);
    std::swap(static_cast<char*>(bigEndianMagic.getData())[1],
              static_cast<char*>(bigEndianMagic.getData())[2]);

    // The accepted blocks are: a lower-case root; a rate of 50 clamped to 20; a non-numeric rate
    // read as 0 and so clamped up to 0.1; exponents too large for any int, read as 0 and as the
    // top of the range; a child without a value taking its default, 3 for the division; a left-out
    // child keeping its current value; a repeated child, where the later one wins; and a length
    // past the data. Every refused block leaves all three values as they were set.
    std::vector<RestoreCase> cases{
        {"lower-case root tag", blockAround(document(all("0.1", "1"), "parameters")), 0.1f, 1.0f, 2.0f},
        {"value above range clamps", blockAround(document(all("0.1", "50"))), 0.1f, 20.0f, 2.0f},
        {"non-numeric value reads as 0", blockAround(document(all("0.1", "fast"))), 0.1f, 0.1f, 2.0f},
        {"an exponent past any int reads as what it means",
         blockAround(document(all("1e-4294967296", "0.5e4294967297"))), 0.0f, 20.0f, 2.0f},
        {"missing value gives the default",
         blockAround(document(param("depth", "0.1") + "<PARAM id=\"rateSync\"/>")), 0.1f, 9.0f, 3.0f},
        {"missing child keeps the current value", blockAround(document(param("rateHz", "2"))), 0.5f, 2.0f,
         6.0f},
        {"later duplicate wins", blockAround(document(param("depth", "0.2") + param("depth", "0.3"))), 0.3f,
         9.0f, 6.0f},
        {"length beyond the data", blockAround(document(all("0.1", "1")), 100000), 0.1f, 1.0f, 2.0f},
        {"other root tag", blockAround(document(all("0.1", "1"), "Settings")), 0.5f, 9.0f, 6.0f},
        {"big-endian magic", bigEndianMagic, 0.5f, 9.0f, 6.0f},
        {"zero length", blockAround(document(all("0.1", "1")), 0u), 0.5f, 9.0f, 6.0f},
        {"negative length", blockAround(document(all("0.1", "1")), 0x80000000u), 0.5f, 9.0f, 6.0f},
        {"not XML", blockAround("<Parameters><PARAM"), 0.5f, 9.0f, 6.0f},
        {"eight bytes", juce::MemoryBlock("VC2!\x05\0\0\0", 8), 0.5f, 9.0f, 6.0f},
        {"empty", juce::MemoryBlock(), 0.5f, 9.0f, 6.0f},
    };
    // Each shared variant is expected to set depth to 0.1 when restorable and to leave 0.5
    // otherwise.
    for (const auto& variant : documentVariants())
        cases.push_back(
            {variant.what, asMemory(stateBlock(variant.text)), variant.restorable ? 0.1f : 0.5f, 9.0f, 6.0f});
    for (const auto& c : cases)
    {
        // Each case gets a fresh instance with its values moved off their defaults, so both kept
        // and replaced values are visible.
        LumivexProcessor p;
        setRaw(p, ParameterIDs::depth, 0.5f);
        setRaw(p, ParameterIDs::rateHz, 9.0f);
        setRaw(p, ParameterIDs::rateSync, 6.0f);
        restore(p, c.block);
        EXPECT_FLOAT_EQ(rawValue(p, ParameterIDs::depth), c.depth) << c.what;
        EXPECT_FLOAT_EQ(rawValue(p, ParameterIDs::rateHz), c.rateHz) << c.what;
        EXPECT_FLOAT_EQ(rawValue(p, ParameterIDs::rateSync), c.rateSync) << c.what;
    }

    LumivexProcessor p;
    setRaw(p, ParameterIDs::depth, 0.5f);
    // A null pointer with a nonzero size must leave the state untouched.
    p.setStateInformation(nullptr, 100);
    EXPECT_FLOAT_EQ(rawValue(p, ParameterIDs::depth), 0.5f) << "no data";
}

// A document restored into an instance, then saved: what the parameters
// took, what the save holds, and that the save restores into a fresh
// instance and saves again to the same bytes.
TEST(State, ARestoredDocumentSavesAsTheParametersTookIt)
{
    using Values = std::vector<std::pair<const char*, float>>;
    // The Hz rate of 20 and division of 4 equal what settingsToSave's out-of-range rate and
    // fractional division become, while depth differs.
    const Values heldBefore{
        {ParameterIDs::depth, 0.5f}, {ParameterIDs::rateHz, 20.0f}, {ParameterIDs::rateSync, 4.0f}};
    // The block holds out-of-range and fractional values plus a depth with trailing letters.
    // settingsSaved lists how the first three must appear in a save, as their parameters hold
    // them.
    const auto settingsToSave = blockAround(document(param("rateHz", "50") + param("sync", "2.0") +
                                                     param("rateSync", "3.7") + param("depth", "0.3z")));
    const juce::StringArray settingsSaved{"<PARAM id=\"rateHz\" value=\"20.0\"/>",
                                          "<PARAM id=\"sync\" value=\"1.0\"/>",
                                          "<PARAM id=\"rateSync\" value=\"4.0\"/>"};
    // Each case gives the values set before restoring, the block, the values expected after, and
    // text fragments the next save must contain.
    const struct
    {
        const char* what;
        Values before;
        juce::MemoryBlock block;
        Values took;
        juce::StringArray saveHolds;
    } cases[]{
        {"a child left out keeps its current value, after the others",
         heldBefore,
         blockAround(document(param("rateHz", "2"))),
         {{ParameterIDs::depth, 0.5f}, {ParameterIDs::rateHz, 2.0f}},
         {"<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"rateHz\""}},
        {"an attribute named twice reads, and saves, as its first",
         {},
         asMemory(stateBlock("<Parameters><PARAM id=\"depth\" value=\"0.3\" value=\"5.25\"/></Parameters>")),
         {{ParameterIDs::depth, 0.3f}},
         {}},
        {"values save as the parameters took them",
         {},
         settingsToSave,
         {{ParameterIDs::rateHz, 20.0f}},
         settingsSaved},
        {"a lower-case tag and unknown children are written back",
         {},
         blockAround(document(param("depth", "0.4") + "<Extra note=\"keep me\"/>", "parameters")),
         {{ParameterIDs::depth, 0.4f}},
         {"<parameters>", "<Extra note=\"keep me\"/>"}},
    };
    // After a restore, the save follows the restored document's order, with left-out parameters
    // appended after it. That is why the first case expects rateHz straight after the root, unlike
    // the sorted order of a fresh save. A repeated attribute keeps its first value, while a
    // repeated child keeps its last.
    for (const auto& c : cases)
    {
        LumivexProcessor p;
        for (const auto& [id, value] : c.before)
            setRaw(p, id, value);
        restore(p, c.block);
        for (const auto& [id, value] : c.took)
            EXPECT_FLOAT_EQ(rawValue(p, id), value) << c.what << ", " << id;
        const auto first = saved(p);
        for (const auto& fragment : c.saveHolds)
            EXPECT_TRUE(textOf(first).contains(fragment))
                << c.what << ": " << fragment << " in " << textOf(first);
        LumivexProcessor again;
        restore(again, first);
        // Restoring the save into a fresh instance and saving again must give the same bytes.
        EXPECT_EQ(saved(again), first) << c.what;
    }

    // Two saves of the same settings are the same bytes, whatever the instance held before.
    LumivexProcessor fresh, heldOthers;
    // heldOthers starts from different values than fresh. Both restore the same block and must
    // then save identical bytes.
    for (const auto& [id, value] : heldBefore)
        setRaw(heldOthers, id, value);
    for (auto* p : {&fresh, &heldOthers})
        restore(*p, settingsToSave);
    EXPECT_EQ(saved(fresh), saved(heldOthers));
}
} // namespace

namespace
{
// Prepares at 48 kHz, runs eight 512-sample blocks of constant 0.5, and returns false at the first
// non-finite sample. The buffer is refilled each time because processBlock writes its output over
// the input. Parameters set before the call are picked up by its own prepareToPlay.
bool everySampleFinite(LumivexProcessor& p)
{
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, 512);
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                if (!std::isfinite(buffer.getSample(c, i)))
                    return false;
    }
    return true;
}

// A corrupt project: "nan" reads like any text that is not a number, infinities
// clamp, and the audio stays finite.
TEST(State, NonFiniteValuesInARestoredDocumentNeverReachTheSound)
{
    LumivexProcessor p;
    // NaN in any spelling leaves 0, which shape, symmetry, swing and the division index take as
    // is. Positive infinity clamps depth to its top of 1, and negative infinity clamps the Hz rate
    // to its floor of 0.1.
    restore(p, blockAround(document(param("shape", "nan") + param("depth", "inf") + param("rateHz", "-inf") +
                                    param("symmetry", "NaN") + param("rateSync", "nan") +
                                    param("swing", "-nan"))));
    EXPECT_EQ(rawValue(p, ParameterIDs::shape), 0.0f);
    EXPECT_EQ(rawValue(p, ParameterIDs::depth), 1.0f);
    EXPECT_FLOAT_EQ(rawValue(p, ParameterIDs::rateHz), 0.1f);
    EXPECT_EQ(rawValue(p, ParameterIDs::symmetry), 0.0f);
    EXPECT_EQ(rawValue(p, ParameterIDs::rateSync), 0.0f);
    EXPECT_EQ(rawValue(p, ParameterIDs::swing), 0.0f);
    EXPECT_TRUE(everySampleFinite(p));
    // The saved text must hold no NaN in any letter case.
    EXPECT_FALSE(textOf(saved(p)).containsIgnoreCase("nan"));
}

// A buggy host sends a normalised NaN: the parameter keeps its last value
// (the choice takes its first, the framework's own reading of it), and nothing
// that is not a number reaches the sound.
TEST(Parameters, NonFiniteValueFromTheHostNeverEntersAParameter)
{
    for (const char* id : ParameterIDs::all)
    {
        LumivexProcessor p;
        auto* parameter = p.apvts.getParameter(id);
        // Moving the parameter to 0.7 first makes the kept value differ from the default, so a
        // reset to the default would be caught.
        parameter->setValueNotifyingHost(0.7f);
        const bool choice = dynamic_cast<juce::AudioParameterChoice*>(parameter) != nullptr;
        const float expected = choice ? 0.0f : rawValue(p, id);
        // NaN is sent with both signs.
        for (float bad : {std::nanf(""), -std::nanf("")})
        {
            parameter->setValueNotifyingHost(bad);
            EXPECT_EQ(rawValue(p, id), expected) << id;
            // getValue is the normalised value a host reads back, and it must stay finite too.
            EXPECT_TRUE(std::isfinite(parameter->getValue())) << id;
        }
        EXPECT_TRUE(everySampleFinite(p)) << id;
        parameter->setValueNotifyingHost(0.2f);
        // A finite 0.2 must then land on a value other than the kept one, showing that later
        // finite values still take effect after a NaN.
        EXPECT_NE(rawValue(p, id), expected) << id << " still follows finite values";
    }
}
// A saved-state file name paired with the eight values it must restore to.
struct Fixture
{
    const char* file;
    float values[8]; // in ParameterIDs order
};

// Projects saved with 1.0.0 open with the same settings and save the same bytes.
TEST(State, SavedStatesOfEarlierReleasesRestoreAndSaveUnchanged)
{
    // The four files cover the defaults, every parameter edited, sync off with a non-default
    // division, and a lower-case root tag.
    const Fixture fixtures[]{
        {"defaults.state", {1.0f, 4.0f, 3.0f, 0.8f, 1.0f, 0.0f, 0.0f, 0.0f}},
        {"every-parameter-edited.state", {0.0f, 13.37f, 8.0f, 0.42f, 1.8f, -0.3f, 0.55f, 0.75f}},
        {"sync-off-with-a-division.state", {0.0f, 2.5f, 6.0f, 0.8f, 1.0f, 0.0f, 0.0f, 0.0f}},
        {"lower-case-tag.state", {1.0f, 4.0f, 3.0f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& fixture : fixtures)
    {
        juce::MemoryBlock block;
        // ASSERT stops the test at the first file that cannot be loaded from the LUMIVEX_FIXTURES
        // directory.
        ASSERT_TRUE(juce::File(LUMIVEX_FIXTURES).getChildFile(fixture.file).loadFileAsData(block))
            << fixture.file;
        LumivexProcessor p;
        restore(p, block);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(rawValue(p, ParameterIDs::all[i]), fixture.values[i], 1e-6f)
                << fixture.file << ", " << ParameterIDs::all[i];
        // Values were compared within 1e-6, but the save must match the file byte for byte.
        EXPECT_EQ(saved(p), block) << fixture.file;
    }
}
} // namespace
