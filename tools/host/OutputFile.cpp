/*
 * Implements OutputFile and its helpers on plain POSIX calls. Paths are resolved through realpath
 * so that checks and the final rename act on where a write really lands. create opens an exclusive
 * temporary beside that target; write and seek buffer bytes and place them with pwrite at explicit
 * offsets; commit fsyncs, closes, renames the temporary over the target and fsyncs the folder. The
 * first failure is kept as the error that later calls see and commit returns, and the destructor
 * deletes the temporary unless commit renamed it.
 */
#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String systemError()
{
    // Reads errno, so it must be called straight after the failing call, before anything else can
    // change errno.
    return juce::String(std::strerror(errno));
}

std::optional<struct stat> statOf(const juce::File& file)
{
    struct stat info
    {
    };
    // stat follows symbolic links, so the result describes what a link points at.
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return info;
}

juce::File realPath(const juce::File& file)
{
    char resolved[PATH_MAX];
    // An empty File means the path could not be resolved, most often because it does not exist
    // yet.
    if (::realpath(file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return {};
    return juce::File(juce::String::fromUTF8(resolved));
}

// The descriptor is closed exactly once, whatever fails.
int closeOnce(int& fd)
{
    const int result = ::close(fd);
    // Setting -1 is what stops the destructor from closing the descriptor a second time.
    fd = -1;
    return result;
}
} // namespace

std::optional<FileIdentity> identityOf(const juce::File& file)
{
    if (const auto info = statOf(file))
        return FileIdentity{info->st_dev, info->st_ino};
    return std::nullopt;
}

// An existing path resolves whole; a new one resolves its folder and keeps its own name, so
// "out/new.wav" with out linked to /data gives "/data/new.wav". If even the folder cannot be
// resolved, the path is returned unchanged.
juce::File writtenPath(const juce::File& file)
{
    if (const auto whole = realPath(file); whole != juce::File())
        return whole;
    const auto folder = realPath(file.getParentDirectory());
    return folder == juce::File() ? file : folder.getChildFile(file.getFileName());
}

juce::String whyNotWritable(const juce::File& file)
{
    const auto target = writtenPath(file);
    // A target that does not exist yet passes these checks; only what already stands there is
    // examined.
    if (const auto info = statOf(target))
    {
        if (S_ISDIR(info->st_mode))
            return "a folder stands at the output path " + file.getFullPathName();
        if (!S_ISREG(info->st_mode))
            return file.getFullPathName() + " is not a regular file; only a regular file is replaced";
    }
    if (!target.getParentDirectory().isDirectory())
        return "the output folder does not exist: " + target.getParentDirectory().getFullPathName();
    return {};
}

std::optional<juce::MemoryBlock> readSmallFile(const juce::File& file, std::int64_t mostBytes,
                                               const juce::String& what, juce::String& error)
{
    const auto path = file.getFullPathName();
    // Not blocking, so that a FIFO with no writer is refused rather than waited on.
    int fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot read " + what + " " + path + ": " + systemError();
        return std::nullopt;
    }
    struct stat info
    {
    };
    std::optional<juce::MemoryBlock> result;
    // fstat on the opened descriptor checks the very file that will be read, not whatever the path
    // names a moment later.
    if (::fstat(fd, &info) != 0)
        error = "cannot read " + what + " " + path + ": " + systemError();
    else if (S_ISDIR(info.st_mode))
        error = path + " is a folder, not a " + what;
    else if (!S_ISREG(info.st_mode))
        error = path + " is not a regular file, so it cannot be a " + what;
    else if (info.st_size > mostBytes)
        error = path + " holds " + juce::String(static_cast<juce::int64>(info.st_size)) +
                " bytes, more than any " + what + " (at most " + juce::String(mostBytes) + ")";
    else
    {
        juce::MemoryBlock bytes(static_cast<size_t>(info.st_size));
        size_t got = 0;
        // Reads until the buffer is full; a read interrupted by a signal is retried, and a zero
        // return means the file ended sooner than fstat reported.
        while (got < bytes.getSize())
        {
            const auto n = ::read(fd, static_cast<char*>(bytes.getData()) + got, bytes.getSize() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // Anything added to the file after fstat is not read; a file that shrank fails here
        // instead.
        if (got == bytes.getSize())
            result = std::move(bytes);
        else
            error = "cannot read " + what + " " + path + ": it ended after " + juce::String(got) + " of " +
                    juce::String(bytes.getSize()) + " bytes";
    }
    closeOnce(fd);
    return result;
}

std::unique_ptr<OutputFile> OutputFile::create(const juce::File& requested, juce::String& error)
{
    if (error = whyNotWritable(requested); error.isNotEmpty())
        return nullptr;
    const auto target = writtenPath(requested);
    // An output that replaces a file keeps that file's permissions.
    mode_t mode = 0666;
    // Copies the permission bits, set-id and sticky bits included, from the file being replaced.
    if (const auto existing = statOf(target))
        mode = existing->st_mode & 07777;

    auto& random = juce::Random::getSystemRandom();
    // O_EXCL makes a name that already exists fail with EEXIST, in which case another random name
    // is tried, up to 16 times.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto temporary = target.getParentDirectory().getChildFile(
            "." + target.getFileName() + "." + juce::String::toHexString(random.nextInt64()) + ".part");
        const int fd =
            ::open(temporary.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
        {
            // open's mode is trimmed by the umask; fchmod, which the umask does not touch,
            // reapplies a copied mode. The default 0666 is left to the umask.
            if (mode != 0666)
                ::fchmod(fd, mode);
            return std::unique_ptr<OutputFile>(new OutputFile(fd, temporary, target));
        }
        if (errno != EEXIST)
        {
            error =
                "cannot write into " + target.getParentDirectory().getFullPathName() + ": " + systemError();
            return nullptr;
        }
    }
    error = "cannot find a free temporary name in " + target.getParentDirectory().getFullPathName();
    return nullptr;
}

OutputFile::OutputFile(int descriptor, juce::File temporary, juce::File target)
    : fd(descriptor), temporaryFile(std::move(temporary)), destination(std::move(target))
{
}

OutputFile::~OutputFile()
{
    if (fd >= 0)
        closeOnce(fd);
    // Until commit succeeds, the temporary is the only thing this object created, so removing it
    // leaves the target as it was.
    if (!committed)
        ::unlink(temporaryFile.getFullPathName().toRawUTF8());
}

bool OutputFile::failWith(const char* what)
{
    // Keeps the first error only, and always returns false so that callers can return its result
    // directly.
    if (error.isEmpty())
        error = "cannot write " + destination.getFullPathName() + ": " + what;
    return false;
}

bool OutputFile::write(const void* data, std::int64_t bytes)
{
    // Writers hand over a few frames at a time; the disk gets them in large pieces.
    constexpr size_t kPiece = 1 << 18;
    if (error.isNotEmpty() || fd < 0)
        return false;
    // Example: with 200 KiB pending, a 100 KiB write first flushes the 200 KiB, then buffers the
    // 100 KiB; a single write larger than kPiece is buffered and flushed at once.
    if (pending.size() + static_cast<size_t>(bytes) > kPiece && !flush())
        return false;
    const auto* from = static_cast<const char*>(data);
    pending.insert(pending.end(), from, from + bytes);
    at += bytes;
    // end is the furthest byte ever written, so writing again after a seek back does not shorten
    // the length.
    end = std::max(end, at);
    return pending.size() <= kPiece || flush();
}

bool OutputFile::flush()
{
    const auto* from = pending.data();
    auto left = static_cast<std::int64_t>(pending.size());
    // The buffer ends at `at`, so its bytes belong at the offset just before it; this is why seek
    // must flush before moving `at`.
    auto offset = at - left;
    while (left > 0 && error.isEmpty())
    {
        const auto n = ::pwrite(fd, from, static_cast<size_t>(left), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failWith(std::strerror(errno));
        else if (n == 0)
            failWith("the disk took no more");
        else
        {
            from += n;
            left -= n;
            offset += n;
        }
    }
    // Cleared even after a failure; the error already makes every later call fail.
    pending.clear();
    return error.isEmpty();
}

bool OutputFile::seek(std::int64_t position)
{
    if (!flush())
        return false;
    if (position < 0)
        return failWith("a seek before the start");
    at = position;
    return true;
}

std::int64_t OutputFile::read(void* data, std::int64_t bytes)
{
    // Flushing first lets the read see bytes still in the buffer; end of file and read errors both
    // return 0.
    if (!flush() || fd < 0 || bytes <= 0)
        return 0;
    const auto n = ::pread(fd, data, static_cast<size_t>(bytes), at);
    if (n <= 0)
        return 0;
    at += n;
    return n;
}

juce::Result OutputFile::commit()
{
    // fsync runs only when the flush succeeded; a failed flush has already set the error.
    if (flush() && ::fsync(fd) != 0)
        failWith(std::strerror(errno));
    // The descriptor is closed whatever happened before, and a failing close is an error too.
    if (closeOnce(fd) != 0)
        failWith(std::strerror(errno));
    if (error.isEmpty() &&
        ::rename(temporaryFile.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        failWith(std::strerror(errno));
    if (error.isNotEmpty())
        return juce::Result::fail(error);
    // Set only after the rename, so any earlier failure leaves the destructor to delete the
    // temporary.
    committed = true;

    // The rename itself lasts only once the folder is synced.
    const int folder = ::open(destination.getParentDirectory().getFullPathName().toRawUTF8(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0)
        ::close(folder);
    // The file already stands at its target here; only its lasting through a crash is in doubt,
    // and the failure says so.
    if (!synced)
        return juce::Result::fail("wrote " + destination.getFullPathName() +
                                  ", but its folder could not be synced: " + systemError());
    return juce::Result::ok();
}

juce::Result writeWholeFile(const juce::File& target, const void* data, size_t bytes)
{
    juce::String error;
    const auto file = OutputFile::create(target, error);
    if (file == nullptr)
        return juce::Result::fail(error);
    // The result can be ignored: a failed write is kept as the error, and commit then skips the
    // rename and returns it.
    file->write(data, static_cast<std::int64_t>(bytes));
    return file->commit();
}
