/*
 * Draws a RenderTrace into a fixed 1200 by 420 image. It lays down the background, caption and
 * legend first, then the time ticks from timeTicks and the gain scale. The input and output
 * envelopes follow, sharing one peak, and the gain band goes on top, since each layer paints over
 * the ones before. The image is encoded to PNG in memory and only then handed to writeWholeFile.
 */
#include "Plot.h"

#include "OutputFile.h"

#include <cmath>

namespace
{
constexpr int kWidth = 1200, kHeight = 420;
// The plot area runs from x 64 to 1128 and from y 56 to 376, so it is 1064 by 320. The right
// margin of 72 holds the gain labels, and the bottom margin of 44 holds the time labels.
const juce::Rectangle<int> kArea(64, 56, kWidth - 64 - 72, kHeight - 56 - 44);

const juce::Colour kBackground{0xFF1C1C20}, kPanel{0xFF26262B}, kGrid{0xFF3A3A40}, kText{0xFFD8D8DE},
    kInput{0xFF5A5A64}, kOutput{0xFFFFAA00}, kGain{0xFF38B851};

// Seconds between ticks: a round step giving at most a dozen ticks, each
// label (80 pixels at most) clear of the next over the plot's width.
double tickSpacing(double seconds)
{
    // Takes the first step giving at most 12 ticks. For 90 s, 5 would give 18 ticks and 10 gives
    // 9, so the step is 10.
    for (double step : {0.05,  0.1,   0.25,  0.5,   1.0,    2.0,    5.0,    10.0,    15.0,    30.0,   60.0,
                        120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0, 10800.0, 21600.0, 43200.0})
        if (seconds / step <= 12.0)
            return step;
    // Beyond 518400 s (12 steps of 43200 s), the step is a whole number of days. For 1728000 s,
    // 1728000 / 86400 / 12 is about 1.67, which rounds up to a step of 2 days.
    return 86400.0 * std::ceil(seconds / 86400.0 / 12.0);
}

juce::String twoDigits(juce::int64 value)
{
    return juce::String(value).paddedLeft('0', 2);
}

juce::String timeLabel(double seconds, double step, bool minutes)
{
    if (!minutes)
        return juce::String(seconds, step < 1.0 ? 2 : 0) + " s";
    // Rounds to the nearest second before splitting, so 3725 s reads 1:02:05 and 125 s reads 2:05.
    const auto whole = static_cast<juce::int64>(std::llround(seconds));
    const auto hours = whole / 3600, minutesPart = whole / 60 % 60, secondsPart = whole % 60;
    return hours > 0 ? juce::String(hours) + ":" + twoDigits(minutesPart) + ":" + twoDigits(secondsPart)
                     : juce::String(minutesPart) + ":" + twoDigits(secondsPart);
}

float yForSample(float value, float peak)
{
    const float centre = static_cast<float>(kArea.getCentreY()),
                half = static_cast<float>(kArea.getHeight()) * 0.5f;
    // The value is clamped to plus or minus the peak and spans 95% of half the height, so full
    // scale sits just inside the panel. This clamp is what clips a lone click.
    return centre - juce::jlimit(-1.0f, 1.0f, value / peak) * half * 0.95f;
}

float yForGain(float gain)
{
    // Gain 0 sits on the bottom edge and 1 on the top, and values outside that range are clamped
    // to the edges.
    return static_cast<float>(kArea.getBottom()) -
           juce::jlimit(0.0f, 1.0f, gain) * static_cast<float>(kArea.getHeight());
}

// The gain's whole range over each stretch, from its lowest to its highest,
// as one band through the stretches' middles: over stretches longer than a
// cycle it fills the space it sweeps, where the middle of each would be a
// flat line; over short ones it narrows to a line.
void drawGainRanges(juce::Graphics& g, const std::vector<RenderTrace::Range>& ranges)
{
    // Each stretch gets an equal slice of the width, and its point sits at the slice's middle.
    const float step = static_cast<float>(kArea.getWidth()) / static_cast<float>(ranges.size());
    const auto xOf = [&](size_t i)
    { return static_cast<float>(kArea.getX()) + step * (static_cast<float>(i) + 0.5f); };
    std::vector<size_t> drawn;
    // Stretches whose low exceeds high are left out. The band joins the drawn stretches on either
    // side straight across the gap.
    for (size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].low <= ranges[i].high)
            drawn.push_back(i);
    if (drawn.empty())
        return;
    juce::Path band;
    // The outline runs along the highs from left to right, then back along the lows from right to
    // left, and closes. The 2 px stroke keeps a band whose low equals its high visible as a line.
    band.startNewSubPath(xOf(drawn.front()), yForGain(ranges[drawn.front()].high));
    for (const auto i : drawn)
        band.lineTo(xOf(i), yForGain(ranges[i].high));
    for (auto i = drawn.rbegin(); i != drawn.rend(); ++i)
        band.lineTo(xOf(*i), yForGain(ranges[*i].low));
    band.closeSubPath();
    g.setColour(kGain);
    g.fillPath(band);
    g.strokePath(band, juce::PathStrokeType(2.0f, juce::PathStrokeType::curved));
}

// Each stretch's peak, mirrored about the centre line.
void drawEnvelope(juce::Graphics& g, const std::vector<RenderTrace::Range>& ranges, float peak,
                  juce::Colour colour)
{
    g.setColour(colour);
    const float step = static_cast<float>(kArea.getWidth()) / static_cast<float>(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].low <= ranges[i].high)
        {
            // The larger magnitude of the stretch, drawn from +level to -level.
            const float level = std::max(std::abs(ranges[i].low), std::abs(ranges[i].high));
            const float x = static_cast<float>(kArea.getX()) + step * static_cast<float>(i);
            const float top = yForSample(level, peak), bottom = yForSample(-level, peak);
            // Width is trimmed by half a pixel so neighbouring bars stay apart. Both sides are
            // held to at least 1 px so that near-silence still shows.
            g.fillRect(x, top, std::max(step - 0.5f, 1.0f), std::max(bottom - top, 1.0f));
        }
}
} // namespace

std::vector<TimeTick> timeTicks(double seconds)
{
    std::vector<TimeTick> ticks;
    // Written as a negation so that NaN also yields no ticks.
    if (!(seconds > 0.0))
        return ticks;
    const double step = tickSpacing(seconds);
    const bool minutes = seconds >= 60.0;
    // The small tolerance keeps the final tick at the very end. For 0.3 s with step 0.05, 6 × 0.05
    // comes to slightly above 0.3 and would otherwise be dropped.
    for (int i = 0; static_cast<double>(i) * step <= seconds + 1e-9; ++i)
        ticks.push_back(
            {static_cast<double>(i) * step, timeLabel(static_cast<double>(i) * step, step, minutes)});
    return ticks;
}

juce::Result drawPlot(const OutputTarget& png, const RenderTrace& trace, const juce::String& caption)
{
    juce::Image image(juce::Image::RGB, kWidth, kHeight, true);
    juce::Graphics g(image);
    g.fillAll(kBackground);
    g.setColour(kPanel);
    g.fillRect(kArea);

    g.setColour(kText);
    g.setFont(16.0f);
    g.drawText(caption, juce::Rectangle<int>(16, 10, kWidth - 32, 24), juce::Justification::centredLeft,
               true);
    g.setFont(12.0f);
    g.setColour(kInput.brighter(0.6f));
    g.drawText("input", juce::Rectangle<int>(kArea.getX(), 34, 60, 18), juce::Justification::centredLeft,
               false);
    g.setColour(kOutput);
    g.drawText("output", juce::Rectangle<int>(kArea.getX() + 60, 34, 60, 18),
               juce::Justification::centredLeft, false);
    g.setColour(kGain);
    g.drawText("applied gain", juce::Rectangle<int>(kArea.getX() + 130, 34, 120, 18),
               juce::Justification::centredLeft, false);

    // Time axis.
    const double seconds =
        trace.sampleRate > 0.0 ? static_cast<double>(trace.length) / trace.sampleRate : 0.0;
    for (const auto& tick : timeTicks(seconds))
    {
        const float x = static_cast<float>(kArea.getX()) +
                        static_cast<float>(tick.seconds / seconds) * static_cast<float>(kArea.getWidth());
        g.setColour(kGrid);
        g.drawVerticalLine(juce::roundToInt(x), static_cast<float>(kArea.getY()),
                           static_cast<float>(kArea.getBottom()));
        g.setColour(kText);
        g.drawText(
            tick.label,
            juce::Rectangle<float>(x - 40.0f, static_cast<float>(kArea.getBottom()) + 6.0f, 80.0f, 16.0f),
            juce::Justification::centred, false);
    }
    // Gain scale on the right.
    for (float gain : {0.0f, 0.5f, 1.0f})
    {
        const float y = yForGain(gain);
        g.setColour(kGrid);
        g.drawHorizontalLine(juce::roundToInt(y), static_cast<float>(kArea.getX()),
                             static_cast<float>(kArea.getRight()));
        g.setColour(kGain);
        g.drawText(
            juce::String(gain, 1),
            juce::Rectangle<float>(static_cast<float>(kArea.getRight()) + 8.0f, y - 8.0f, 56.0f, 16.0f),
            juce::Justification::centredLeft, false);
    }

    // The scale follows the sound, not its loudest moment: a lone click is clipped at the edge.
    std::vector<float> peaks;
    for (const auto& range : trace.input)
        if (range.low <= range.high)
            peaks.push_back(std::max(std::abs(range.low), std::abs(range.high)));
    float peak = 1e-6f;
    if (!peaks.empty())
    {
        // Takes the 99th-percentile peak: with 1001 peaks, the index is 990. nth_element only
        // partly orders the vector, and the 1e-6 floor keeps silence from dividing by zero.
        const auto at =
            peaks.begin() + static_cast<std::ptrdiff_t>(0.99 * static_cast<double>(peaks.size() - 1));
        std::nth_element(peaks.begin(), at, peaks.end());
        peak = std::max(peak, *at);
    }
    drawEnvelope(g, trace.input, peak, kInput);
    // The output is drawn with the input's peak, so the two envelopes share one scale.
    drawEnvelope(g, trace.output, peak, kOutput);

    drawGainRanges(g, trace.gain);

    juce::MemoryOutputStream encoded;
    // The whole image is encoded before anything is written, so a failed encode leaves no file
    // behind.
    if (!juce::PNGImageFormat().writeImageToStream(image, encoded))
        return juce::Result::fail("cannot draw the plot " + png.shown());
    return writeWholeFile(png, encoded.getData(), encoded.getDataSize());
}
