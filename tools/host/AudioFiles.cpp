/*
 * Reads audio through libsndfile's virtual I/O, over either a file descriptor or a copy of bytes
 * in memory, and writes audio through the same kind of callbacks into an OutputFile. Before
 * libsndfile opens a WAV, RF64 or AIFF input, headerClaims walks its chunks itself. A data size or
 * frame count larger than the bytes present is then refused, naming where the audio ends.
 * AudioReader::open, openBytes and AudioWriter::create are the only ways to build either object,
 * and each refusal comes back as text naming the file. A writer's failures wait until finish,
 * which commits the file only when every step succeeded.
 */
#include "AudioFiles.h"

#include "OutputFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// The table is searched two ways: by name for --bits in sampleFormatNamed, and by SampleFormat in
// AudioWriter::create to find the subformat. "32int" and "32" differ only in floating.
constexpr NamedFormat kSampleFormats[]{
    {"8", {8, false}, SF_FORMAT_PCM_S8},   {"16", {16, false}, SF_FORMAT_PCM_16},
    {"24", {24, false}, SF_FORMAT_PCM_24}, {"32int", {32, false}, SF_FORMAT_PCM_32},
    {"32", {32, true}, SF_FORMAT_FLOAT},   {"64", {64, true}, SF_FORMAT_DOUBLE}};

// The kinds the renderer writes: extensions, name, libsndfile's format, and
// whether it holds 32-bit integers and floats.
struct WritableKind
{
    const char* extensions;
    const char* name;
    int major;
    bool holdsWide;
};
// A kind with holdsWide false is refused any format wider than 24 bits. Several extensions for one
// kind are split at ';'.
constexpr WritableKind kWritable[]{{"wav", "WAV", SF_FORMAT_WAV, true},
                                   {"aif;aiff", "AIFF", SF_FORMAT_AIFF, true},
                                   {"flac", "FLAC", SF_FORMAT_FLAC, false}};

// Leading dots are trimmed and matching ignores case, so ".WAV", "wav" and "aiff" all match. An
// empty extension matches nothing and gives nullptr.
const WritableKind* writableKindOf(const juce::String& extension)
{
    const auto bare = extension.trimCharactersAtStart(".");
    for (const auto& kind : kWritable)
        if (juce::StringArray::fromTokens(kind.extensions, ";", "").contains(bare, true))
            return &kind;
    return nullptr;
}

// Signed and unsigned 8-bit both report as 8-bit integer, because a written 8-bit WAV is unsigned.
// Any subformat not listed has no depth here and yields nullopt.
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

// Only the major type is compared, so callers mask with SF_FORMAT_TYPEMASK first. WAVEX, RF64 and
// Ogg are accepted as inputs, although only WAV, AIFF and FLAC are written.
bool isReadableKind(int major)
{
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
           major == SF_FORMAT_AIFF || major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG;
}

juce::String kindName(int format)
{
    // Only the major type is looked up, so the name is the container's, not the encoding's. Text
    // from " (" on is dropped, and a failed lookup gives "unknown".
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
    return juce::String(sf_strerror(file))
        .fromLastOccurrenceOf("Error : ", false, false)
        .trimCharactersAtEnd(".");
}
} // namespace

// The name is trimmed and compared without case, so " 32INT " gives 32-bit integer. An unknown
// name gives nullopt for the caller to report.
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

// Bytes to read from, with a position libsndfile moves.
struct AudioReader::Source
{
    virtual ~Source() = default;
    virtual std::int64_t size() const = 0;
    virtual std::int64_t readAt(std::int64_t at, void* into, std::int64_t bytes) const = 0;

    // The offset that libsndfile's seek, read and tell callbacks share. readAt never moves it; the
    // read callback advances it by the count that came back.
    std::int64_t position = 0;
};

namespace
{
// Reads ahead in large pieces: libsndfile asks for a few frames at a time.
class FileSource final : public AudioReader::Source
{
public:
    // Takes ownership of the descriptor and closes it on destruction. length is the size fstat
    // gave at open and is never read again.
    FileSource(int descriptor, std::int64_t length) : fd(descriptor), bytes(length) {}
    ~FileSource() override { ::close(fd); }
    std::int64_t size() const override { return bytes; }
    // Copies across window edges. With the window at 0, a 100-byte read at 262100 takes 44 bytes
    // from it, refills from 262144 and takes the other 56. A failed or end-of-file fill stops the
    // loop, so fewer bytes than asked come back.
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
    // Loads up to 256 KiB (1 << 18 bytes) starting at from, retrying a read that a signal
    // interrupted. An error or end of file leaves the window empty and returns false, so the next
    // read tries again.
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
    // These are mutable because readAt is const in Source yet caches what it reads.
    mutable std::vector<char> window;
    mutable std::int64_t windowStart = 0;
};

class MemorySource final : public AudioReader::Source
{
public:
    // The bytes are copied into this object, so the caller's buffer need not outlive the reader.
    MemorySource(const void* data, size_t size) : bytes(static_cast<const char*>(data), size) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes.size()); }
    std::int64_t readAt(std::int64_t at, void* into, std::int64_t count) const override
    {
        // A position before the start, or at or past the end, reads nothing. Otherwise the read is
        // clipped at the end: 10 bytes asked at 95 of 100 give 5.
        if (at < 0 || at >= size())
            return 0;
        const auto n = std::min(count, size() - at);
        std::memcpy(into, bytes.data() + at, static_cast<size_t>(n));
        return n;
    }

private:
    std::string bytes;
};

AudioReader::Source& sourceOf(void* user)
{
    return *static_cast<AudioReader::Source*>(user);
}

// user is the Source passed to sf_open_virtual, and seek, read and tell all work through its
// shared position.
SF_VIRTUAL_IO readingCallbacks()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) -> sf_count_t { return sourceOf(user).size(); };
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t
    {
        auto& source = sourceOf(user);
        // Any whence other than SEEK_SET or SEEK_CUR is measured from the end. A seek before 0
        // fails with -1 and leaves position alone. A seek past the end is allowed, and later reads
        // there return 0.
        const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source.position : source.size();
        if (base + offset < 0)
            return -1;
        source.position = base + offset;
        return source.position;
    };
    io.read = [](void* into, sf_count_t count, void* user) -> sf_count_t
    {
        auto& source = sourceOf(user);
        const auto got = source.readAt(source.position, into, count);
        source.position += got;
        return got;
    };
    // The reader never writes: any write reports no bytes written.
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* user) -> sf_count_t { return sourceOf(user).position; };
    return io;
}

// What a WAV, RF64 or AIFF header promises, read straight from its chunks:
// libsndfile quietly shortens a file whose data chunk claims more than the
// file holds, so the claim is checked here before it is believed.
struct HeaderClaims
{
    int channels = 0;
    // Both stay -1 until a data or SSND chunk is found, and open skips its size check while
    // dataOffset is negative.
    std::int64_t dataOffset = -1, dataBytes = -1;
    std::int64_t bytesPerFrame = 0;      // 0 where the encoding is compressed
    std::optional<std::uint32_t> frames; // AIFF's own count, beside its sound data
};

class ChunkReader
{
public:
    explicit ChunkReader(const AudioReader::Source& s) : source(s) {}

    bool bytesAt(std::int64_t at, void* into, std::int64_t count) const
    {
        return source.readAt(at, into, count) == count;
    }
    // Assembles an unsigned integer of up to 8 bytes: bytes 01 02 give 513 little-endian and 258
    // big-endian. A short read, or more than 8 bytes, gives nullopt.
    std::optional<std::uint64_t> numberAt(std::int64_t at, int bytes, bool bigEndian) const
    {
        unsigned char raw[8];
        if (bytes > 8 || !bytesAt(at, raw, bytes))
            return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<std::uint64_t>(raw[bigEndian ? bytes - 1 - i : i]) << (8 * i);
        return value;
    }
    bool idAt(std::int64_t at, const char* id) const
    {
        char raw[4];
        return bytesAt(at, raw, 4) && std::memcmp(raw, id, 4) == 0;
    }

    const AudioReader::Source& source;
};

// Gives nullopt for anything other than a RIFF, RF64 or RIFX WAVE or a FORM AIFF or AIFC, so other
// kinds go straight to libsndfile unchecked.
std::optional<HeaderClaims> headerClaims(const AudioReader::Source& source)
{
    const ChunkReader chunks(source);
    const bool riff = chunks.idAt(0, "RIFF") || chunks.idAt(0, "RF64") || chunks.idAt(0, "RIFX");
    const bool aiff = chunks.idAt(0, "FORM") && (chunks.idAt(8, "AIFF") || chunks.idAt(8, "AIFC"));
    if (!(riff && chunks.idAt(8, "WAVE")) && !aiff)
        return std::nullopt;
    // RIFX and both AIFF forms store their numbers big-endian. Every AIFC is treated as
    // compressed, so its bytesPerFrame stays 0.
    const bool bigEndian = aiff || chunks.idAt(0, "RIFX");
    const bool compressed = chunks.idAt(8, "AIFC");

    HeaderClaims claims;
    std::optional<std::uint64_t> rf64DataBytes;
    // Chunks start after the 12-byte form header (id, size, form type). Each chunk is a 4-byte id,
    // a 4-byte size and a body padded to an even length.
    std::int64_t at = 12;
    constexpr int kMostChunks = 4096;
    // At most 4096 chunks are walked, and each needs 8 bytes of header left in the file. A header
    // of endless tiny chunks, or one that runs off the end, therefore stops the walk.
    for (int chunk = 0; chunk < kMostChunks && at + 8 <= source.size(); ++chunk)
    {
        const auto size = chunks.numberAt(at + 4, 4, bigEndian);
        if (!size)
            break;
        const std::int64_t body = at + 8;
        // The data size is read as the 8 little-endian bytes at body+8. It is used only if a later
        // data chunk gives 0xFFFFFFFF as its own size.
        if (chunks.idAt(at, "ds64"))
            rf64DataBytes = chunks.numberAt(body + 8, 8, false);
        else if (chunks.idAt(at, "fmt "))
        {
            // Channels sit at body+2 and block align at body+12. Only the PCM, float and
            // extensible tags set bytesPerFrame; other encodings keep 0 and are measured in bytes.
            claims.channels = static_cast<int>(chunks.numberAt(body + 2, 2, bigEndian).value_or(0));
            const auto blockAlign = chunks.numberAt(body + 12, 2, bigEndian).value_or(0);
            const auto tag = chunks.numberAt(body, 2, bigEndian).value_or(0);
            constexpr std::uint64_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;
            if (tag == kPcm || tag == kFloat || tag == kExtensible)
                claims.bytesPerFrame = static_cast<std::int64_t>(blockAlign);
        }
        else if (chunks.idAt(at, "COMM"))
        {
            // COMM is always big-endian: channels, then a 4-byte frame count, then bits per
            // sample. bytesPerFrame rounds bits up to whole bytes, so 2 channels of 24 bits give
            // 6.
            claims.channels = static_cast<int>(chunks.numberAt(body, 2, true).value_or(0));
            claims.frames = static_cast<std::uint32_t>(chunks.numberAt(body + 2, 4, true).value_or(0));
            const auto bits = static_cast<std::int64_t>(chunks.numberAt(body + 6, 2, true).value_or(0));
            if (!compressed)
                claims.bytesPerFrame = claims.channels * ((bits + 7) / 8);
        }
        else if (chunks.idAt(at, "data") && riff)
        {
            // The walk stops at the sound data, so chunks after it are not read. A data chunk
            // counts only in a RIFF file, and SSND only in an AIFF one.
            claims.dataOffset = body;
            claims.dataBytes =
                static_cast<std::int64_t>(*size == 0xFFFFFFFFu && rf64DataBytes ? *rf64DataBytes : *size);
            break;
        }
        else if (chunks.idAt(at, "SSND") && aiff)
        {
            // SSND's body opens with a 4-byte offset and a 4-byte block size before the samples.
            // With chunk size 1008 and offset 0, the data starts at body+8 and is 1000 bytes long.
            const auto offset = static_cast<std::int64_t>(chunks.numberAt(body, 4, true).value_or(0));
            claims.dataOffset = body + 8 + offset;
            claims.dataBytes = static_cast<std::int64_t>(*size) - 8 - offset;
            break;
        }
        // *size & 1 adds the pad byte of an odd-sized chunk: a 9-byte body moves at on by 18 (8
        // header, 9 body, 1 pad).
        at = body + static_cast<std::int64_t>(*size) + static_cast<std::int64_t>(*size & 1);
    }
    // A recognised file with no data chunk still returns claims, with dataOffset left at -1.
    return claims;
}
} // namespace

// io is filled at construction and info starts zeroed, as libsndfile expects when opening for
// reading. file stays null until sf_open_virtual succeeds, so the destructor closes only an opened
// file.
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

// source is declared before handle, so handle is destroyed first. sf_close therefore runs while
// the bytes it reads still exist.
AudioReader::AudioReader(std::unique_ptr<Source> bytes, juce::String fileName)
    : source(std::move(bytes)), handle(std::make_unique<Handle>()), name(std::move(fileName))
{
}

AudioReader::~AudioReader() = default;

std::unique_ptr<AudioReader> AudioReader::open(const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();
    // Not blocking, so that a FIFO with no writer is refused rather than waited on.
    const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot read input file " + path + ": " +
                (errno == ENOENT ? juce::String("no such file") : juce::String(std::strerror(errno)));
        return nullptr;
    }
    struct stat info
    {
    };
    // info is zeroed, so when fstat fails S_ISDIR is false and the message says the path is not a
    // regular file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        error = S_ISDIR(info.st_mode) ? path + " is a folder, not an audio file"
                                      : path + " is not a regular file, so it cannot be read as audio";
        return nullptr;
    }
    // The FileSource now owns fd, so when open() fails, dropping reader closes it.
    std::unique_ptr<AudioReader> reader(
        new AudioReader(std::make_unique<FileSource>(fd, static_cast<std::int64_t>(info.st_size)), path));
    if (const auto opened = reader->open(); opened.failed())
    {
        error = opened.getErrorMessage();
        return nullptr;
    }
    return reader;
}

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

juce::Result AudioReader::open()
{
    using juce::Result;
    const auto tooManyChannels = [&](std::int64_t count)
    {
        return Result::fail(name + " has " + juce::String(count) + " channels; the renderer takes 1 to " +
                            juce::String(kMostChannels));
    };

    // The header's claims are checked before sf_open_virtual. Take a file of 4 bytes per frame
    // whose data chunk claims 48000 bytes while 30000 are present: it is reported as ending at
    // frame 7500 of the 12000.
    const auto claims = headerClaims(*source);
    if (claims)
    {
        if (claims->channels > kMostChannels)
            return tooManyChannels(claims->channels);
        // available is clamped at 0, so a data offset past the end still compares sensibly. With
        // no data chunk the offset is -1 and the check is skipped.
        const auto available = std::max<std::int64_t>(0, source->size() - claims->dataOffset);
        if (claims->dataOffset >= 0 && claims->dataBytes > available)
        {
            // Without a per-frame size, as for a compressed encoding, the shortfall can only be
            // given in bytes.
            if (claims->bytesPerFrame > 0)
                return Result::fail(name + " is cut short: it ends at frame " +
                                    frameCount(available / claims->bytesPerFrame) + " of the " +
                                    frameCount(claims->dataBytes / claims->bytesPerFrame) +
                                    " its header promises");
            return Result::fail(name + " is cut short: its header promises " +
                                juce::String(claims->dataBytes) + " bytes of audio, and " +
                                juce::String(available) + " follow");
        }
    }

    // On failure there is no SNDFILE, so reason(nullptr) reports libsndfile's error from this
    // failed open.
    handle->file = sf_open_virtual(&handle->io, SFM_READ, &handle->info, source.get());
    if (handle->file == nullptr)
        return Result::fail("cannot read " + name + " as audio (" + kReadableKinds + "): " + reason(nullptr));

    const auto& info = handle->info;
    // These checks use what libsndfile decoded, so they also cover kinds the chunk walk does not
    // parse, such as FLAC and Ogg.
    if (!isReadableKind(info.format & SF_FORMAT_TYPEMASK))
        return Result::fail(name + " is a " + kindName(info.format) + " file; the renderer reads " +
                            kReadableKinds);
    if (info.channels < 1 || info.channels > kMostChannels)
        return tooManyChannels(info.channels);
    if (info.samplerate <= 0)
        return Result::fail(name + " gives no sample rate");
    // SF_COUNT_MAX is libsndfile's mark for a length it cannot tell. Such a file is refused
    // because read() measures every request against length().
    if (info.frames < 0 || info.frames == SF_COUNT_MAX)
        return Result::fail(name + " does not say how long it is (it may be cut short), so it cannot be "
                                   "checked for damage");
    // An AIFF's COMM count must equal the count libsndfile took from the sound data, so an SSND
    // shorter than COMM promises is refused here.
    if (claims && claims->frames && *claims->frames != info.frames)
        return Result::fail(name + " is cut short: its header promises " + frameCount(*claims->frames) +
                            " frames, and its sound data holds " + frameCount(info.frames));
    return Result::ok();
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
    return handle->info.frames;
}

SampleFormat AudioReader::sampleFormat() const
{
    // Vorbis and Opus hold no depth of their own.
    return sampleFormatOf(handle->info.format & SF_FORMAT_SUBMASK).value_or(SampleFormat{16, false});
}

juce::String AudioReader::kind() const
{
    return kindName(handle->info.format);
}

// Requests are clamped to the frames left before length(), and any shortfall fails. With length
// 1000 and position 900, a count of 256 reads 100 and reports the file cut short at frame 1000, so
// callers ask only for what remains.
juce::Result AudioReader::read(juce::AudioBuffer<float>& buffer, int count)
{
    const int channelCount = channels();
    jassert(buffer.getNumChannels() >= channelCount && buffer.getNumSamples() >= count);
    interleaved.resize(static_cast<size_t>(count) * static_cast<size_t>(channelCount));
    const auto wanted = std::min<std::int64_t>(count, length() - position);
    const auto got = wanted > 0 ? sf_readf_float(handle->file, interleaved.data(), wanted) : 0;
    // A decoder error is checked before the short count, so damage is reported as damage, naming
    // the frame reached.
    if (sf_error(handle->file) != SF_ERR_NO_ERROR)
        return juce::Result::fail(name + " is damaged near frame " + frameCount(position + got) + " of " +
                                  frameCount(length()) + ": " + reason(handle->file));
    if (got < count)
        return juce::Result::fail(name + " is cut short: it ends at frame " + frameCount(position + got) +
                                  " of the " + frameCount(length()) + " its header promises");
    // Frame i of channel c sits at i × channelCount + c in libsndfile's interleaved order. Only
    // the first channelCount channels of buffer are written.
    for (int c = 0; c < channelCount; ++c)
    {
        auto* to = buffer.getWritePointer(c);
        for (int i = 0; i < count; ++i)
            to[i] = interleaved[static_cast<size_t>(i * channelCount + c)];
    }
    // position moves only after a full read, so a failed read leaves it where it was.
    position += got;
    return juce::Result::ok();
}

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
    // Starts true, turns false at the first failed write, and never turns back.
    bool written = true;
};

namespace
{
OutputFile& outputOf(void* user)
{
    return *static_cast<OutputFile*>(user);
}

SF_VIRTUAL_IO writingCallbacks()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) -> sf_count_t { return outputOf(user).length(); };
    // Returns the new position, or -1 where OutputFile refuses the seek.
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t
    {
        auto& file = outputOf(user);
        const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.position() : file.length();
        return file.seek(base + offset) ? file.position() : -1;
    };
    io.read = [](void* into, sf_count_t count, void* user) -> sf_count_t
    { return outputOf(user).read(into, count); };
    // A write counts as all or nothing: count bytes on success, 0 otherwise.
    io.write = [](const void* from, sf_count_t count, void* user) -> sf_count_t
    { return outputOf(user).write(from, count) ? count : 0; };
    io.tell = [](void* user) -> sf_count_t { return outputOf(user).position(); };
    return io;
}
} // namespace

AudioWriter::AudioWriter(std::unique_ptr<Handle> h) : handle(std::move(h)) {}

AudioWriter::~AudioWriter() = default;

std::unique_ptr<AudioWriter> AudioWriter::create(const juce::File& target, double sampleRate, int channels,
                                                 SampleFormat format, std::int64_t expectedLength,
                                                 juce::String& error)
{
    const auto* kind = writableKindOf(target.getFileExtension());
    if (kind == nullptr)
    {
        error = "the output must be a " + juce::String(kWritableExtensions) +
                " file: " + target.getFullPathName();
        return nullptr;
    }
    const auto* named = std::find_if(std::begin(kSampleFormats), std::end(kSampleFormats),
                                     [&](const NamedFormat& n) { return n.format == format; });
    // A format missing from the table is refused, as is one wider than 24 bits for a kind without
    // holdsWide. The message lists what the kind holds.
    if (named == std::end(kSampleFormats) || (format.bits > 24 && !kind->holdsWide))
    {
        error = juce::String(kind->name) + " holds 8-, 16- and 24-bit samples" +
                (kind->holdsWide ? ", 32-bit integers and 32- and 64-bit floats" : "") + ", not " +
                format.describe() + " (choose with --bits): " + target.getFullPathName();
        return nullptr;
    }

    int major = kind->major, subformat = named->subformat;
    // AIFF and FLAC keep the table's signed 8-bit subformat; only WAV switches to unsigned.
    if (major == SF_FORMAT_WAV && format.bits == 8)
        subformat = SF_FORMAT_PCM_U8;
    // A WAV's sizes are 32-bit: a longer render is written as RF64, the WAV
    // that holds more; an AIFF cannot hold it at all.
    const auto dataBytes = expectedLength * channels * (format.bits / 8);
    // The limit is 64 KiB below the 32-bit maximum, at 4,294,901,759 bytes. Two channels of 32-bit
    // float over 600,000,000 frames come to 4,800,000,000 bytes, so a WAV becomes RF64 and an AIFF
    // is refused. FLAC is not checked.
    constexpr std::int64_t kMostClassicBytes = 0xFFFFFFFFll - (1 << 16);
    if (dataBytes > kMostClassicBytes && major == SF_FORMAT_WAV)
        major = SF_FORMAT_RF64;
    else if (dataBytes > kMostClassicBytes && major == SF_FORMAT_AIFF)
    {
        error = "the render would hold " + juce::String(dataBytes) +
                " bytes, more than an AIFF file can; choose WAV or FLAC: " + target.getFullPathName();
        return nullptr;
    }

    auto handle = std::make_unique<Handle>();
    // On failure this returns nullptr without setting error itself; whatever error says is left to
    // OutputFile::create.
    handle->file = OutputFile::create(target, error);
    if (handle->file == nullptr)
        return nullptr;
    handle->io = writingCallbacks();
    handle->info.samplerate = juce::roundToInt(sampleRate);
    handle->info.channels = channels;
    handle->info.format = major | subformat;
    // A zero result means libsndfile will not write this mix of kind, encoding, rate and channels.
    // It is caught before any file is opened for sound.
    if (sf_format_check(&handle->info) == 0)
    {
        error = "cannot write a " + juce::String(kind->name) + " file of " + juce::String(channels) +
                " channels at " + juce::String(handle->info.samplerate) + " Hz in " + format.describe();
        return nullptr;
    }
    // The OutputFile is the user pointer, so libsndfile's header and sample writes all go through
    // it.
    handle->sound = sf_open_virtual(&handle->io, SFM_WRITE, &handle->info, handle->file.get());
    if (handle->sound == nullptr)
    {
        error = "cannot write " + target.getFullPathName() + ": " + reason(nullptr);
        return nullptr;
    }
    // Integer samples beyond full scale clip rather than wrap round; no peak
    // chunk, whose time stamp would make two renders of the same settings differ.
    sf_command(handle->sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command(handle->sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return std::unique_ptr<AudioWriter>(new AudioWriter(std::move(handle)));
}

bool AudioWriter::write(const juce::AudioBuffer<float>& buffer, int count)
{
    const int channels = handle->info.channels;
    interleaved.resize(static_cast<size_t>(count) * static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
    {
        const auto* from = buffer.getReadPointer(c);
        for (int i = 0; i < count; ++i)
            interleaved[static_cast<size_t>(i * channels + c)] = from[i];
    }
    // Once written is false, the && skips every later write, and the failure waits for finish to
    // report it.
    handle->written = handle->written && sf_writef_float(handle->sound, interleaved.data(), count) == count;
    return handle->written;
}

juce::Result AudioWriter::finish()
{
    // Closing writes the header's final sizes through the same checked file;
    // whatever failed on the way, the file's own first error says best.
    const bool closed = sf_close(handle->sound) == 0;
    handle->sound = nullptr;
    // commit runs only when every write and the close succeeded, and its own failure is reported
    // first.
    const auto committed = handle->written && closed ? handle->file->commit() : juce::Result::ok();
    if (committed.failed())
        return committed;
    if (!handle->written || !closed)
        return juce::Result::fail(handle->file->failure().isNotEmpty()
                                      ? handle->file->failure()
                                      : "cannot write " + handle->file->target().getFullPathName());
    return juce::Result::ok();
}

juce::Result writeAudio(const juce::File& output, const juce::AudioBuffer<float>& audio, double sampleRate,
                        SampleFormat format)
{
    juce::String error;
    auto writer =
        AudioWriter::create(output, sampleRate, audio.getNumChannels(), format, audio.getNumSamples(), error);
    if (writer == nullptr)
        return juce::Result::fail(error);
    // write's result goes unchecked here: a failed write leaves written false, and finish reports
    // it.
    writer->write(audio, audio.getNumSamples());
    return writer->finish();
}
