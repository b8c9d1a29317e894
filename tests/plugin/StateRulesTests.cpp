// Each rule a restored document must pass, on its own: text in, a usable
// text or a refusal out.

#include "DocumentVariants.h"
#include "ParameterTable.h"
#include "ProcessorHelpers.h"
#include "StateBlock.h"
#include "StateCheck.h"
#include "StateRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
// A text or a state block, and whether the rule under test takes it.
struct BytesCase
{
    const char* what;
    std::string bytes;
    bool taken;
};

TEST(StateRules, StrictUtf8TakesTheStandardsFormsOnly)
{
    // Well-formed sequences up to the last code point pass. Overlong forms, surrogates, values
    // past the top of the range, stray continuation bytes, truncated sequences and bytes that
    // start no form are all refused.
    const BytesCase cases[]{
        {"ASCII", "<Parameters/>", true},
        {"two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", true},
        {"the last code point", "\xf4\x8f\xbf\xbf", true},
        {"an overlong slash", "\xc0\xaf", false},
        {"an overlong three-byte form", "\xe0\x80\xaf", false},
        {"an overlong four-byte form", "\xf0\x80\x80\xaf", false},
        {"a surrogate", "\xed\xa0\x80", false},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
        {"a lone continuation byte", "a\x80", false},
        {"a sequence cut at the end", "ab\xe2\x82", false},
        {"a byte no form begins with", "\xff", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateRules::isStrictUtf8(c.bytes.data(), static_cast<int>(c.bytes.size())), c.taken)
            << c.what;
}

TEST(StateRules, ADocumentTypeIsRefusedWhereverItStands)
{
    // The spelling is refused whatever surrounds it: inside a CDATA section, in lower case, and
    // before or after the declaration. An opening cut short at the end of the text is refused too,
    // because what it starts cannot be checked.
    const BytesCase cases[]{
        {"a plain document", "<?xml version=\"1.0\"?> <a b=\"&amp;&#65;\"/>", true},
        {"a comment", "<a><!-- x --></a>", true},
        {"a CDATA section", "<a><![CDATA[ <&> ]]></a>", true},
        {"a document type's spelling anywhere, even inside a CDATA section", "<a><![CDATA[ <!DOCTYPE ]]></a>",
         false},
        {"a document type before the root", "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", false},
        {"a document type after the declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"/etc/passwd\"><a/>", false},
        {"an entity declared inside the root", "<a><!ENTITY x \"y\"></a>", false},
        {"in lower case", "<a><!doctype a></a>", false},
        {"a comment cut short to its opening", "<a><!-", false},
        {"at the very end", "<a/><!", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateRules::declaresNoDocumentType(c.bytes.data(), static_cast<int>(c.bytes.size())),
                  c.taken)
            << c.what;
}

TEST(StateRules, ReferencesAreWholeAndKnownOrRefused)
{
    // Only two kinds of reference pass: numeric references with at least one valid digit and a
    // closing semicolon, and the five predefined XML names. Anything after an ampersand that
    // cannot be completed into one of these is refused, including text cut off by the end.
    const BytesCase cases[]{
        {"none", "<a b=\"c\"/>", true},
        {"decimal and hexadecimal, either case", "<a b=\"&#65;&#x41;&#X4a;\"/>", true},
        {"XML's five named ones", "<a b=\"&quot;&apos;\">&amp;&lt;&gt;</a>", true},
        {"a name no document declares", "<a>&x;</a>", false},
        {"a lone ampersand", "<a>&</a>", false},
        {"a name up to the next semicolon that is markup, which the reader parsed and read past",
         "<a>&<b c=\"&#x41;\"/></a>", false},
        {"a named one cut at the end", "<a>&amp", false},
        {"anything inside a comment or a CDATA section", "<a><!-- &x; --><![CDATA[ & ]]></a>", true},
        {"a comment's opening inside quotes opens none", "<a b=\"<!--\">&x;--></a>", false},
        {"a comment that never closes", "<a><!-- & </a>", false},
        {"hexadecimal cut at the end, which the reader read past", "<a>&#x", false},
        {"a reference cut at the end with its digits", "<a>&#x4", false},
        {"decimal cut at the end", "<a>&#6", false},
        {"only the mark", "<a>&#", false},
        {"no digits", "<a>&#;</a>", false},
        {"a digit that is not one", "<a>&#x4g;</a>", false},
        {"no semicolon", "<a>&#65 </a>", false},
    };
    // Comments and CDATA sections are skipped when looking for references, but only when they open
    // outside attribute quotes. A comment that never closes is refused rather than skipped to the
    // end.
    for (const auto& c : cases)
        EXPECT_EQ(StateRules::referencesAreKnown(c.bytes.data(), static_cast<int>(c.bytes.size())), c.taken)
            << c.what;
}

TEST(StateRules, ShapeRefusesDeepNestingAndInstructionsInsideElements)
{
    // Builds depth opening tags followed by as many closing tags, so nested(4) reaches depth 4 and
    // nested(5) reaches depth 5.
    const auto nested = [](int depth)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    // The limit passed below is 4. Closing tags bring the depth back down, but self-closing tags
    // count as opens with no close, so five of them exceed the limit. Tags inside a comment are
    // counted, the comment markers are not, and a processing instruction is allowed only before
    // the root.
    const BytesCase cases[]{
        {"as deep as allowed", nested(4), true},
        {"one deeper", nested(5), false},
        {"closed elements do not add up", "<a></a><a></a><a></a><a></a><a></a>", true},
        {"self-closing elements count as open: a bound no spelling can fool", "<a/><a/><a/><a/><a/>", false},
        {"a declaration before the root", "<?xml version=\"1.0\"?><a></a>", true},
        {"an instruction inside an element", "<a><?pi x?>text</a>", false},
        {"tags inside a comment count too", "<a><!-- <b><b><b><b> --></a>", false},
        {"the comment itself does not", "<a><!-- --><!-- --><!-- --><!-- --></a>", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateRules::shapeIsReadable(c.bytes.data(), static_cast<int>(c.bytes.size()), 4), c.taken)
            << c.what;
}

TEST(StateRules, ReadableDocumentChecksTheTextTheFramingHolds)
{
    // Cases framed with stateBlock test the text inside the framing. The rule stops at the
    // terminating zero, and when the length field is larger than the block it reads only the bytes
    // actually present. The last case is built with an explicit length so its embedded zero bytes
    // stay in the string.
    const BytesCase cases[]{
        {"a document", stateBlock("<Parameters/>"), true},
        {"too short for any text: the framework refuses it itself", "VC2!", true},
        {"invalid UTF-8 in the text",
         stateBlock("<Param\xc0\xaf"
                    "eters/>"),
         false},
        {"invalid UTF-8 after the zero is not read", stateBlock("<Parameters/>") + "\xff\xff", true},
        {"a length beyond the block reads what is there", std::string("VC2!\xff\xff\x00\x00<a\xff", 11),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateRules::readableDocument(c.bytes.data(), static_cast<int>(c.bytes.size())), c.taken)
            << c.what;
}

// Five exponent digits read as the framework reads them; from six on, the
// number is what it means, whatever the mantissa.
TEST(StateRules, ExponentsBeyondReachReadAsWhatTheyMean)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    // std::nullopt means the rule leaves the text to the framework's own reading. Leading zeros in
    // the exponent do not count toward the six digits, a sign on either part is read, and leading
    // spaces are skipped. Text with no mantissa digit is left alone.
    const struct
    {
        const char* text;
        std::optional<float> value;
    } cases[]{
        {"1e99999", std::nullopt},   {"1e100000", inf},
        {"-1e100000", -inf},         {"1e-100000", 0.0f},
        {"-2.5e-123456", 0.0f},      {"+1E123456", inf},
        {".5e100000", inf},          {"  7e100000", inf},
        {"1e+100000", inf},          {"1e000099999", std::nullopt},
        {"1e0000100000", inf},       {"e123456", std::nullopt},
        {"-.e123456", std::nullopt}, {"abc", std::nullopt},
        {"4.0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateRules::valueOfAnExponentBeyondReach(c.text), c.value) << c.text;
}

TEST(StateRules, RepeatedPropertiesKeepTheirFirstValueAtEveryDepth)
{
    // The expected tree keeps the first value of each repeated attribute: id "first" on the root
    // and value 0.3 on the child.
    juce::ValueTree root("Parameters"), child("PARAM");
    root.setProperty("id", "first", nullptr);
    child.setProperty("value", "0.3", nullptr);
    root.appendChild(child, nullptr);
    // A tree read from a document may hold a name twice; a tree built in code cannot, so read one.
    const auto xml = juce::parseXML(
        "<Parameters id=\"first\" id=\"second\"><PARAM value=\"0.3\" value=\"5\"/></Parameters>");
    ASSERT_NE(xml, nullptr);
    const auto kept = StateRules::withoutRepeatedProperties(juce::ValueTree::fromXml(*xml));
    // isEquivalentTo compares type, properties and children recursively. The kept tree's XML is
    // printed on failure.
    EXPECT_TRUE(kept.isEquivalentTo(root)) << kept.toXmlString();
}

TEST(StateRules, EachValueReadsAsWhatItsParameterTakes)
{
    LumivexProcessor p;
    // Each case runs one PARAM child through the rule. A Hz rate of 50 clamps to its top of 20.0,
    // and a NaN depth becomes 0.0. Infinite depths clamp to 1.0 and 0.0. A division of 3.7 rounds
    // to index 4.0, and a sync of 2.0 clamps to 1.0. A missing value takes the default, 1.0 for
    // shape.
    const struct
    {
        const char* id;
        const char* text; // null: no value at all
        const char* saved;
    } cases[]{
        {ParameterIDs::rateHz, "50", "20.0"},
        {ParameterIDs::rateHz, "3.999999761581421", "3.999999761581421"}, // as a save writes 4 Hz
        {ParameterIDs::depth, "nan", "0.0"},
        {ParameterIDs::depth, "1e100000", "1.0"},
        {ParameterIDs::depth, "-1e100000", "0.0"},
        {ParameterIDs::rateSync, "3.7", "4.0"},
        {ParameterIDs::sync, "2.0", "1.0"},
        {ParameterIDs::shape, nullptr, "1.0"},
    };
    for (const auto& c : cases)
    {
        juce::ValueTree tree("Parameters"), child("PARAM");
        child.setProperty("id", c.id, nullptr);
        if (c.text != nullptr)
            child.setProperty("value", c.text, nullptr);
        tree.appendChild(child, nullptr);
        // The rule returns a new tree. The second check confirms the tree passed in still holds
        // the original text, or no value when there was none.
        const auto taken = StateRules::withValuesAsParametersTakeThem(tree, p.apvts);
        EXPECT_EQ(taken.getChild(0)["value"].toString(), c.saved)
            << c.id << " = " << (c.text ? c.text : "(none)");
        EXPECT_EQ(tree.getChild(0)["value"].toString(), juce::String(c.text)) << "the input stays as it was";
    }
}

TEST(StateRules, ParametersTheDocumentLeavesOutKeepTheirCurrentValues)
{
    LumivexProcessor p;
    // Depth is moved off its default first, so finding 0.25 in the result shows the filled-in
    // child came from the current parameter value.
    setRaw(p, ParameterIDs::depth, 0.25f);
    juce::ValueTree tree("Parameters"), child("PARAM");
    child.setProperty("id", ParameterIDs::rateHz, nullptr).setProperty("value", 2.0, nullptr);
    tree.appendChild(child, nullptr);
    const auto whole = StateRules::withParametersItLeavesOut(tree, p.apvts);
    // The result holds one child per row of kParameters: the one given by the document, plus one
    // for each parameter the document left out.
    ASSERT_EQ(whole.getNumChildren(), static_cast<int>(kParameters.size()));
    EXPECT_EQ(whole.getChild(0)["id"].toString(), ParameterIDs::rateHz) << "the document's own come first";
    EXPECT_FLOAT_EQ(static_cast<float>(whole.getChildWithProperty("id", ParameterIDs::depth)["value"]),
                    0.25f);
}

TEST(StateRules, OnlyABlockHoldingTheParametersIsRestorable)
{
    LumivexProcessor p;
    // Wraps a document with the given root tag around one depth child and frames it as a state
    // block.
    const auto document = [](const std::string& root)
    {
        return stateBlock("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root +
                          "><PARAM id=\"depth\" value=\"0.5\"/></" + root + ">");
    };
    // Only a root named Parameters, in either case, is restorable. A different root, an empty
    // block, malformed text and nesting far deeper than any save are all refused. The shared
    // document variants add their own expected answers.
    std::vector<BytesCase> cases{
        {"the parameters", document("Parameters"), true},
        {"in lower case", document("parameters"), true},
        {"another root", document("Settings"), false},
        {"nothing", "", false},
        {"garbage", std::string("VC2!\x05\x00\x00\x00<<<<<", 13), false},
        {"a document nested deeper than any of ours", stateBlock(std::string(300, '<') + "a"), false},
    };
    for (const auto& variant : documentVariants())
        cases.push_back({variant.what, stateBlock(variant.text), variant.restorable});
    for (const auto& c : cases)
    {
        // The rule and the holdsRestorableState helper are both asked about the same bytes, and
        // each must give the expected answer.
        EXPECT_EQ(StateRules::restorableState(c.bytes.data(), static_cast<int>(c.bytes.size()), p.apvts)
                      .has_value(),
                  c.taken)
            << c.what;
        EXPECT_EQ(holdsRestorableState(c.bytes.data(), static_cast<int>(c.bytes.size())), c.taken) << c.what;
    }
}
} // namespace
