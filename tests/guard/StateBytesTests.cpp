// A host's state streams as the guard reads and writes them for every format.

#include "Limits.h"
#include "StateBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace
{
// A stream whose every call answers by a rule of the case's own.
struct Stream
{
    // Collects what write accepts, so a case can compare it with the state it handed over.
    std::string bytes;
    // Read position, advanced only by honestRead.
    std::size_t at = 0;
    // Counts every read or write callback. Rules use it to fail after a number of calls, and the
    // read test uses it to bound how often the guard may call.
    long long calls = 0;
    // Decides what each call returns from the number of bytes asked for; a negative return stands
    // for a failure.
    std::function<std::int64_t(Stream&, std::size_t asked)> rule;

    // Fills at most size bytes even when the rule claims more, so an overclaiming rule cannot
    // overrun the guard's buffer. The rule's number is still returned unchanged, so the guard sees
    // the false claim.
    static std::int64_t read(void* context, char* buffer, std::size_t size)
    {
        auto& self = *static_cast<Stream*>(context);
        ++self.calls;
        const std::int64_t given = self.rule(self, size);
        if (given > 0)
        {
            const auto count = std::min<std::size_t>(static_cast<std::size_t>(given), size);
            std::memset(buffer, 'x', count);
        }
        return given;
    }
    // Appends at most size bytes, but returns whatever the rule says was taken.
    static std::int64_t write(void* context, const char* data, std::size_t size)
    {
        auto& self = *static_cast<Stream*>(context);
        ++self.calls;
        const std::int64_t taken = self.rule(self, size);
        if (taken > 0)
            self.bytes.append(data, std::min<std::size_t>(static_cast<std::size_t>(taken), size));
        return taken;
    }
};

// Gives min(asked, length - at) and moves at forward, returning 0 once the end is reached. For
// example, with length 300, at 280 and 64 asked, it returns 20, and the next call returns 0.
std::int64_t honestRead(Stream& s, std::size_t asked, std::size_t length)
{
    const auto count = std::min(asked, length - s.at);
    s.at += count;
    return static_cast<std::int64_t>(count);
}

TEST(StateBytes, AStreamIsReadToItsEndOrRefused)
{
    // One stream behaviour, whether readWhole should accept it, and the length the result must
    // then have.
    struct Case
    {
        const char* what;
        std::function<std::int64_t(Stream&, std::size_t)> rule;
        bool whole;
        std::size_t length;
    };
    // A refused read must leave an empty string, not a partial one. The failing read yields two
    // 20-byte pieces and then -1 on its third call. The endless stream gives everything asked for,
    // forever, so only the size limit can stop it. A stream exactly kMostStateBytes long is
    // accepted, and one a byte longer is refused.
    const Case cases[]{
        {"an honest stream", [](Stream& s, std::size_t n) { return honestRead(s, n, 300); }, true, 300},
        {"a byte at a time",
         [](Stream& s, std::size_t n) { return honestRead(s, std::min<std::size_t>(n, 1), 300); }, true, 300},
        {"an empty stream", [](Stream&, std::size_t) { return std::int64_t{0}; }, true, 0},
        {"a read that fails midway",
         [](Stream& s, std::size_t n)
         { return s.calls > 2 ? -1 : honestRead(s, std::min<std::size_t>(n, 20), 300); },
         false, 0},
        {"a read that claims more than it was asked for",
         [](Stream&, std::size_t n) { return static_cast<std::int64_t>(n) + 1; }, false, 0},
        {"a stream that never ends", [](Stream&, std::size_t n) { return static_cast<std::int64_t>(n); },
         false, 0},
        {"a stream just as long as a state may be",
         [](Stream& s, std::size_t n) { return honestRead(s, n, guard::kMostStateBytes); }, true,
         guard::kMostStateBytes},
        {"a byte longer",
         [](Stream& s, std::size_t n) { return honestRead(s, n, guard::kMostStateBytes + 1); }, false, 0},
    };
    for (const auto& c : cases)
    {
        Stream stream;
        stream.rule = c.rule;
        // Starts non-empty, so each case also shows that readWhole replaces the string rather than
        // appending to it.
        std::string bytes = "left over";
        EXPECT_EQ(guard::readWhole(&Stream::read, &stream, bytes), c.whole) << c.what;
        EXPECT_EQ(bytes.size(), c.length) << c.what;
        // An endless stream is read no further than the most a state holds, in pieces.
        EXPECT_LE(stream.calls, 2 + static_cast<long long>(guard::kMostStateBytes)) << c.what;
    }
}

// writeWhole must keep writing until the stream has taken the whole state. It must fail on a zero
// return, on a negative return, or on a claim to take more than it was given.
TEST(StateBytes, AStateIsWrittenWholeOrTheSaveFails)
{
    // 1000 bytes, enough to need many calls when a stream takes only part of each write.
    const std::string state(1000, 's');
    struct Case
    {
        const char* what;
        std::function<std::int64_t(Stream&, std::size_t)> rule;
        bool whole;
    };
    // The half-taking rule uses (n + 1) / 2, so it always takes at least one byte: for 1000 bytes
    // it takes 500, then 250, then 125, and so on down to 1. The stream that takes nothing must
    // fail, because otherwise the loop would never progress. The failing stream takes 250 bytes on
    // its first call and returns -1 after that.
    const Case cases[]{
        {"a stream that takes everything",
         [](Stream&, std::size_t n) { return static_cast<std::int64_t>(n); }, true},
        {"a stream that takes half of each write",
         [](Stream&, std::size_t n) { return static_cast<std::int64_t>((n + 1) / 2); }, true},
        {"a stream that takes a byte at a time", [](Stream&, std::size_t) { return std::int64_t{1}; }, true},
        {"a stream that takes nothing", [](Stream&, std::size_t) { return std::int64_t{0}; }, false},
        {"a stream that fails after some bytes",
         [](Stream& s, std::size_t n) { return s.calls > 1 ? -1 : static_cast<std::int64_t>(n / 4); }, false},
        {"a stream that claims to take more than it was given",
         [](Stream&, std::size_t n) { return static_cast<std::int64_t>(n) + 5; }, false},
    };
    for (const auto& c : cases)
    {
        Stream stream;
        stream.rule = c.rule;
        EXPECT_EQ(guard::writeWhole(&Stream::write, &stream, state), c.whole) << c.what;
        // The stream's contents are checked only after a whole write; nothing is expected of them
        // after a failed one.
        if (c.whole)
        {
            EXPECT_EQ(stream.bytes, state) << c.what;
        }
    }
}
} // namespace
