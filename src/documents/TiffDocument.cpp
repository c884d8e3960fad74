// A little-endian TIFF written page by page: for each page its one strip of
// compressed data, then its directory (with the values that do not fit an
// entry right after it). The link to a directory (the header's first-directory
// offset, or the previous directory's next-directory offset) is patched in
// once the directory is written; the last directory's link stays 0.
#include "documents/DocumentFile.h"
#include "documents/DocumentWriter.h"
#include "documents/PageCompression.h"
#include "documents/PageRows.h"
#include "documents/PageSize.h"
#include "platform/core/Exceptions.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {
namespace {

enum TFieldType : uint16_t { kShort = 3, kLong = 4, kRational = 5 };

enum TTag : uint16_t {
    kNewSubfileType = 254,
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kPlanarConfiguration = 284,
    kT6Options = 293,
    kResolutionUnit = 296,
    kPredictor = 317,
};

constexpr uint16_t kGroup4 = 4;
constexpr uint16_t kDeflate = 8; // the zlib stream, as registered by Adobe
constexpr uint16_t kWhiteIsZero = 0;
constexpr uint16_t kBlackIsZero = 1;
constexpr uint16_t kRgb = 2;
constexpr uint16_t kInch = 2;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One directory under construction: entries in the order added (which must
// be ascending by tag), values longer than four bytes placed after the
// directory at offsets known once its start is.
class TDirectory {
public:
    void Short(uint16_t tag, uint16_t value) { Add(tag, kShort, 1, value); }
    void Long(uint16_t tag, uint32_t value) { Add(tag, kLong, 1, value); }
    void Shorts(uint16_t tag, const std::vector<uint16_t>& values) {
        if (values.size() <= 2) {
            uint32_t packed = 0;
            for (size_t i = 0; i < values.size(); ++i)
                packed |= uint32_t(values[i]) << (16 * i);
            Add(tag, kShort, uint32_t(values.size()), packed);
            return;
        }
        std::vector<uint8_t> data;
        for (uint16_t v : values)
            Put16(data, v);
        AddOutside(tag, kShort, uint32_t(values.size()), std::move(data));
    }
    void Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
        std::vector<uint8_t> data;
        Put32(data, numerator);
        Put32(data, denominator);
        AddOutside(tag, kRational, 1, std::move(data));
    }

    // The directory as it stands at offset start (even), its next link 0.
    std::vector<uint8_t> Bytes(uint32_t start) const {
        std::vector<uint8_t> out;
        Put16(out, uint16_t(entries_.size()));
        uint32_t outside = start + 2 + 12 * uint32_t(entries_.size()) + 4;
        std::vector<uint8_t> tail;
        for (const TEntry& e : entries_) {
            Put16(out, e.tag);
            Put16(out, e.type);
            Put32(out, e.count);
            if (e.data.empty()) {
                Put32(out, e.value);
            } else {
                Put32(out, outside + uint32_t(tail.size()));
                tail.insert(tail.end(), e.data.begin(), e.data.end());
                if (tail.size() % 2) tail.push_back(0); // values start on word boundaries
            }
        }
        Put32(out, 0);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    }

private:
    struct TEntry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint32_t value;            // left-justified in the entry's four bytes
        std::vector<uint8_t> data; // placed after the directory when not empty
    };
    void Add(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        entries_.push_back({tag, type, count, value, {}});
    }
    void AddOutside(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> data) {
        entries_.push_back({tag, type, count, 0, std::move(data)});
    }
    std::vector<TEntry> entries_;
};

// Resolution as a fraction with two decimals of the pixels per inch.
void PutResolution(TDirectory& d, double pixelsPerInch) {
    const double ppi = EffectivePixelsPerInch(pixelsPerInch);
    const double hundredths = std::round(ppi * 100);
    const uint32_t numerator = hundredths < 1     ? 1
                               : hundredths > 4e9 ? 4000000000u
                                                  : uint32_t(hundredths);
    d.Rational(kXResolution, numerator, 100);
    d.Rational(kYResolution, numerator, 100);
}

class TTiffDocument final : public IDocumentWriter {
public:
    TTiffDocument(const std::string& path, const std::string& shownName) : file_(path, shownName) {
        // Header: byte order, 42, then the first directory's offset, patched
        // when the first page is written.
        static const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
        file_.Write(header, sizeof header);
        link_ = 4;
    }

    void AddPage(plat::IRowSource& source) override {
        CheckOpen();
        TPageRows rows(source);
        // Set until the page is complete: a page that fails halfway leaves
        // the file unusable, and nothing more may be added to it.
        broken_ = true;
        const uint64_t stripOffset = file_.Position();
        uint64_t stripBytes = 0;
        uint16_t compression = kDeflate;
        if (rows.Kind() == TPageKind::LineArt) {
            compression = kGroup4;
            stripBytes = WriteGroup4(file_, rows);
        } else {
            stripBytes = WriteZlib(file_, rows);
        }
        if (file_.Position() % 2) file_.Write("", 1); // directories start on a word boundary

        TDirectory d;
        d.Long(kNewSubfileType, 0);
        d.Long(kImageWidth, uint32_t(rows.Width()));
        d.Long(kImageLength, uint32_t(rows.Height()));
        switch (rows.Kind()) {
        case TPageKind::LineArt:
            d.Shorts(kBitsPerSample, {1});
            break;
        case TPageKind::Grey:
            d.Shorts(kBitsPerSample, {8});
            break;
        case TPageKind::Colour:
            d.Shorts(kBitsPerSample, {8, 8, 8});
            break;
        }
        d.Short(kCompression, compression);
        // Group 4 codes black runs as 1 bits when decoded, so 0 is white.
        d.Short(kPhotometric, rows.Kind() == TPageKind::LineArt ? kWhiteIsZero
                              : rows.Kind() == TPageKind::Grey  ? kBlackIsZero
                                                                : kRgb);
        d.Long(kStripOffsets, Offset(stripOffset));
        d.Short(kSamplesPerPixel, rows.Kind() == TPageKind::Colour ? 3 : 1);
        d.Long(kRowsPerStrip, uint32_t(rows.Height()));
        d.Long(kStripByteCounts, Offset(stripBytes));
        PutResolution(d, source.PixelsPerInch());
        d.Short(kPlanarConfiguration, 1);
        if (compression == kGroup4) d.Long(kT6Options, 0);
        d.Short(kResolutionUnit, kInch);
        if (compression == kDeflate) d.Short(kPredictor, 1);

        const uint32_t start = Offset(file_.Position());
        const std::vector<uint8_t> bytes = d.Bytes(start);
        Offset(file_.Position() + bytes.size());
        file_.Write(bytes.data(), bytes.size());
        std::vector<uint8_t> link;
        Put32(link, start);
        file_.Patch(link_, link.data(), link.size());
        link_ = start + 2 + 12 * uint64_t(bytes[0] | bytes[1] << 8);
        ++pages_;
        broken_ = false;
    }

    void Finish() override {
        CheckOpen();
        if (pages_ == 0) throw plat::EInvalidOperation("The document has no pages");
        finished_ = true;
        file_.Close();
    }

    int Pages() const override { return pages_; }

private:
    void CheckOpen() const {
        if (finished_) throw plat::EInvalidOperation("The document is finished");
        if (broken_) throw plat::EInvalidOperation("The document is incomplete: a page failed");
    }
    // Offsets and counts of the classic format are 32 bits.
    static uint32_t Offset(uint64_t value) {
        if (value > UINT32_MAX) throw plat::EInvalidGraphic("Invalid bitmap size");
        return uint32_t(value);
    }

    TDocumentFile file_;
    uint64_t link_ = 0; // where the next directory's offset goes
    int pages_ = 0;
    bool finished_ = false;
    bool broken_ = false;
};

} // namespace

std::unique_ptr<IDocumentWriter> OpenTiffDocument(const std::string& path,
                                                  const TDocumentOptions& options,
                                                  const std::string& shownName) {
    CheckOptions(options);
    return std::make_unique<TTiffDocument>(path, shownName);
}

} // namespace kv
