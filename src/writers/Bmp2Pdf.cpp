#include "writers/Bmp2Pdf.h"

#include "platform/core/BitmapRows.h"
#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileReplacement.h"
#include "platform/core/RowConversion.h"
#include "platform/core/Stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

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
    plat::TBitmapRows source(bitmap);
    plat::TRowReader rows(source, plat::TWantedRows::Rgb24);
    const int32_t w = source.Width();
    const int32_t h = source.Height();
    const auto rowBytes = plat::CheckedMul(w, 3);
    const auto total = rowBytes ? plat::CheckedMul(*rowBytes, h) : std::nullopt;
    if (!total) throw plat::EOutOfMemory("Image too large for PDF");

    std::vector<uint8_t> pixels(static_cast<size_t>(*total));
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(pixels.data() + size_t(r) * *rowBytes, rows.Row(r), size_t(*rowBytes));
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

namespace {

// One piece of the file before the cross-reference table: text, or the pixel
// block. A piece that begins an object names it, and that object's offset is
// where the piece starts.
struct TPdfPart {
    int object = 0; // 0: continues what came before
    std::string text;
    size_t pixelBytes = 0; // the pixel block (in place of text) when not 0

    size_t Size() const { return pixelBytes ? pixelBytes : text.size(); }
};

// Object n: its "n 0 obj" line, then the rest.
TPdfPart Object(int n, const std::string& rest) {
    return {n, Num(n) + " 0 obj\n" + rest};
}

// Every part of the file in order, objects 1 to 5 among them.
std::vector<TPdfPart> Body(int32_t w, int32_t h, size_t pixelBytes) {
    std::vector<TPdfPart> parts;
    parts.push_back({0, "%PDF-1.2\n"});
    parts.push_back(Object(1, "<<\n"
                              "/Type /Catalog\n"
                              "/Pages 2 0 R\n"
                              "/OpenAction [3 0 R /XYZ -32768 -32768 1 ]\n"
                              ">>\n"
                              "endobj\n"));
    parts.push_back(Object(2, "<<\n"
                              "/Type /Pages\n"
                              "/Kids [ 3 0 R ]\n"
                              "/Count 1\n"
                              ">>\n"
                              "endobj\n"));
    parts.push_back(Object(3, "<<\n"
                              "/Type /Page\n"
                              "/Parent 2 0 R\n"
                              "/Resources\n"
                              "<<\n"
                              "/XObject << /Im0 4 0 R >>\n"
                              "/ProcSet [ /PDF /ImageC ]\n"
                              ">>\n"
                              "/MediaBox [ 0 0 " +
                                  Num(w) + " " + Num(h) +
                                  " ]\n"
                                  "/Contents 5 0 R\n"
                                  ">>\n"
                                  "endobj\n"));
    // The dictionary closes on the /Length line, and "endstream" follows the
    // last pixel byte directly.
    parts.push_back(Object(4, "<<\n"
                              "/Type /XObject\n"
                              "/Subtype /Image\n"
                              "/Name /Im0\n"
                              "/Width " +
                                  Num(w) + "\n/Height " + Num(h) +
                                  "\n"
                                  "/BitsPerComponent 8\n"
                                  "/Filter []\n"
                                  "/ColorSpace /DeviceRGB\n"
                                  "/Length " +
                                  Num(static_cast<int64_t>(pixelBytes)) + " >>\nstream\n"));
    parts.push_back({0, {}, pixelBytes});
    parts.push_back({0, "endstream\nendobj\n"});
    TPdfPart content{5, {}};
    WritePdfContent(content.text, content.object, w, h);
    parts.push_back(std::move(content));
    return parts;
}

} // namespace

void SavePdfFile(const plat::TBitmap* bitmap, const std::string& fileName) {
    if (bitmap == nullptr) throw plat::Exception("Bitmap is nil");
    if (fileName.empty()) throw plat::Exception("SaveName is nil");
    if (bitmap->Empty()) throw plat::Exception("Bitmap is empty");
    plat::TBitmapRows rows(*bitmap);
    SavePdfFile(rows, fileName);
}

void SavePdfFile(plat::IRowSource& source, const std::string& fileName) {
    if (fileName.empty()) throw plat::Exception("SaveName is nil");
    if (source.Width() <= 0 || source.Height() <= 0) throw plat::Exception("Bitmap is empty");

    // The rows go into the file a block at a time, as BuildPdfPixels lays
    // them out, without a copy of the picture; a row that cannot be read
    // leaves the old file.
    plat::TRowReader rows(source, plat::TWantedRows::Rgb24);
    const int32_t w = source.Width(), h = source.Height();
    const auto rowBytes = plat::CheckedMul(w, 3);
    const auto total = rowBytes ? plat::CheckedMul(*rowBytes, h) : std::nullopt;
    if (!total) throw plat::EOutOfMemory("Image too large for PDF");
    const int32_t rowsPerBlock = std::max<int32_t>(1, (256 << 10) / *rowBytes);
    std::vector<uint8_t> block(size_t(std::min(rowsPerBlock, h)) * size_t(*rowBytes));
    const std::vector<TPdfPart> body = Body(w, h, size_t(*total));

    // Offsets come from the same list that is written below.
    std::array<int64_t, ObjectCount> offsets{};
    int64_t position = 0;
    for (const TPdfPart& part : body) {
        if (part.object > 0) offsets[static_cast<size_t>(part.object - 1)] = position;
        position += static_cast<int64_t>(part.Size());
    }
    const int64_t xrefOffset = position;
    std::string tail;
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
        for (const TPdfPart& part : body) {
            if (!part.pixelBytes) {
                WriteAll(file, reinterpret_cast<const uint8_t*>(part.text.data()),
                         part.text.size());
                continue;
            }
            for (int32_t done = 0; done < h;) {
                const int32_t count = std::min(rowsPerBlock, h - done);
                for (int32_t i = 0; i < count; ++i) {
                    uint8_t* into = block.data() + size_t(i) * size_t(*rowBytes);
                    const uint8_t* row = rows.RowInto(done + i, into);
                    if (row != into) std::memcpy(into, row, size_t(*rowBytes));
                }
                WriteAll(file, block.data(), size_t(count) * size_t(*rowBytes));
                done += count;
            }
        }
        WriteAll(file, tail.data(), tail.size());
    }
    output.Commit();
}

} // namespace kv
