#include "writers/Bmp2Pdf.h"

#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileReplacement.h"
#include "platform/core/Stream.h"
#include "writers/BgrRows.h"

#include <cstdio>

namespace kv {

namespace {

// Number of objects in the file; the xref table has one more entry (object 0).
constexpr int ObjectCount = 5;

std::string Num(int64_t n) {
    return std::to_string(n);
}

void WriteAll(plat::TStream& stream, const void* data, size_t size) {
    // Every part of the file is below 2 GiB (the pixel block is checked), so
    // one call per part.
    stream.WriteBuffer(data, static_cast<int32_t>(size));
}

} // namespace

std::vector<uint8_t> BuildPdfPixels(const plat::TBitmap& bitmap) {
    const TBgrRows rows(bitmap);
    const int32_t w = rows.Width();
    const int32_t h = rows.Height();
    const auto rowBytes = plat::CheckedMul(w, 3);
    const auto total = rowBytes ? plat::CheckedMul(*rowBytes, h) : std::nullopt;
    if (!total) throw plat::EOutOfMemory("Image too large for PDF");

    std::vector<uint8_t> pixels(static_cast<size_t>(*total));
    for (int32_t r = 0; r < h; ++r)
        BgrToRgb(rows.Row(r), rows.PixelBytes(), w, pixels.data() + size_t(r) * *rowBytes);
    return pixels;
}

void WritePdfContent(std::string& out, int objectNumber, int32_t width, int32_t height) {
    const std::string content =
        "q\n" + Num(width) + " 0 0 " + Num(height) + " 0 0 cm\n" + "/Im0 Do\n" + "Q\n";
    out += Num(objectNumber) + " 0 obj\n";
    out += "<< /Length " + Num(static_cast<int64_t>(content.size())) + " >>\n";
    out += "stream\n";
    out += content;
    out += "endstream\n";
    out += "endobj\n";
}

void WritePdfXref(std::string& out, const std::array<int64_t, 5>& offsets) {
    out += "xref\n";
    out += "0 " + Num(ObjectCount + 1) + "\n";
    out += "0000000000 65535 f \n";
    for (const int64_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offset));
        out += entry;
    }
}

void SavePdfFile(const plat::TBitmap* bitmap, const std::string& fileName) {
    if (bitmap == nullptr) throw plat::Exception("Bitmap is nil");
    if (fileName.empty()) throw plat::Exception("SaveName is nil");
    if (bitmap->Empty()) throw plat::Exception("Bitmap is empty");

    // The pixels first: a failing conversion or allocation then leaves no
    // empty file behind.
    const std::vector<uint8_t> pixels = BuildPdfPixels(*bitmap);
    const int32_t w = bitmap->Width();
    const int32_t h = bitmap->Height();

    // The file is the text before the pixel block, the block itself and the
    // text after it; offsets after the block add its size.
    std::array<int64_t, ObjectCount> offsets{};
    std::string head = "%PDF-1.2\n";

    offsets[0] = static_cast<int64_t>(head.size());
    head += "1 0 obj\n"
            "<<\n"
            "/Type /Catalog\n"
            "/Pages 2 0 R\n"
            "/OpenAction [3 0 R /XYZ -32768 -32768 1 ]\n"
            ">>\n"
            "endobj\n";

    offsets[1] = static_cast<int64_t>(head.size());
    head += "2 0 obj\n"
            "<<\n"
            "/Type /Pages\n"
            "/Kids [ 3 0 R ]\n"
            "/Count 1\n"
            ">>\n"
            "endobj\n";

    offsets[2] = static_cast<int64_t>(head.size());
    head += "3 0 obj\n"
            "<<\n"
            "/Type /Page\n"
            "/Parent 2 0 R\n"
            "/Resources\n"
            "<<\n"
            "/XObject << /Im0 4 0 R >>\n"
            "/ProcSet [ /PDF /ImageC ]\n"
            ">>\n";
    head += "/MediaBox [ 0 0 " + Num(w) + " " + Num(h) + " ]\n";
    head += "/Contents 5 0 R\n"
            ">>\n"
            "endobj\n";

    offsets[3] = static_cast<int64_t>(head.size());
    head += "4 0 obj\n"
            "<<\n"
            "/Type /XObject\n"
            "/Subtype /Image\n"
            "/Name /Im0\n";
    head += "/Width " + Num(w) + "\n";
    head += "/Height " + Num(h) + "\n";
    head += "/BitsPerComponent 8\n"
            "/Filter []\n"
            "/ColorSpace /DeviceRGB\n";
    head += "/Length " + Num(static_cast<int64_t>(pixels.size())) + " >>\n";
    head += "stream\n";

    const int64_t tailStart = static_cast<int64_t>(head.size() + pixels.size());
    std::string tail = "endstream\n"
                       "endobj\n";

    offsets[4] = tailStart + static_cast<int64_t>(tail.size());
    WritePdfContent(tail, 5, w, h);

    const int64_t xrefOffset = tailStart + static_cast<int64_t>(tail.size());
    WritePdfXref(tail, offsets);
    tail += "trailer\n"
            "<<\n"
            "/Size " +
            Num(ObjectCount + 1) +
            "\n"
            "/Root 1 0 R\n"
            ">>\n"
            "startxref\n" +
            Num(xrefOffset) + "\n" + "%%EOF";

    plat::TFileReplacement output(fileName);
    {
        plat::TFileStream file(output.Path(), plat::fmCreate, fileName);
        WriteAll(file, head.data(), head.size());
        WriteAll(file, pixels.data(), pixels.size());
        WriteAll(file, tail.data(), tail.size());
    }
    output.Commit();
}

} // namespace kv
