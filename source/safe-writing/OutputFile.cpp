/*
 * Reads small input files whole, and writes output files under a hidden part file in the target's
 * folder that takes the target's name only at commit. create checks writability first, then makes
 * the part file under a random name and registers it as Undoable, so a signal that ends the
 * program at once can remove it. write, seek and read go through a buffer of at most kPiece bytes
 * that always holds the bytes just before the position, and the first failure is kept so every
 * later call fails. commit flushes, gives the part file the metadata of the file it replaces,
 * syncs, closes, then publishes into a free name or swaps with the known file; the destructor
 * removes the part file unless commit ran.
 */
#include "OutputFile.h"

#include "FileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// It reads errno when called, so it must come right after the failing call, before anything else
// can change errno.
juce::String systemError()
{
    return juce::String(std::strerror(errno));
}

// The descriptor is closed exactly once, whatever fails.
int closeOnce(int& fd)
{
    // fd becomes -1 whatever close returns, so a later fd >= 0 test, as in the destructor, never
    // closes it twice; the result still lets commit report a failed close.
    const int result = ::close(fd);
    fd = -1;
    return result;
}
} // namespace

std::optional<juce::MemoryBlock> readSmallFile(const std::string& bytesOfPath, std::int64_t mostBytes,
                                               const juce::String& what, juce::String& error)
{
    // The escaped form is only for messages; the raw bytes are what is opened, relative to the
    // folder the program started in.
    const auto path = shownPath(bytesOfPath);
    // Not blocking, so that a FIFO with no writer is refused rather than waited on.
    int fd = ::openat(startFolder(), bytesOfPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot read " + what + " " + path + ": " + systemError();
        return std::nullopt;
    }
    struct stat info
    {
    };
    std::optional<juce::MemoryBlock> result;
    // The checks run on the open descriptor, so the file read is the one checked, and the size is
    // compared before any buffer is made: with mostBytes 1000, a file of 1001 bytes is refused
    // without allocating.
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
        // The buffer is sized from fstat and reading stops once it is full, so a file that grew
        // meanwhile gives only its first st_size bytes.
        juce::MemoryBlock bytes(static_cast<size_t>(info.st_size));
        size_t got = 0;
        while (got < bytes.getSize())
        {
            const auto n = ::read(fd, static_cast<char*>(bytes.getData()) + got, bytes.getSize() - got);
            // EINTR is retried; 0 means the file ended early and a negative result is any other
            // error, and both leave the loop with got short.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // The bytes are returned only when all arrived; otherwise the error tells how far it got,
        // as in "ended after 512 of 1024 bytes".
        if (got == bytes.getSize())
            result = std::move(bytes);
        else
            error = "cannot read " + what + " " + path + ": it ended after " + juce::String(got) + " of " +
                    juce::String(bytes.getSize()) + " bytes";
    }
    // Nothing was written, so the result of close is not needed.
    closeOnce(fd);
    return result;
}

std::unique_ptr<OutputFile> OutputFile::create(const OutputTarget& target, juce::String& error)
{
    // The error is assigned and tested in one step, so a reason from whyNotWritable returns before
    // any file exists.
    if (error = whyNotWritable(target); error.isNotEmpty())
        return nullptr;
    std::unique_ptr<OutputFile> file(new OutputFile(target));
    const int folder = target.folder->descriptor();
    auto& random = juce::Random::getSystemRandom();
    // O_EXCL makes openat fail with EEXIST instead of opening a file already there, so a taken
    // name just costs one of the 16 attempts; any other error ends at once.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        // paddedLeft keeps every part name the same length: a value printed as 1f becomes
        // 000000000000001f.
        auto temporary = ".lumivex-" +
                         juce::String::toHexString(random.nextInt64()).paddedLeft('0', 16).toStdString() +
                         ".part";
        // O_RDWR, not write-only, because read() reads back what was written.
        const int fd = ::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
        {
            error = "cannot write into the folder of " + target.shown() + ": " + systemError();
            return nullptr;
        }
        // From here on nothing allocates: the file owns the part file before anything can fail.
        file->fd = fd;
        file->temporaryName = std::move(temporary);
        // The Undoable holds no slot if the name exceeds NAME_MAX or every slot is taken; the
        // destructor still removes the part file.
        file->undoable.emplace(folder, file->temporaryName, false);
        return file;
    }
    // All 16 random names were taken.
    error = "cannot find a free temporary name beside " + target.shown();
    return nullptr;
}

OutputFile::OutputFile(const OutputTarget& target) : destination(target)
{
    // Reserved once, so inserts into pending never reallocate inside the noexcept calls.
    pending.reserve(kPiece);
}

// commit sets committed on every path once it reaches the end, having removed the part file or put
// it in place itself, so only a file never committed is unlinked here.
OutputFile::~OutputFile()
{
    if (fd >= 0)
        closeOnce(fd);
    if (!committed && !temporaryName.empty())
        ::unlinkat(destination.folder->descriptor(), temporaryName.c_str(), 0);
}

bool OutputFile::failWith(int errorNumber) noexcept
{
    // Only the first failure is kept; an error number of 0 becomes EIO so that failed() still
    // turns true.
    if (!failed())
        failedErrno = errorNumber != 0 ? errorNumber : EIO;
    return false;
}

bool OutputFile::failWith(const char* because) noexcept
{
    // Only the pointer is stored, so the reason must outlive the object; every caller passes a
    // string literal.
    if (!failed())
        failedBecause = because;
    return false;
}

juce::String OutputFile::writeFailure(const juce::String& what) const
{
    return "cannot write " + destination.shown() + ": " + what;
}

juce::String OutputFile::failure() const
{
    if (!failed())
        return {};
    // A reason of its own wins over the error number.
    return writeFailure(failedBecause != nullptr ? juce::String(failedBecause)
                                                 : juce::String(std::strerror(failedErrno)));
}

bool OutputFile::write(const void* data, std::int64_t bytes) noexcept
{
    if (failed() || fd < 0)
        return false;
    if (bytes < 0)
        return failWith("a write of a negative length");
    const auto size = static_cast<size_t>(bytes);
    // Whole pieces reach the disk: with 200000 bytes pending, a write of 100000 makes 300000 >
    // 262144, so the pending bytes are written first and the new ones start a fresh buffer.
    if (pending.size() + size > kPiece && !flush())
        return false;
    const auto* from = static_cast<const char*>(data);
    // What the buffer cannot take goes straight to the disk, so that it never grows.
    if (size > kPiece)
    {
        // Any size above kPiece has already forced the flush above, so the buffer is empty and
        // these bytes go to the disk at `at` directly.
        if (!writeAt(from, bytes, at))
            return false;
    }
    else
        pending.insert(pending.end(), from, from + size);
    at += bytes;
    // end keeps the furthest byte written, so seeking back to patch a header does not shorten
    // length().
    end = std::max(end, at);
    return true;
}

bool OutputFile::writeAt(const char* from, std::int64_t bytes, std::int64_t offset) noexcept
{
    while (bytes > 0 && !failed())
    {
        // pwrite at an explicit offset never moves the descriptor's own position, so only `at`
        // tracks where writes go.
        const auto n = ::pwrite(fd, from, static_cast<size_t>(bytes), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failWith(errno);
        else if (n == 0)
            failWith("the disk took no more");
        else
        {
            from += n;
            bytes -= n;
            offset += n;
        }
    }
    return !failed();
}

bool OutputFile::flush() noexcept
{
    const auto buffered = static_cast<std::int64_t>(pending.size());
    // By the buffer's rule its bytes end at `at`, so they start at at - buffered; an empty buffer
    // writes nothing and returns whether an earlier failure is kept.
    const bool written = writeAt(pending.data(), buffered, at - buffered);
    // Cleared even when the write failed: every later call fails anyway.
    pending.clear();
    return written;
}

bool OutputFile::seek(std::int64_t position) noexcept
{
    // The buffer belongs to the old position, so it is written before `at` moves; a position past
    // end is allowed and leaves a hole once written.
    if (!flush())
        return false;
    if (position < 0)
        return failWith("a seek before the start");
    at = position;
    return true;
}

std::int64_t OutputFile::read(void* data, std::int64_t bytes) noexcept
{
    // Flushing first lets a read see bytes still buffered; 0 stands for end, failure and error
    // alike.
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
    const int folder = destination.folder->descriptor();
    // What it replaces, as it is now: gone since it was named, it is replaced by nothing.
    std::optional<KeptMetadata> kept;
    juce::String why;
    // Either the first failure from earlier writes or the one the last flush met.
    auto error = flush() ? juce::String() : failure();
    if (error.isEmpty() && destination.replacing)
    {
        kept = metadataAt(folder, destination.name, why);
        if (why.isNotEmpty())
            error = "cannot replace " + destination.shown() + ": " + why;
    }
    // The file standing now must be a regular file with the device and inode recorded when the
    // target was named.
    if (kept && !(S_ISREG(kept->info.st_mode) &&
                  FileIdentity{kept->info.st_dev, kept->info.st_ino} == *destination.replacing))
        error = destination.shown() + " was replaced by " +
                (S_ISLNK(kept->info.st_mode) ? "a symbolic link" : "another file") +
                " while it was being rendered; that is kept, and this render was not written";
    if (error.isEmpty() && kept)
        if (why = giveMetadata(fd, *kept); why.isNotEmpty())
            error = "cannot replace " + destination.shown() + ": " + why;
    // Synced before the rename, so the name never points at data not yet on the disk.
    if (error.isEmpty() && ::fsync(fd) != 0)
        error = writeFailure(systemError());
    // Closed whatever happened before; a close error is reported only if nothing failed earlier.
    if (closeOnce(fd) != 0 && error.isEmpty())
        error = writeFailure(systemError());
    // A signal from here on leaves the part file rather than risk removing what took its place.
    undoable.reset();
    if (error.isEmpty())
        error = kept ? replaceKnownFile() : publish();
    if (error.isNotEmpty())
    {
        if (::unlinkat(folder, temporaryName.c_str(), 0) != 0 && errno != ENOENT)
            error << "; the finished file is left as " << shownPath(temporaryName) << " beside it ("
                  << systemError() << ")";
        // The part file is gone or named in the error, so the destructor must not unlink it again.
        committed = true;
        return juce::Result::fail(error);
    }
    committed = true;

    // The rename itself lasts only once the folder is synced; a folder opened
    // as a place only (the user may not list it) cannot be, and is left to the system.
    if (::fsync(folder) != 0 && errno != EBADF)
        return juce::Result::fail("wrote " + destination.shown() +
                                  ", but its folder could not be synced: " + systemError());
    return juce::Result::ok();
}

juce::String OutputFile::publish()
{
    const int folder = destination.folder->descriptor();
    const auto* part = temporaryName.c_str();
    const auto* name = destination.name.c_str();
    // RENAME_NOREPLACE fails with EEXIST when the name is taken; a file system that lacks the flag
    // gives EINVAL.
    int result = ::renameat2(folder, part, folder, name, RENAME_NOREPLACE);
    // A file system without that flag: a hard link refuses a taken name too; one without hard
    // links (FAT, exFAT) is checked and renamed into, which is all it allows.
    if (result != 0 && errno == EINVAL)
    {
        result = ::linkat(folder, part, folder, name, 0);
        if (result == 0)
            ::unlinkat(folder, part, 0);
        else if (errno != EEXIST)
        {
            struct stat info
            {
            };
            // Something already standing is reported as EEXIST by setting errno and returning -1;
            // only a free name is renamed into.
            result = ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0
                         ? (errno = EEXIST, -1)
                         : ::renameat(folder, part, folder, name);
        }
    }
    if (result == 0)
        return {};
    if (errno != EEXIST)
        return "cannot put " + destination.shown() + " in place: " + systemError();
    // What stands now tells the message whether a link or a file appeared.
    const auto standing = destination.existing();
    return (standing && S_ISLNK(standing->st_mode) ? "a symbolic link appeared at " + destination.shown()
                                                   : destination.shown() + " appeared") +
           " while it was being rendered; it is kept, and this render was not written";
}

juce::String OutputFile::replaceKnownFile()
{
    const int folder = destination.folder->descriptor();
    const auto* part = temporaryName.c_str();
    const auto* name = destination.name.c_str();
    // Swapped, then checked: if another file took the old one's place meanwhile, it is swapped back.
    if (::renameat2(folder, part, folder, name, RENAME_EXCHANGE) == 0)
    {
        struct stat old
        {
        };
        if (::fstatat(folder, part, &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            FileIdentity{old.st_dev, old.st_ino} == *destination.replacing)
        {
            ::unlinkat(folder, part, 0);
            return {};
        }
        ::renameat2(folder, part, folder, name, RENAME_EXCHANGE);
        // The swap back restored the other file and left the render under the part name, which
        // commit then removes.
        return destination.shown() +
               " was replaced by another file while it was being rendered; that is kept, and this render "
               "was not written";
    }
    // The known file is gone, so the render takes a free name instead.
    if (errno == ENOENT)
        return publish();
    // A file system without RENAME_EXCHANGE: a plain rename replaces whatever stands, with no
    // check after.
    if (errno == EINVAL && ::renameat(folder, part, folder, name) == 0)
        return {};
    return "cannot put " + destination.shown() + " in place: " + systemError();
}

juce::Result writeWholeFile(const OutputTarget& target, const void* data, size_t bytes)
{
    juce::String error;
    const auto file = OutputFile::create(target, error);
    if (file == nullptr)
        return juce::Result::fail(error);
    // Its result is not needed: commit reports the first failed write through failure().
    file->write(data, static_cast<std::int64_t>(bytes));
    return file->commit();
}
