#pragma once

// The plug-in's embedded files, looked up by resource name: the file name with
// its dot replaced by an underscore.
namespace BinaryData
{
extern const char* logo_png;
extern const int logo_pngSize;

const int namedResourceListSize = 1;
extern const char* namedResourceList[];
extern const char* originalFilenames[];

// The bytes of the named resource and their count, or null and 0.
const char* getNamedResource(const char* resourceNameUTF8, int& dataSizeInBytes);

// The file a resource was made from, or null for an unknown (or null) name.
const char* getNamedResourceOriginalFilename(const char* resourceNameUTF8);
} // namespace BinaryData
