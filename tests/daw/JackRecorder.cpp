// Records JACK ports by the server's frames: connects an input of its own
// to each port named and keeps the frames of every cycle from then on until
// it holds as many as asked for, then writes them as a float WAV. On a
// server in synchronous mode every client runs every cycle, however late,
// so the recording holds each frame the clients made, none lost or doubled
// whatever the machine's load.
//     jack-record FILE SECONDS PORT...

#include <jack/jack.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Recording
{
    std::vector<jack_port_t*> inputs;
    // Interleaved, as the file holds them; made before the server starts us.
    std::vector<float> frames;
    size_t wanted = 0;
    size_t kept = 0;
    std::atomic<bool> connected{false};
    std::atomic<bool> complete{false};
    std::atomic<bool> serverGone{false};
};

int process(jack_nframes_t count, void* argument)
{
    auto& recording = *static_cast<Recording*>(argument);
    if (!recording.connected.load() || recording.complete.load())
        return 0;
    const size_t channels = recording.inputs.size();
    const size_t taken = std::min<size_t>(count, recording.wanted - recording.kept);
    for (size_t channel = 0; channel < channels; ++channel)
    {
        const auto* samples =
            static_cast<const float*>(jack_port_get_buffer(recording.inputs[channel], count));
        for (size_t i = 0; i < taken; ++i)
            recording.frames[(recording.kept + i) * channels + channel] = samples[i];
    }
    recording.kept += taken;
    if (recording.kept == recording.wanted)
        recording.complete = true;
    return 0;
}

bool write(const char* path, const Recording& recording, int sampleRate)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(recording.inputs.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const auto frames = static_cast<sf_count_t>(recording.wanted);
    const bool written = sf_writef_float(file, recording.frames.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}
} // namespace

int main(int argc, char** argv)
{
    char* end = nullptr;
    const double seconds = argc >= 4 ? std::strtod(argv[2], &end) : 0.0;
    if (argc < 4 || *end != '\0' || !(seconds > 0.0 && seconds <= 600.0))
    {
        std::fprintf(stderr, "usage: jack-record FILE SECONDS PORT...\n");
        return 2;
    }
    jack_client_t* client = jack_client_open("lumivex-recorder", JackNoStartServer, nullptr);
    if (client == nullptr)
    {
        std::fprintf(stderr, "jack-record: no JACK server\n");
        return 1;
    }
    const int sampleRate = static_cast<int>(jack_get_sample_rate(client));
    Recording recording;
    recording.wanted = static_cast<size_t>(seconds * sampleRate);
    for (int i = 3; i < argc; ++i)
    {
        const std::string name = "in_" + std::to_string(i - 2);
        recording.inputs.push_back(
            jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    }
    recording.frames.assign(recording.wanted * recording.inputs.size(), 0.0f);
    jack_set_process_callback(client, process, &recording);
    jack_on_shutdown(
        client, [](void* argument) { static_cast<Recording*>(argument)->serverGone = true; }, &recording);

    bool connected = jack_activate(client) == 0;
    for (int i = 3; connected && i < argc; ++i)
        if (recording.inputs[static_cast<size_t>(i - 3)] == nullptr ||
            jack_connect(client, argv[i], jack_port_name(recording.inputs[static_cast<size_t>(i - 3)])) != 0)
        {
            std::fprintf(stderr, "jack-record: cannot record %s\n", argv[i]);
            connected = false;
        }
    if (connected)
    {
        recording.connected = true;
        // A bound for a server that stops running, not a verdict: a minute
        // for seconds of audio.
        for (int waited = 0; waited < 60000 && !recording.complete && !recording.serverGone; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    jack_client_close(client);
    if (!recording.complete)
    {
        if (connected)
            std::fprintf(stderr, "jack-record: the server %s after %zu of %zu frames\n",
                         recording.serverGone ? "went away" : "stopped running", recording.kept,
                         recording.wanted);
        return 1;
    }
    if (!write(argv[1], recording, sampleRate))
    {
        std::fprintf(stderr, "jack-record: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
