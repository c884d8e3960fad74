#pragma once
// Reads a picture file into a platform bitmap, the way a screen capture
// arrives: a device-dependent bitmap in the screen's format. Indexed 1-, 4- and
// 8-bit inputs keep their depth and palette. Windows bitmaps (but run-length
// coded and OS/2 ones) and binary PGM/PPM files with 8-bit samples are read by
// our own validating readers without Qt; everything else by the reader handed
// in (Qt's image readers, see QtImageReader.h), which the command line loads
// only for such files.
#include "platform/core/Bitmap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv {

using TImageReader = std::function<std::unique_ptr<plat::TBitmap>(const std::string& fileName)>;

// Raises plat::Exception "Cannot read image \"NAME\": reason" on failure,
// never handing on a partly read picture nor memory a decoder did not write.
// Reasons: "it is a folder, not a picture file" (or a pipe, a device, a
// socket: see RefuseUnlessPictureFile); "the file is damaged or truncated"
// (our reader refuses the file, among others a PGM/PPM shorter than its
// header promises or with a sample above its maximum value; Qt's reports
// invalid data, a PNG, JPEG, BMP or binary PBM/PGM/PPM decoder asked for bytes
// past the end of the file, a GIF's first picture or an XBM lacks data, a
// run-length bitmap holds too few codes for its size, or Qt's decoder left
// pixels unset); "the picture is too large to read (W x H pixels; this
// computer's memory allows N MB per picture)" where N is a quarter of the
// physical memory, at least 128 and at most 2047; else the system's or Qt's
// own text (a missing file, an unknown format). Without `others`, a file only
// Qt reads is refused as such.
std::unique_ptr<plat::TBitmap> ReadImageFile(const std::string& fileName,
                                             const TImageReader& others);

// ---- Shared by the readers behind ReadImageFile

[[noreturn]] void RefuseImage(const std::string& fileName, const std::string& reason);
[[noreturn]] void RefuseDamagedImage(const std::string& fileName);
// Refuses, as ReadImageFile does, a name that is a folder, a pipe, a device
// or a socket: reading one would block or never end. Does nothing for a
// regular file or a name stat cannot follow (the reader then says why).
void RefuseUnlessPictureFile(const std::string& fileName);
// The reason RefuseUnlessPictureFile gives for a file of this mode (st_mode),
// empty for a regular file.
std::string NotAPictureFileReason(unsigned mode);
[[noreturn]] void RefuseTooLargeImage(const std::string& fileName, int64_t width, int64_t height);
// The most bytes one decoded picture may take.
int64_t PictureByteLimit();
bool PictureFitsInMemory(int64_t width, int64_t height, int bytesPerPixel = 4);
// The first count bytes of the file (fewer when it is shorter or unreadable).
std::vector<uint8_t> ReadFileHead(const std::string& fileName, size_t count);

} // namespace kv
