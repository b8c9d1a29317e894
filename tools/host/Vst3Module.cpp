/*
 * Opens a VST3 module's shared object with dlopen, runs its optional ModuleEntry and its
 * GetPluginFactory, and searches the factory's classes by category. A failure at any step is kept
 * in whyNot and leaves the factory null. The destructor releases the factory and calls ModuleExit
 * but never closes the library. Vst3MemoryStream is an in-memory IBStream over a byte string with
 * its own cursor, growing as it is written.
 */
#include "Vst3Module.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/utsname.h>

using namespace Steinberg;

// Resolves the path with realpath where it can, keeping the given path otherwise, drops trailing
// slashes, and strips ".vst3" from the last component; "/p/Foo.vst3/" on x86_64 gives
// "/p/Foo.vst3/Contents/x86_64-linux/Foo.so".
std::string vst3ModuleBinary(const std::string& bundlePath)
{
    utsname machine{};
    uname(&machine);
    char canonical[PATH_MAX];
    std::string stem = realpath(bundlePath.c_str(), canonical) != nullptr ? canonical : bundlePath;
    while (!stem.empty() && stem.back() == '/')
        stem.pop_back();
    const auto slash = stem.find_last_of('/');
    auto name = slash == std::string::npos ? stem : stem.substr(slash + 1);
    if (const auto dot = name.rfind(".vst3"); dot != std::string::npos)
        name.erase(dot);
    return stem + "/Contents/" + machine.machine + "-linux/" + name + ".so";
}

Vst3Module::Vst3Module(const std::string& bundlePath)
{
    const auto binary = vst3ModuleBinary(bundlePath);
    // RTLD_NOW resolves every symbol here, so a missing one fails at load; RTLD_LOCAL keeps the
    // module's symbols out of the global namespace.
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        whyNot = "cannot load " + binary + ": " + dlerror();
        return;
    }

    using EntryFn = bool (*)(void*);
    using FactoryFn = IPluginFactory*(PLUGIN_API*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(library, "ModuleEntry"));
    moduleExit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(library, "GetPluginFactory"));
    // ModuleEntry is optional, but one that returns false fails the load; moduleExit is cleared
    // then so the destructor does not call it.
    if (getFactory == nullptr || (entry != nullptr && !entry(library)))
    {
        whyNot = "no VST3 entry point in " + binary;
        moduleExit = nullptr;
        return;
    }
    pluginFactory = getFactory();
    if (pluginFactory == nullptr)
        whyNot = "GetPluginFactory returned no factory";
}

Vst3Module::~Vst3Module()
{
    if (pluginFactory != nullptr)
        pluginFactory->release();
    if (moduleExit != nullptr)
        moduleExit();
}

// Takes the first match in factory order and writes classId only when it returns true.
bool Vst3Module::findClass(const char* category, TUID classId) const
{
    if (pluginFactory == nullptr)
        return false;
    for (int32 i = 0; i < pluginFactory->countClasses(); ++i)
    {
        PClassInfo info;
        if (pluginFactory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, category) == 0)
        {
            std::memcpy(classId, info.cid, sizeof(TUID));
            return true;
        }
    }
    return false;
}

// Answers only IBStream and FUnknown; with addRef and release fixed at 1, the creator alone
// decides the stream's lifetime.
tresult PLUGIN_API Vst3MemoryStream::queryInterface(const TUID interfaceId, void** obj)
{
    if (std::memcmp(interfaceId, IBStream_iid, sizeof(TUID)) == 0 ||
        std::memcmp(interfaceId, FUnknown_iid, sizeof(TUID)) == 0)
    {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// Copies at most what remains from the cursor; at or past the end it reads 0 bytes and still
// returns kResultOk. With 10 bytes at position 8, asking for 5 reads 2 and leaves the cursor at
// 10.
tresult PLUGIN_API Vst3MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (buffer == nullptr || numBytes < 0)
        return kInvalidArgument;
    const auto available = static_cast<int64>(data.size()) - position;
    const auto count = static_cast<int32>(std::clamp<int64>(available, 0, numBytes));
    std::memcpy(buffer, data.data() + position, static_cast<size_t>(count));
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = count;
    return kResultOk;
}

// Overwrites from the cursor and grows the string as needed; a cursor past the end leaves the gap
// filled with zero bytes by resize.
tresult PLUGIN_API Vst3MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (buffer == nullptr || numBytes < 0)
        return kInvalidArgument;
    const auto at = static_cast<size_t>(position);
    if (data.size() < at + static_cast<size_t>(numBytes))
        data.resize(at + static_cast<size_t>(numBytes));
    std::memcpy(data.data() + at, buffer, static_cast<size_t>(numBytes));
    position += numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

// The base is 0, the cursor or the size for set, current and end. A target below zero is refused
// and leaves the cursor where it was; a target past the end is allowed.
tresult PLUGIN_API Vst3MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    const int64 base = mode == kIBSeekSet   ? 0
                       : mode == kIBSeekCur ? position
                                            : static_cast<int64>(data.size());
    if (mode != kIBSeekSet && mode != kIBSeekCur && mode != kIBSeekEnd)
        return kInvalidArgument;
    if (base + pos < 0)
        return kResultFalse;
    position = base + pos;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult PLUGIN_API Vst3MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultOk;
}
