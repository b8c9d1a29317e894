// How often the loudness of a recording dips, in dips per second: for
// recordings of the plug-in made by hosts, played a steady tone.
//     modulation-rate FILE.wav

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    if (file == nullptr || info.channels < 1 || info.frames < 1)
    {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);

    // The envelope: the first channel's peak over 5 ms, longer than the tone's period.
    const auto window = static_cast<size_t>(info.samplerate / 200);
    std::vector<float> envelope;
    for (size_t start = 0; start + window <= static_cast<size_t>(info.frames); start += window)
    {
        float peak = 0.0f;
        for (size_t i = start; i < start + window; ++i)
            peak = std::max(peak, std::abs(samples[i * static_cast<size_t>(info.channels)]));
        envelope.push_back(peak);
    }
    const auto [quietest, loudest] = std::minmax_element(envelope.begin(), envelope.end());
    const float middle = 0.5f * (*quietest + *loudest);

    // Each stretch below the middle is one dip; its middle, its time.
    std::vector<double> dips;
    for (size_t i = 0; i < envelope.size();)
    {
        if (envelope[i] >= middle)
        {
            ++i;
            continue;
        }
        const size_t first = i;
        while (i < envelope.size() && envelope[i] < middle)
            ++i;
        if (first > 0 && i < envelope.size())
            dips.push_back(0.5 * static_cast<double>(first + i) * static_cast<double>(window) /
                           info.samplerate);
    }
    if (dips.size() < 2)
    {
        std::printf("0\n");
        return 0;
    }
    std::printf("%.3f\n", static_cast<double>(dips.size() - 1) / (dips.back() - dips.front()));
    return 0;
}
