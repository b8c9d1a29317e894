#pragma once

#include <pluginterfaces/base/ibstream.h>

#include <string>

// A stream that lives on the stack for the calls that use it: it counts no
// references and answers only as a stream.
class StreamForOneCall : public Steinberg::IBStream
{
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID interfaceId, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

protected:
    ~StreamForOneCall() = default;
};

// A state going into or coming out of a plug-in, held in memory. A seek stays
// within what it holds; a write past the end extends it.
class Vst3MemoryStream final : public StreamForOneCall
{
public:
    Vst3MemoryStream() = default;
    explicit Vst3MemoryStream(std::string bytes) : data(std::move(bytes)) {}

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

    std::string data;

private:
    Steinberg::int64 position = 0;
};
