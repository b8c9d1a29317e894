#include "BinaryData.h"

#include <cstdint>
#include <cstring>

namespace
{
const unsigned char temp_binary_data_0[] = {
#include "logo_png.inc"
};

// The lookup hashes names instead of comparing them. Multiplier 31 over the
// name's bytes taken as signed: the constants below depend on both, and on
// platforms where char is unsigned the cast keeps them valid.
constexpr std::uint32_t nameHash(const char* name)
{
    std::uint32_t hash = 0;
    if (name != nullptr)
        for (; *name != 0; ++name)
            hash = 31u * hash +
                   static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*name)));
    return hash;
}

static_assert(nameHash("logo_png") == 0x78DED995u);
static_assert(nameHash("abc") == 96354u);
} // namespace

namespace BinaryData
{
const char* logo_png = reinterpret_cast<const char*>(temp_binary_data_0);
const int logo_pngSize = static_cast<int>(sizeof temp_binary_data_0);

const char* namedResourceList[] = {"logo_png"};
const char* originalFilenames[] = {"logo.png"};

const char* getNamedResource(const char* resourceNameUTF8, int& dataSizeInBytes)
{
    switch (nameHash(resourceNameUTF8))
    {
    case 0x78DED995u:
        dataSizeInBytes = logo_pngSize;
        return logo_png;
    default:
        break;
    }
    dataSizeInBytes = 0;
    return nullptr;
}

const char* getNamedResourceOriginalFilename(const char* resourceNameUTF8)
{
    if (resourceNameUTF8 == nullptr)
        return nullptr;
    for (int i = 0; i < namedResourceListSize; ++i)
        if (std::strcmp(namedResourceList[i], resourceNameUTF8) == 0)
            return originalFilenames[i];
    return nullptr;
}
} // namespace BinaryData
