#pragma once

#include <pluginterfaces/base/ibstream.h>

#include <string>

// The host's state streams, read and written only in ways that can be checked.

// The largest state read from a host: a state of this plug-in is a few hundred bytes.
inline constexpr std::size_t kMostStateBytes = 1u << 20;

// Every byte of the stream from its start, up to kMostStateBytes. False when
// a read or the seek fails, or when the stream holds more (one that never ends).
bool readWholeState(Steinberg::IBStream& stream, std::string& bytes);

// A stream that lives on the stack for the one call of the framework's that uses it.
class StreamForOneCall : public Steinberg::IBStream
{
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID interfaceId, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

protected:
    ~StreamForOneCall() = default;
};

// Bytes already read, handed to the framework as a stream of its own.
class MemoryState final : public StreamForOneCall
{
public:
    MemoryState(const std::string& bytes, std::size_t length) : data(bytes.data()), size(length) {}

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void*, Steinberg::int32, Steinberg::int32*) override
    {
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

private:
    const char* data;
    std::size_t size, position = 0;
};

// The host's stream as the framework writes a state into it, noting any
// write that the host did not take whole.
class WatchedWrites final : public StreamForOneCall
{
public:
    explicit WatchedWrites(Steinberg::IBStream& hostStream) : host(hostStream) {}

    bool tookEverything() const { return !shortWrite; }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override
    {
        return host.read(buffer, numBytes, numBytesRead);
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override
    {
        return host.seek(pos, mode, result);
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override { return host.tell(pos); }

private:
    Steinberg::IBStream& host;
    bool shortWrite = false;
};
