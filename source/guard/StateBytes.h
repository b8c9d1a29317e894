#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A host's state streams, read and written in one way for every format. A
// stream's own call is handed in as a function of a buffer and its size that
// answers the bytes it took or gave, 0 at the end, or a negative number for a
// failure, as CLAP's streams do; each format's adapter translates its own.
namespace guard
{
// A read that gives back at most `size` bytes into `buffer`.
using ReadCall = std::int64_t (*)(void* context, char* buffer, std::size_t size);
// A write that takes at most `size` bytes from `data`.
using WriteCall = std::int64_t (*)(void* context, const char* data, std::size_t size);

// Every byte of a stream to its end, up to kMostStateBytes. False when a read
// fails or claims more than it was asked for, or when the stream holds more
// than any state (one that never ends); `bytes` then holds nothing.
bool readWhole(ReadCall read, void* context, std::string& bytes);

// All of `bytes` into a stream: a write that takes part of what it was given
// is followed by one for the rest. False when a write fails, claims more than
// it was given, or takes nothing: a stream that takes nothing has failed.
bool writeWhole(WriteCall write, void* context, const std::string& bytes);
} // namespace guard
