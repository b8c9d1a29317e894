/*
 * Reads WAV, AIFF, FLAC and Ogg audio into float buffers, and writes WAV, AIFF or FLAC files, all
 * through libsndfile's virtual I/O. A reader first checks what the file's header claims (channels,
 * rate, length, damage) against the bytes that are really there, and only then lets libsndfile
 * decode it. It then compares libsndfile's frame count with the header's and collects the
 * metadata. A writer takes that metadata before any audio, turns floats into rounded, optionally
 * dithered and clipped integers, and passes everything through an OutputFile. Calls go in order:
 * create, write for each block, then finish once, which closes the file, patches the channel mask
 * and commits the output.
 */
#include "AudioFiles.h"

#include "OutputFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Gives "24-bit" for {24, false} and "32-bit float" for {32, true}; the user messages below build
// on it.
juce::String SampleFormat::describe() const
{
    return juce::String(bits) + "-bit" + (floating ? " float" : "");
}

namespace
{
// --bits names, the sample formats they stand for and libsndfile's subformat
// for each; 8-bit WAV is unsigned, as the format has it.
struct NamedFormat
{
    const char* name;
    SampleFormat format;
    int subformat;
};
// Searched by name in sampleFormatNamed and by format in AudioWriter::create, so each format
// appears once; "32" is float and "32int" is integer. create swaps a WAV's signed 8-bit subformat
// for the unsigned one.
constexpr NamedFormat kSampleFormats[]{
    {"8", {8, false}, SF_FORMAT_PCM_S8},   {"16", {16, false}, SF_FORMAT_PCM_16},
    {"24", {24, false}, SF_FORMAT_PCM_24}, {"32int", {32, false}, SF_FORMAT_PCM_32},
    {"32", {32, true}, SF_FORMAT_FLOAT},   {"64", {64, true}, SF_FORMAT_DOUBLE}};

// libsndfile's text kinds as bits, for the kinds a file has a place for.
constexpr unsigned textBits(std::initializer_list<int> kinds)
{
    // Sets bit number `kind` for each kind, and keepMetadata tests a string's kind with 1u <<
    // type, so every kind's value must be below 32. FLAC's ~0u gives it a place for every kind.
    unsigned bits = 0;
    for (const int kind : kinds)
        bits |= 1u << kind;
    return bits;
}

// The kinds the renderer writes: extensions, name, libsndfile's format,
// whether it holds 32-bit integers and floats, and which metadata it has a
// place for (libsndfile accepts cue points for a FLAC file and writes none,
// and takes an AIFF's date or album and writes nothing, so its word alone is
// not taken). A WAV's or an AIFF's text goes into the header libsndfile
// builds, which it keeps under 51,200 bytes: beyond, it leaves a WAV's text
// out without a word and writes an AIFF whose chunks are garbage. Text is
// kept within a budget that leaves room for broadcast info with its longest
// history and a hundred cue points.
struct WritableKind
{
    const char* extensions;
    const char* name;
    int major;
    bool holdsWide, holdsBroadcastInfo, holdsCuePoints, holdsChannelLayout;
    unsigned textKinds;
    std::int64_t mostTextBytes; // 0: no bound
};
// A string's size is counted with its terminator, and only strings actually kept count towards
// this budget.
constexpr std::int64_t kMostHeaderTextBytes = 30000;
// writableKindOf returns the first entry whose extensions match. FLAC has no wide samples, so
// finestFormatOf gives it 24-bit integers, and its 0 text bound means keepMetadata never drops its
// text for size.
constexpr WritableKind kWritable[]{
    {"wav", "WAV", SF_FORMAT_WAV, true, true, true, true,
     textBits({SF_STR_TITLE, SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_DATE,
               SF_STR_ALBUM, SF_STR_TRACKNUMBER, SF_STR_GENRE}),
     kMostHeaderTextBytes},
    {"aif;aiff", "AIFF", SF_FORMAT_AIFF, true, false, true, true,
     textBits({SF_STR_TITLE, SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST, SF_STR_COMMENT}),
     kMostHeaderTextBytes},
    {"flac", "FLAC", SF_FORMAT_FLAC, false, false, false, false, ~0u, 0}};

// The text chunks of WAV's INFO list and of AIFF, and libsndfile's kind for each.
struct TextChunk
{
    const char* id;
    int kind;
};
// The first nine IDs are WAV INFO chunks and the rest are AIFF chunks. Several IDs map to the same
// kind, and readMetadata keeps only the first text it meets for each kind.
constexpr TextChunk kTextChunks[]{
    {"INAM", SF_STR_TITLE},  {"ICOP", SF_STR_COPYRIGHT},   {"ISFT", SF_STR_SOFTWARE},
    {"IART", SF_STR_ARTIST}, {"ICMT", SF_STR_COMMENT},     {"ICRD", SF_STR_DATE},
    {"IPRD", SF_STR_ALBUM},  {"ITRK", SF_STR_TRACKNUMBER}, {"IGNR", SF_STR_GENRE},
    {"NAME", SF_STR_TITLE},  {"AUTH", SF_STR_ARTIST},      {"(c) ", SF_STR_COPYRIGHT},
    {"ANNO", SF_STR_COMMENT}};

// Leading dots are stripped and the match ignores case, so ".WAV", "wav" and "Aiff" all find their
// entry; an unknown extension gives null.
const WritableKind* writableKindOf(const juce::String& extension)
{
    const auto bare = extension.trimCharactersAtStart(".");
    for (const auto& kind : kWritable)
        if (juce::StringArray::fromTokens(kind.extensions, ";", "").contains(bare, true))
            return &kind;
    return nullptr;
}

// Signed and unsigned 8-bit both read as 8-bit. Every other subformat gives nullopt, which
// sampleFormat turns into 16-bit and precisionNote treats as an encoding.
std::optional<SampleFormat> sampleFormatOf(int subformat)
{
    switch (subformat)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return SampleFormat{8, false};
    case SF_FORMAT_PCM_16:
        return SampleFormat{16, false};
    case SF_FORMAT_PCM_24:
        return SampleFormat{24, false};
    case SF_FORMAT_PCM_32:
        return SampleFormat{32, false};
    case SF_FORMAT_FLOAT:
        return SampleFormat{32, true};
    case SF_FORMAT_DOUBLE:
        return SampleFormat{64, true};
    default:
        return std::nullopt; // compressed: mu-law, ADPCM, Vorbis, Opus ...
    }
}

// Takes the major format alone (already masked with SF_FORMAT_TYPEMASK); WAVEX and RF64 count as
// readable WAV variants.
bool isReadableKind(int major)
{
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
           major == SF_FORMAT_AIFF || major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG;
}

// Asks libsndfile about the major format without an open file and keeps the name up to " (", so a
// name such as "WAV (Microsoft)" becomes "WAV".
juce::String kindName(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr)
        return juce::String(info.name).upToFirstOccurrenceOf(" (", false, false);
    return "unknown";
}

juce::String frameCount(std::int64_t frames)
{
    return juce::String(frames);
}

// libsndfile's words for what went wrong, without its "Error : " and full stop.
juce::String reason(SNDFILE* file)
{
    // With a null file, sf_strerror reports the error from the last failed open, which is why the
    // open failures below pass nullptr.
    return juce::String(sf_strerror(file))
        .fromLastOccurrenceOf("Error : ", false, false)
        .trimCharactersAtEnd(".");
}
} // namespace

// Trims the name and ignores case, so " 32INT" gives 32-bit integers; a name not in the table
// gives nullopt.
std::optional<SampleFormat> sampleFormatNamed(const juce::String& name)
{
    for (const auto& named : kSampleFormats)
        if (name.trim().equalsIgnoreCase(named.name))
            return named.format;
    return std::nullopt;
}

bool canWriteAudio(const juce::String& extension)
{
    return writableKindOf(extension) != nullptr;
}

// FLAC gives 24-bit integers. WAV, AIFF and any extension with no writable kind all give 32-bit
// float.
SampleFormat finestFormatOf(const juce::String& extension)
{
    const auto* kind = writableKindOf(extension);
    return kind != nullptr && !kind->holdsWide ? SampleFormat{24, false} : SampleFormat{32, true};
}

namespace
{
// Reads ahead in large pieces: libsndfile asks for a few frames at a time.
class FileSource final : public ByteSource
{
public:
    // Owns the descriptor from construction and closes it in the destructor. The size is the one
    // fstat gave at open and is not read again.
    FileSource(int descriptor, std::int64_t length) : fd(descriptor), bytes(length) {}
    ~FileSource() override { ::close(fd); }
    std::int64_t size() const override { return bytes; }
    // Copies from the window and refills it whenever the next byte lies outside. The window starts
    // empty, so the first read always fills. A failed refill (end of file or error) ends the loop
    // early, and fewer bytes come back than asked. Example: with the window at 0 holding 262144
    // bytes, a read of 8 at 262140 copies 4, refills from 262144 and copies the other 4.
    std::int64_t readAt(std::int64_t at, void* into, std::int64_t count) const override
    {
        std::int64_t got = 0;
        while (got < count)
        {
            if (at + got < windowStart || at + got >= windowStart + static_cast<std::int64_t>(window.size()))
                if (!fill(at + got))
                    break;
            const auto offset = at + got - windowStart;
            const auto n = std::min(count - got, static_cast<std::int64_t>(window.size()) - offset);
            std::memcpy(static_cast<char*>(into) + got, window.data() + offset, static_cast<size_t>(n));
            got += n;
        }
        return got;
    }

private:
    // Reads a 256 KiB piece at `from` with pread, which leaves the descriptor's offset alone, and
    // retries when a signal interrupts it. A short read shrinks the window to what arrived; an
    // error or the end of the file leaves it empty and returns false.
    bool fill(std::int64_t from) const
    {
        constexpr size_t kPiece = 1 << 18;
        window.resize(kPiece);
        windowStart = from;
        for (;;)
        {
            const auto n = ::pread(fd, window.data(), kPiece, from);
            if (n < 0 && errno == EINTR)
                continue;
            window.resize(static_cast<size_t>(std::max<ssize_t>(n, 0)));
            return n > 0;
        }
    }

    int fd;
    std::int64_t bytes;
    // mutable because readAt is const in ByteSource while it still moves the window.
    mutable std::vector<char> window;
    mutable std::int64_t windowStart = 0;
};

// Holds its own copy of the bytes in a std::string, so the caller's buffer need not outlive the
// reader.
class MemorySource final : public ByteSource
{
public:
    MemorySource(const void* data, size_t size) : bytes(static_cast<const char*>(data), size) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes.size()); }
    std::int64_t readAt(std::int64_t at, void* into, std::int64_t count) const override
    {
        // A read that starts before the data or at or past its end gives 0 bytes, which libsndfile
        // sees as the end of the file.
        if (at < 0 || at >= size())
            return 0;
        const auto n = std::min(count, size() - at);
        std::memcpy(into, bytes.data() + at, static_cast<size_t>(n));
        return n;
    }

private:
    std::string bytes;
};

// libsndfile hands back the user pointer given to sf_open_virtual; AudioReader::open passes the
// ByteSource itself.
ByteSource& sourceOf(void* user)
{
    return *static_cast<ByteSource*>(user);
}

// The read position lives in the source, not in libsndfile. A seek is measured from 0, from the
// position or from the size, as whence says. A target before 0 is refused with -1, and one past
// the end is allowed, where reads then give 0. Writing always fails, since files are only read
// here.
SF_VIRTUAL_IO readingCallbacks()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) -> sf_count_t { return sourceOf(user).size(); };
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t
    {
        auto& source = sourceOf(user);
        const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source.position : source.size();
        if (base + offset < 0)
            return -1;
        source.position = base + offset;
        return source.position;
    };
    io.read = [](void* into, sf_count_t count, void* user) -> sf_count_t
    {
        auto& source = sourceOf(user);
        const auto from = source.position;
        // Each hidden offset marks a four-byte chunk ID, and only the bytes of it inside this read
        // are replaced, so an ID split over two reads is masked in both. Example: hidden at 100, a
        // read of 4 from 98 writes 'F' and 'L' into bytes 2 and 3.
        const auto got = source.readAt(from, into, count);
        // A hidden chunk's ID reads as filler, which libsndfile steps over by its size.
        for (const auto id : source.hidden)
            for (std::int64_t i = std::max(id, from); i < std::min(id + 4, from + got); ++i)
                static_cast<char*>(into)[i - from] = "FLLR"[i - id];
        // Moves on by the bytes actually read, so a short read at the end leaves tell at the
        // file's size.
        source.position += got;
        return got;
    };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* user) -> sf_count_t { return sourceOf(user).position; };
    return io;
}

} // namespace

// The SNDFILE is closed when the handle goes. The callbacks are set up at construction, before any
// open uses them.
struct AudioReader::Handle
{
    ~Handle()
    {
        if (file != nullptr)
            sf_close(file);
    }
    SF_VIRTUAL_IO io = readingCallbacks();
    SF_INFO info{};
    SNDFILE* file = nullptr;
};

// Opens nothing; both static opens follow this with open(), which decodes the header.
AudioReader::AudioReader(std::unique_ptr<ByteSource> bytes, juce::String fileName)
    : source(std::move(bytes)), handle(std::make_unique<Handle>()), name(std::move(fileName))
{
}

AudioReader::~AudioReader() = default;

// Checks that the name is not empty, that it opens and that it is a regular file, before anything
// is parsed.
std::unique_ptr<AudioReader> AudioReader::open(const InputFile& input, juce::String& error)
{
    const auto path = input.shown();
    if (input.path().empty())
    {
        error = "an empty input name was given";
        return nullptr;
    }
    int why = 0;
    const int fd = input.open(why);
    if (fd < 0)
    {
        error = "cannot read input file " + path + ": " +
                (why == ENOENT ? juce::String("no such file") : juce::String(std::strerror(why)));
        return nullptr;
    }
    struct stat info
    {
    };
    // If fstat itself fails, info stays zeroed and S_ISDIR is false, so the message says the input
    // is not a regular file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        error = S_ISDIR(info.st_mode) ? path + " is a folder, not an audio file"
                                      : path + " is not a regular file, so it cannot be read as audio";
        return nullptr;
    }
    // The descriptor is the source's from here, even where memory runs out on the way.
    std::unique_ptr<FileSource> source(new (std::nothrow)
                                           FileSource(fd, static_cast<std::int64_t>(info.st_size)));
    // If the source cannot be allocated, the descriptor is closed here before bad_alloc is thrown,
    // since no source exists yet to close it.
    if (source == nullptr)
    {
        ::close(fd);
        throw std::bad_alloc();
    }
    // If open() fails, the reader is destroyed on return, and its FileSource closes the
    // descriptor.
    std::unique_ptr<AudioReader> reader(new AudioReader(std::move(source), path));
    if (const auto opened = reader->open(); opened.failed())
    {
        error = opened.getErrorMessage();
        return nullptr;
    }
    return reader;
}

// The same checks as a file, over a copy of the bytes held in memory; `name` appears only in
// messages.
std::unique_ptr<AudioReader> AudioReader::openBytes(const void* data, size_t size, const juce::String& name,
                                                    juce::String& error)
{
    std::unique_ptr<AudioReader> reader(new AudioReader(std::make_unique<MemorySource>(data, size), name));
    if (const auto opened = reader->open(); opened.failed())
    {
        error = opened.getErrorMessage();
        return nullptr;
    }
    return reader;
}

// The header's claims are checked first, then the Ogg and FLAC checks run, and only then does
// libsndfile open the source. After that, its view is compared with the claims. When headerClaims
// gives nothing, only libsndfile's own checks apply.
juce::Result AudioReader::open()
{
    using juce::Result;
    const auto tooManyChannels = [&](std::int64_t count)
    {
        return Result::fail(name + " has " + juce::String(count) + " channels; the renderer takes 1 to " +
                            juce::String(kMostChannels));
    };

    // headerClaims may return nothing for a file it does not parse, which skips every check that
    // needs a claim.
    const auto claims = headerClaims(*source);
    if (claims)
    {
        if (claims->channels > kMostChannels)
            return tooManyChannels(claims->channels);
        // Beyond ten megahertz no recording is meant, and libsndfile would quietly read a lesser rate.
        if (claims->sampleRate && !(*claims->sampleRate >= 1.0 && *claims->sampleRate <= 1.0e7))
            return Result::fail(name + " gives a sample rate of " + juce::String(*claims->sampleRate) +
                                " Hz, which no audio has");
        // The bytes after the data offset, never below 0. Example: a 1000-byte file with data at
        // 44 claiming 1000 bytes has 956 available; with 4 bytes per frame, the message says it
        // ends at frame 239 of the 250 promised. A negative data offset means none was found, and
        // then this check is skipped.
        const auto available = std::max<std::int64_t>(0, source->size() - claims->dataOffset);
        if (claims->dataOffset >= 0 && claims->dataBytes > available)
        {
            if (claims->bytesPerFrame > 0)
                return Result::fail(name + " is cut short: it ends at frame " +
                                    frameCount(available / claims->bytesPerFrame) + " of the " +
                                    frameCount(claims->dataBytes / claims->bytesPerFrame) +
                                    " its header promises");
            return Result::fail(name + " is cut short: its header promises " +
                                juce::String(claims->dataBytes) + " bytes of audio, and " +
                                juce::String(available) + " follow");
        }
        if (!claims->damage.empty())
            return Result::fail(name + " " + claims->damage);
    }
    // Both checks run over the raw source before libsndfile sees it; the first non-empty
    // description fails the open.
    for (const auto& damage : {oggDamage(*source), flacDamage(*source)})
        if (!damage.empty())
            return Result::fail(name + " " + damage);

    // Must come before sf_open_virtual, which reads the header and would otherwise see the hidden
    // chunks' real IDs.
    if (claims)
        source->hidden = claims->hiddenFromDecoder;
    // source.get() becomes the user pointer that sourceOf casts back in each callback.
    handle->file = sf_open_virtual(&handle->io, SFM_READ, &handle->info, source.get());
    if (handle->file == nullptr)
        return Result::fail("cannot read " + name + " as audio (" + kReadableKinds + "): " + reason(nullptr));

    const auto& info = handle->info;
    if (!isReadableKind(info.format & SF_FORMAT_TYPEMASK))
        return Result::fail(name + " is a " + kindName(info.format) + " file; the renderer reads " +
                            kReadableKinds);
    if (info.channels < 1 || info.channels > kMostChannels)
        return tooManyChannels(info.channels);
    if (info.samplerate <= 0)
        return Result::fail(name + " gives no sample rate");
    // SF_COUNT_MAX is libsndfile's way of saying it does not know the length, so the truncation
    // checks would mean nothing.
    if (info.frames < 0 || info.frames == SF_COUNT_MAX)
        return Result::fail(name + " does not say how long it is (it may be cut short), so it cannot be "
                                   "checked for damage");
    // Set before the comparisons below, which may still replace it with the fact chunk's count.
    frames = info.frames;
    // A mismatch either way fails. A header that promises fewer frames than the data holds is
    // called damaged or unfinished, and one that promises more is called cut short.
    if (claims && claims->frames && *claims->frames != info.frames)
        return Result::fail(*claims->frames < info.frames
                                ? name + "'s header promises " + frameCount(*claims->frames) +
                                      " frames, but its sound data holds " + frameCount(info.frames) +
                                      ": the header is damaged or was never finished"
                                : name + " is cut short: its header promises " + frameCount(*claims->frames) +
                                      " frames, and its sound data holds " + frameCount(info.frames));
    // A compressed WAV's blocks hold more frames than it has: its fact chunk says how many.
    if (claims && claims->compressed && claims->factFrames)
    {
        if (*claims->factFrames > info.frames)
            return Result::fail(name + " is cut short: its header promises " +
                                frameCount(*claims->factFrames) + " frames, and its data holds " +
                                frameCount(info.frames));
        // read() never asks for more than this count, so the padding in the last block never
        // reaches the output. Example: 1017 decoded frames and a fact count of 1000 give a length
        // of 1000.
        frames = *claims->factFrames;
    }
    if (frames == 0)
        return Result::fail(name + " holds no audio (0 frames); there is nothing to render");
    // The channel mask and the list of chunks that are not carried over come only from the
    // header's claims; without claims they stay empty.
    if (claims)
    {
        tags.channelMask = claims->channelMask;
        tags.otherChunks = claims->otherChunks;
    }
    // The header's own texts are passed so that readMetadata can recover the ones libsndfile did
    // not report.
    readMetadata(claims ? claims->texts : std::vector<std::pair<std::string, std::string>>{});
    return Result::ok();
}

// libsndfile's strings come first. A header text is added only for a kind libsndfile gave nothing
// for, and the first text of each kind wins.
void AudioReader::readMetadata(const std::vector<std::pair<std::string, std::string>>& headerTexts)
{
    auto* file = handle->file;
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* text = sf_get_string(file, kind); text != nullptr && *text != 0)
            tags.strings.emplace_back(kind, text);
    // What libsndfile dropped, from the header's own text chunks.
    for (const auto& [id, text] : headerTexts)
        for (const auto& chunk : kTextChunks)
            if (id == chunk.id &&
                std::none_of(tags.strings.begin(), tags.strings.end(),
                             [&](const auto& string) { return string.first == chunk.kind; }))
                tags.strings.emplace_back(chunk.kind, text);

    // libsndfile hands broadcast info back only in a block smaller than this one.
    SF_BROADCAST_INFO_VAR(16384) broadcast{};
    // Keeps the fixed fields, plus the coding history up to its stated size, but never more than
    // the block less one byte. AudioWriter hands this copy back to libsndfile as it stands.
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE)
    {
        const auto used = std::max(sizeof(SF_BROADCAST_INFO), offsetof(SF_BROADCAST_INFO, coding_history) +
                                                                  broadcast.coding_history_size);
        const auto* bytes = reinterpret_cast<const char*>(&broadcast);
        tags.broadcastInfo.assign(bytes, bytes + std::min(used, sizeof broadcast - 1));
    }

    // The count is asked for first, so that the buffer holds the SF_CUES header and exactly that
    // many points. Nothing is kept unless the second call also succeeds.
    std::uint32_t cueCount = 0;
    if (sf_command(file, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) == SF_TRUE && cueCount > 0)
    {
        const auto bytes = offsetof(SF_CUES, cue_points) + cueCount * sizeof(SF_CUE_POINT);
        std::vector<char> cues(bytes);
        if (sf_command(file, SFC_GET_CUE, cues.data(), static_cast<int>(bytes)) == SF_TRUE)
            tags.cuePoints = std::move(cues);
    }

    // One int per channel. When libsndfile reports no map, channelMap stays empty, and the writer
    // treats that as no layout to keep.
    std::vector<int> map(static_cast<size_t>(channels()));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
        SF_TRUE)
        tags.channelMap = std::move(map);
}

int AudioReader::channels() const
{
    return handle->info.channels;
}

double AudioReader::sampleRate() const
{
    return handle->info.samplerate;
}

std::int64_t AudioReader::length() const
{
    return frames;
}

SampleFormat AudioReader::sampleFormat() const
{
    // Vorbis, Opus and the companded and ADPCM encodings hold no depth of their own.
    return sampleFormatOf(handle->info.format & SF_FORMAT_SUBMASK).value_or(SampleFormat{16, false});
}

juce::String AudioReader::kind() const
{
    return kindName(handle->info.format);
}

// 32-bit integers and 64-bit floats lose precision in the plug-in's floats. Formats with their own
// depth (plain PCM, float, Vorbis, Opus and every FLAC) get an empty note. Any other encoding is
// named by libsndfile's subformat name, or called "compressed" when libsndfile gives no name.
juce::String AudioReader::precisionNote() const
{
    const int subformat = handle->info.format & SF_FORMAT_SUBMASK;
    if (subformat == SF_FORMAT_PCM_32)
        return "holds 32-bit integer samples; the plug-in works in 32-bit float, which keeps 24 bits of each";
    if (subformat == SF_FORMAT_DOUBLE)
        return "holds 64-bit float samples; the plug-in works in 32-bit float, which keeps 24 bits of each";
    const bool ownDepth = sampleFormatOf(subformat).has_value() || subformat == SF_FORMAT_VORBIS ||
                          subformat == SF_FORMAT_OPUS ||
                          (handle->info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    if (ownDepth)
        return {};
    SF_FORMAT_INFO info{};
    info.format = subformat;
    const juce::String encoding =
        sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr
            ? info.name
            : "compressed";
    return "is " + encoding + " encoded, which the renderer decodes and writes as plain samples";
}

// The caller must pass a buffer with at least channels() channels and `count` samples, and `count`
// must not pass the frames left. Example: with a length of 1000 at position 512, a request for 488
// frames reads all 488, while a request for 512 returns "cut short" at frame 1000.
juce::Result AudioReader::read(juce::AudioBuffer<float>& buffer, int count)
{
    const int channelCount = channels();
    jassert(buffer.getNumChannels() >= channelCount && buffer.getNumSamples() >= count);
    interleaved.resize(static_cast<size_t>(count) * static_cast<size_t>(channelCount));
    const auto wanted = std::min<std::int64_t>(count, length() - position);
    // Frames are read as interleaved doubles so that 32-bit integers and 64-bit floats reach the
    // range check below whole.
    const auto got = wanted > 0 ? sf_readf_double(handle->file, interleaved.data(), wanted) : 0;
    // Checked before the short count, so that damage libsndfile reports is described as damage
    // rather than as a short file.
    if (sf_error(handle->file) != SF_ERR_NO_ERROR)
        return juce::Result::fail(name + " is damaged near frame " + frameCount(position + got) + " of " +
                                  frameCount(length()) + ": " + reason(handle->file));
    if (got < count)
        return juce::Result::fail(name + " is cut short: it ends at frame " + frameCount(position + got) +
                                  " of the " + frameCount(length()) + " its header promises");
    constexpr double kLargestFloat = std::numeric_limits<float>::max();
    for (int c = 0; c < channelCount; ++c)
    {
        auto* to = buffer.getWritePointer(c);
        for (int i = 0; i < count; ++i)
        {
            const double sample = interleaved[static_cast<size_t>(i * channelCount + c)];
            // The negated test also catches NaN, since any comparison with NaN is false. It also
            // catches doubles too large for a float, such as 1e39, which would otherwise become
            // infinity.
            if (!(std::abs(sample) <= kLargestFloat))
                return juce::Result::fail(name + " holds " +
                                          (std::isnan(sample) ? juce::String("a sample that is not a number")
                                           : std::isinf(sample) ? juce::String("an infinite sample")
                                                                : "the sample " + juce::String(sample)) +
                                          " at frame " + frameCount(position + i) + " of channel " +
                                          juce::String(c + 1) + "; the renderer takes finite samples only");
            to[i] = static_cast<float>(sample);
        }
    }
    // Advances only once a block has been fully read and checked; a failed block leaves the
    // position where it was.
    position += got;
    return juce::Result::ok();
}

// `written` starts true and turns false at the first failed write, and then stays false. The
// destructor's body closes `sound` before the members are destroyed, so libsndfile can still write
// through `file` as it closes.
struct AudioWriter::Handle
{
    ~Handle()
    {
        if (sound != nullptr)
            sf_close(sound);
    }
    std::unique_ptr<OutputFile> file;
    SF_VIRTUAL_IO io{};
    SF_INFO info{};
    SNDFILE* sound = nullptr;
    bool written = true;
};

namespace
{
OutputFile& outputOf(void* user)
{
    return *static_cast<OutputFile*>(user);
}

// Every call goes to the OutputFile. A seek that it refuses gives -1, and a write succeeds whole
// or reports 0 bytes.
SF_VIRTUAL_IO writingCallbacks()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) -> sf_count_t { return outputOf(user).length(); };
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t
    {
        auto& file = outputOf(user);
        const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.position() : file.length();
        return file.seek(base + offset) ? file.position() : -1;
    };
    io.read = [](void* into, sf_count_t count, void* user) -> sf_count_t
    { return outputOf(user).read(into, count); };
    io.write = [](const void* from, sf_count_t count, void* user) -> sf_count_t
    { return outputOf(user).write(from, count) ? count : 0; };
    io.tell = [](void* user) -> sf_count_t { return outputOf(user).position(); };
    return io;
}

// The names libsndfile gives its string kinds, for what a kind cannot keep.
juce::String stringKindName(int kind)
{
    switch (kind)
    {
    case SF_STR_TITLE:
        return "title";
    case SF_STR_COPYRIGHT:
        return "copyright";
    case SF_STR_SOFTWARE:
        return "software";
    case SF_STR_ARTIST:
        return "artist";
    case SF_STR_COMMENT:
        return "comment";
    case SF_STR_DATE:
        return "date";
    case SF_STR_ALBUM:
        return "album";
    case SF_STR_LICENSE:
        return "licence";
    case SF_STR_TRACKNUMBER:
        return "track number";
    default:
        return "genre";
    }
}

// Hands the metadata to the file before any audio; returns what it had no place for.
juce::StringArray keepMetadata(SNDFILE* sound, const WritableKind& kind, const AudioMetadata& metadata,
                               bool maskCopied)
{
    juce::StringArray dropped;
    std::int64_t textBytes = 0;
    for (const auto& [type, text] : metadata.strings)
    {
        const auto bytes = static_cast<std::int64_t>(text.size()) + 1;
        const bool fits = kind.mostTextBytes == 0 || textBytes + bytes <= kind.mostTextBytes;
        if (!fits && (kind.textKinds & (1u << type)) != 0)
            dropped.add(stringKindName(type) + " of " + juce::String(bytes - 1) + " bytes (" + kind.name +
                        " headers hold " + juce::String(kind.mostTextBytes) + " bytes of text)");
        else if ((kind.textKinds & (1u << type)) == 0 || sf_set_string(sound, type, text.c_str()) != 0)
            dropped.add(stringKindName(type));
        else
            textBytes += bytes;
    }
    // Works on a copy, since sf_command takes a writable pointer. An empty block is skipped
    // silently, and a block is reported when the kind has no place for it or libsndfile refuses
    // it.
    const auto keep = [&](const std::vector<char>& bytes, bool holds, int command, const char* what)
    {
        auto copy = bytes;
        if (!copy.empty() &&
            (!holds || sf_command(sound, command, copy.data(), static_cast<int>(copy.size())) != SF_TRUE))
            dropped.add(what);
    };
    keep(metadata.broadcastInfo, kind.holdsBroadcastInfo, SFC_SET_BROADCAST_INFO, "broadcast info");
    keep(metadata.cuePoints, kind.holdsCuePoints, SFC_SET_CUE, "cue points");
    const auto* map = reinterpret_cast<const char*>(metadata.channelMap.data());
    // When the input's mask will be written over the header, the map is still handed to
    // libsndfile, but a refusal is not reported, because copyChannelMask sets the layout
    // afterwards.
    if (!maskCopied)
        keep({map, map + metadata.channelMap.size() * sizeof(int)}, kind.holdsChannelLayout,
             SFC_SET_CHANNEL_MAP_INFO, "channel layout");
    else if (!metadata.channelMap.empty())
        sf_command(sound, SFC_SET_CHANNEL_MAP_INFO, const_cast<char*>(map),
                   static_cast<int>(metadata.channelMap.size() * sizeof(int)));
    return dropped;
}
} // namespace

AudioWriter::AudioWriter(std::unique_ptr<Handle> h, const WriteFormat& f) : handle(std::move(h)), format(f) {}

AudioWriter::~AudioWriter() = default;

// The kind, the sample format and libsndfile's format check all come before OutputFile::create, so
// a request that is refused leaves no output file started.
std::unique_ptr<AudioWriter> AudioWriter::create(const OutputTarget& target, const WriteFormat& wanted,
                                                 std::int64_t expectedLength, const AudioMetadata* metadata,
                                                 juce::String& error)
{
    const auto* kind = writableKindOf(target.extension());
    if (error = target.whyOnlyAnExtension("the output"); error.isNotEmpty())
        return nullptr;
    if (kind == nullptr)
    {
        error = "the output must be a " + juce::String(kWritableExtensions) + " file: " + target.shown();
        return nullptr;
    }
    const auto format = wanted.format;
    const auto* named = std::find_if(std::begin(kSampleFormats), std::end(kSampleFormats),
                                     [&](const NamedFormat& n) { return n.format == format; });
    // Refuses formats not in the table, and anything over 24 bits for FLAC.
    if (named == std::end(kSampleFormats) || (format.bits > 24 && !kind->holdsWide))
    {
        error = juce::String(kind->name) + " holds 8-, 16- and 24-bit samples" +
                (kind->holdsWide ? ", 32-bit integers and 32- and 64-bit floats" : "") + ", not " +
                format.describe() + " (choose with --bits): " + target.shown();
        return nullptr;
    }

    int major = kind->major, subformat = named->subformat;
    // A WAV of 8 bits is written unsigned.
    if (major == SF_FORMAT_WAV && format.bits == 8)
        subformat = SF_FORMAT_PCM_U8;
    // More than two channels, or a layout to keep, is what the extensible WAV is for.
    const bool keepsMask = metadata != nullptr && metadata->channelMask.has_value();
    // The extensible WAV is used for more than two channels, or whenever the input carries a mask
    // or a channel map.
    if (major == SF_FORMAT_WAV &&
        (wanted.channels > 2 || keepsMask || (metadata != nullptr && !metadata->channelMap.empty())))
        major = SF_FORMAT_WAVEX;
    // A WAV's sizes are 32-bit: a longer render is written as RF64, the WAV
    // that holds more; an AIFF cannot hold it at all.
    const auto dataBytes = expectedLength * wanted.channels * (format.bits / 8);
    // 4 GiB less 64 KiB, which leaves room for the header within 32-bit sizes. Example: stereo
    // 24-bit takes 6 bytes a frame, so about 715.8 million frames, some 4.1 hours at 48 kHz, fit
    // before RF64 is used.
    constexpr std::int64_t kMostClassicBytes = 0xFFFFFFFFll - (1 << 16);
    if (dataBytes > kMostClassicBytes && (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX))
        major = SF_FORMAT_RF64;
    else if (dataBytes > kMostClassicBytes && major == SF_FORMAT_AIFF)
    {
        error = "the render would hold " + juce::String(dataBytes) +
                " bytes, more than an AIFF file can; choose WAV or FLAC: " + target.shown();
        return nullptr;
    }

    auto handle = std::make_unique<Handle>();
    handle->io = writingCallbacks();
    // libsndfile takes whole hertz, so a rate of 44100.4 is written as 44100.
    handle->info.samplerate = juce::roundToInt(wanted.sampleRate);
    handle->info.channels = wanted.channels;
    handle->info.format = major | subformat;
    if (sf_format_check(&handle->info) == 0)
    {
        error = "cannot write a " + juce::String(kind->name) + " file of " + juce::String(wanted.channels) +
                " channels at " + juce::String(handle->info.samplerate) + " Hz in " + format.describe();
        return nullptr;
    }
    handle->file = OutputFile::create(target, error);
    if (handle->file == nullptr)
        return nullptr;
    // libsndfile writes its first header through the OutputFile at open, and writes the final
    // sizes at close in finish.
    handle->sound = sf_open_virtual(&handle->io, SFM_WRITE, &handle->info, handle->file.get());
    if (handle->sound == nullptr)
    {
        error = "cannot write " + target.shown() + ": " + reason(nullptr);
        return nullptr;
    }
    // No peak chunk, whose time stamp would make two renders of the same settings differ.
    sf_command(handle->sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    std::unique_ptr<AudioWriter> writer(new AudioWriter(std::move(handle), wanted));
    // Only the extensible WAV and RF64 have a place for a mask. finish writes it in after close,
    // over the one libsndfile chose.
    const bool copiesMask = keepsMask && (major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64);
    if (copiesMask)
        writer->channelMask = metadata->channelMask;
    if (metadata != nullptr)
        writer->dropped = keepMetadata(writer->handle->sound, *kind, *metadata, copiesMask);
    // A mask that cannot be kept, with no map to stand for it, is reported once as a dropped
    // channel layout.
    if (keepsMask && !copiesMask && !writer->dropped.contains("channel layout") &&
        metadata->channelMap.empty())
        writer->dropped.add("channel layout");
    return writer;
}

// Interleaves the first `count` samples of each channel. Once a write has failed, later calls
// write nothing and return false, and finish reports the failure.
bool AudioWriter::write(const juce::AudioBuffer<float>& buffer, int count)
{
    const int channels = handle->info.channels;
    const auto total = static_cast<size_t>(count) * static_cast<size_t>(channels);
    if (format.format.floating)
    {
        floats.resize(total);
        for (int c = 0; c < channels; ++c)
        {
            const auto* from = buffer.getReadPointer(c);
            for (int i = 0; i < count; ++i)
                floats[static_cast<size_t>(i * channels + c)] = from[i];
        }
        handle->written = handle->written && sf_writef_float(handle->sound, floats.data(), count) == count;
        return handle->written;
    }

    // Integers are made here, rounded to the nearest step and clipped at full
    // scale, and handed over in the top bits of an int, which libsndfile
    // narrows by shifting alone.
    const int bits = format.format.bits;
    // For 16 bits, steps is 32768 and the range is -32768 to 32767. A sample of 0.5 becomes 16384.
    // A sample of 1.0 gives 32768, which is past 32767.5, so it counts as clipped and is held at
    // 32767. A sample of -1.0 is exactly -32768 and is not counted.
    const double steps = std::ldexp(1.0, bits - 1), lowest = -steps, highest = steps - 1.0;
    // libsndfile narrows an int by dropping its low bits, so the step goes in the top `bits` bits.
    // Example: the 16-bit step -1 becomes 0xFFFF0000.
    const int shift = 32 - bits;
    integers.resize(total);
    for (int c = 0; c < channels; ++c)
    {
        const auto* from = buffer.getReadPointer(c);
        for (int i = 0; i < count; ++i)
        {
            double value = static_cast<double>(from[i]) * steps;
            if (format.dither)
                value += nextUniform() + nextUniform() - 1.0;
            clippedSamples += value < lowest - 0.5 || value > highest + 0.5;
            // The value is clamped first, so the cast never overflows; nearbyint then rounds in
            // the current rounding mode, to nearest by default.
            const auto step = static_cast<std::int64_t>(std::nearbyint(std::clamp(value, lowest, highest)));
            integers[static_cast<size_t>(i * channels + c)] =
                static_cast<int>(static_cast<std::uint32_t>(step) << shift);
        }
    }
    handle->written = handle->written && sf_writef_int(handle->sound, integers.data(), count) == count;
    return handle->written;
}

// The output depends only on ditherState, so two renders whose writers start from the same state
// and dither the same samples get the same noise.
double AudioWriter::nextUniform()
{
    // xorshift64*: the same dither for the same render, every time.
    ditherState ^= ditherState >> 12;
    ditherState ^= ditherState << 25;
    ditherState ^= ditherState >> 27;
    // Keeps the top 53 bits of the scrambled state and scales them by 2^-53, which gives a double
    // in [0, 1).
    return static_cast<double>((ditherState * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
}

// Steps run in order: close, so that the header holds its final sizes; then the mask patch; then
// commit, only when every write, the close and the patch succeeded. A failed commit is reported as
// it stands. Any earlier failure gives the OutputFile's own message, or libsndfile's last error
// when it has none.
juce::Result AudioWriter::finish()
{
    // Closing writes the header's final sizes through the same checked file;
    // whatever failed on the way, the file's own first error says best.
    const bool closed = sf_close(handle->sound) == 0;
    handle->sound = nullptr;
    // The patch is skipped once a write has failed, because of the && short-circuit.
    handle->written = handle->written && (!channelMask || copyChannelMask());
    const auto committed = handle->written && closed ? handle->file->commit() : juce::Result::ok();
    if (committed.failed())
        return committed;
    if (!handle->written || !closed)
    {
        const auto failure = handle->file->failure();
        return juce::Result::fail(failure.isNotEmpty() ? failure
                                                       : "cannot write " + handle->file->target().shown() +
                                                             ": " + reason(nullptr));
    }
    return juce::Result::ok();
}

// libsndfile writes the speaker mask it derives from a channel map, and a
// default one where there is none; the input's own mask goes over it.
bool AudioWriter::copyChannelMask()
{
    auto& file = *handle->file;
    constexpr std::int64_t kMostHeaderChunks = 64;
    std::int64_t at = 12;
    for (int chunk = 0; chunk < kMostHeaderChunks && at + 8 <= file.length(); ++chunk)
    {
        unsigned char head[10]{};
        if (!file.seek(at) || file.read(head, 10) != 10)
            return false;
        const std::uint32_t size =
            static_cast<std::uint32_t>(head[4]) | static_cast<std::uint32_t>(head[5]) << 8 |
            static_cast<std::uint32_t>(head[6]) << 16 | static_cast<std::uint32_t>(head[7]) << 24;
        if (std::memcmp(head, "fmt ", 4) == 0)
        {
            // Only an extensible fmt chunk, at least 40 bytes long with format tag 0xFFFE, has a
            // mask. Any other fmt chunk is left as it is and counts as success.
            if (size < 40 || head[8] != 0xFE || head[9] != 0xFF)
                return true;
            const unsigned char mask[4]{static_cast<unsigned char>(*channelMask),
                                        static_cast<unsigned char>(*channelMask >> 8),
                                        static_cast<unsigned char>(*channelMask >> 16),
                                        static_cast<unsigned char>(*channelMask >> 24)};
            // The mask lies 20 bytes into the fmt body. Example: with fmt at 12, it is written at
            // 40. If a 28-byte JUNK chunk comes first, fmt sits at 48 and the mask at 76.
            return file.seek(at + 8 + 20) && file.write(mask, 4);
        }
        at += 8 + static_cast<std::int64_t>(size) + (size & 1);
    }
    return true;
}

// Writes a whole buffer in one call, with no metadata and no dither. The result of write is not
// checked here, because a failed write leaves `written` false and finish reports it.
juce::Result writeAudio(const juce::File& output, const juce::AudioBuffer<float>& audio, double sampleRate,
                        SampleFormat format)
{
    juce::String error;
    const auto target = outputTarget(output.getFullPathName().toStdString(), error);
    if (!target)
        return juce::Result::fail(error);
    auto writer = AudioWriter::create(*target, {sampleRate, audio.getNumChannels(), format, false},
                                      audio.getNumSamples(), nullptr, error);
    if (writer == nullptr)
        return juce::Result::fail(error);
    writer->write(audio, audio.getNumSamples());
    return writer->finish();
}
