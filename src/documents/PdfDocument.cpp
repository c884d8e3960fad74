// The PDF is written in file order as pages come: the catalog (object 1)
// first, then for each page its page object, its content stream unless an
// earlier page of the same size has one to share, its image XObject and, when
// the image's compressed size is known only after its stream, that length as
// an indirect object; at Finish the page tree (object 2, which lists every
// page and holds the first page's MediaBox for the pages of that size to
// inherit), the cross-reference table and the trailer. Objects need not stand
// in number order; the table maps each number to its offset. Line art pages
// are a few hundred bytes of data, so their framing is kept as short as the
// format allows: dictionaries without optional entries or spaces.
#include "documents/DocumentFile.h"
#include "documents/DocumentWriter.h"
#include "documents/Group4Encoder.h"
#include "documents/PageCompression.h"
#include "documents/PageRows.h"
#include "documents/PageSize.h"
#include "platform/core/Exceptions.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kv {
namespace {

constexpr int kCatalog = 1;
constexpr int kPageTree = 2;
constexpr int32_t kLargestJpegSide = 65500;

// The binary comment tells transfer programs that the file is not text.
constexpr char kHeader[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";

std::string Ref(int object) {
    return std::to_string(object) + " 0 R";
}

class TPdfDocument final : public IDocumentWriter {
public:
    TPdfDocument(const std::string& path, const TDocumentOptions& options,
                 const std::string& shownName)
        : options_(options), file_(path, shownName) {
        file_.Write(kHeader, sizeof kHeader - 1);
        Begin(kCatalog);
        file_.Write("<</Type/Catalog/Pages " + Ref(kPageTree) + ">>\n");
        End();
    }

    void AddPage(plat::IRowSource& source) override {
        CheckOpen();
        TPageRows rows(source);
        // JPEG's sides end at 65500 pixels; refused here, before the page's
        // objects are begun, the document stays usable.
        if (!options_.Lossless && rows.Kind() != TPageKind::LineArt &&
            (rows.Width() > kLargestJpegSide || rows.Height() > kLargestJpegSide))
            throw plat::EInvalidGraphic("Invalid bitmap size");
        // Set until the page is complete: a page that fails halfway leaves
        // the file unusable, and nothing more may be added to it.
        broken_ = true;
        const TPageSize size = PageSize(rows.Width(), rows.Height(), source.PixelsPerInch());
        const std::string mediaBox =
            "[0 0 " + PdfNumber(size.Width) + " " + PdfNumber(size.Height) + "]";
        if (pageObjects_.empty()) treeMediaBox_ = mediaBox;
        // The image fills the page: the unit square scaled to the page's size.
        const std::string drawing =
            "q " + PdfNumber(size.Width) + " 0 0 " + PdfNumber(size.Height) + " 0 0 cm /Im0 Do Q\n";

        const int page = next_++;
        auto shared = contents_.find(drawing);
        const bool newContent = shared == contents_.end();
        const int content = newContent ? next_++ : shared->second;
        const int image = next_++;

        Begin(page);
        file_.Write("<</Type/Page/Parent " + Ref(kPageTree) +
                    (mediaBox == treeMediaBox_ ? "" : "/MediaBox" + mediaBox) +
                    "/Resources<</XObject<</Im0 " + Ref(image) + ">>>>/Contents " + Ref(content) +
                    ">>\n");
        End();

        if (newContent) {
            Begin(content);
            file_.Write("<</Length " + std::to_string(drawing.size()) + ">>\nstream\n" + drawing +
                        "endstream\n");
            End();
            contents_.emplace(drawing, content);
        }

        Begin(image);
        std::string dict = "<</Subtype/Image/Width " + std::to_string(rows.Width()) + "/Height " +
                           std::to_string(rows.Height());
        switch (rows.Kind()) {
        case TPageKind::LineArt:
            // BlackIs1 false (the default): the decoded black runs are 0 bits,
            // which DeviceGray shows as black. Rows is left out: the decoder
            // takes the image's Height.
            dict += "/ColorSpace/DeviceGray/BitsPerComponent 1/Filter/CCITTFaxDecode"
                    "/DecodeParms<</K -1/Columns " +
                    std::to_string(rows.Width()) + ">>";
            WriteLineArt(dict, rows);
            break;
        case TPageKind::Grey:
        case TPageKind::Colour: {
            dict +=
                rows.Kind() == TPageKind::Grey ? "/ColorSpace/DeviceGray" : "/ColorSpace/DeviceRGB";
            dict += "/BitsPerComponent 8";
            dict += options_.Lossless ? "/Filter/FlateDecode" : "/Filter/DCTDecode";
            const int length = next_++;
            file_.Write(dict + "/Length " + Ref(length) + ">>\nstream\n");
            const uint64_t bytes = options_.Lossless ? WriteZlib(file_, rows)
                                                     : WriteJpeg(file_, rows, options_.JpegQuality);
            EndStream(bytes, length);
            break;
        }
        }
        pageObjects_.push_back(page);
        broken_ = false;
    }

    void Finish() override {
        CheckOpen();
        if (pageObjects_.empty()) throw plat::EInvalidOperation("The document has no pages");
        finished_ = true;
        Begin(kPageTree);
        std::string kids;
        for (size_t i = 0; i < pageObjects_.size(); ++i) {
            if (i > 0) kids += ' ';
            kids += Ref(pageObjects_[i]);
        }
        file_.Write("<</Type/Pages/Kids[" + kids + "]/Count " +
                    std::to_string(pageObjects_.size()) + "/MediaBox" + treeMediaBox_ + ">>\n");
        End();

        const uint64_t xref = file_.Position();
        const size_t objects = offsets_.size(); // numbers 1..objects
        file_.Write("xref\n0 " + std::to_string(objects + 1) + "\n0000000000 65535 f \n");
        for (size_t i = 0; i < objects; ++i) {
            // Entries are exactly 20 bytes: 10-digit offset, generation, type,
            // and a space before the line feed.
            char entry[21];
            std::snprintf(entry, sizeof entry, "%010" PRIu64 " 00000 n \n", offsets_[i]);
            file_.Write(entry, 20);
        }
        file_.Write("trailer\n<</Size " + std::to_string(objects + 1) + "/Root " + Ref(kCatalog) +
                    ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
        file_.Close();
    }

    int Pages() const override { return int(pageObjects_.size()); }

private:
    // A line art page is coded in memory while its data stays within the
    // size of its rows uncoded, so that its Length goes in the dictionary
    // directly; a page that codes larger (noise) goes out as it is coded,
    // with its length written after it.
    void WriteLineArt(const std::string& dict, TPageRows& rows) {
        const size_t limit = size_t(rows.Width() + 7) / 8 * size_t(rows.Height());
        TGroup4Encoder encoder(rows.Width());
        int32_t y = 0;
        for (; y < rows.Height() && encoder.Output().size() <= limit; ++y)
            encoder.EncodeRow(rows.Row(y));
        if (y == rows.Height()) {
            encoder.Finish();
            const std::vector<uint8_t>& data = encoder.Output();
            file_.Write(dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n");
            file_.Write(data.data(), data.size());
            file_.Write("\nendstream\n");
            End();
            return;
        }
        const int length = next_++;
        file_.Write(dict + "/Length " + Ref(length) + ">>\nstream\n");
        EndStream(WriteGroup4(file_, rows, encoder, y), length);
    }
    // Ends the stream of the object begun last and writes its length object.
    void EndStream(uint64_t bytes, int length) {
        file_.Write("\nendstream\n");
        End();
        Begin(length);
        file_.Write(std::to_string(bytes) + "\n");
        End();
    }
    void CheckOpen() const {
        if (finished_) throw plat::EInvalidOperation("The document is finished");
        if (broken_) throw plat::EInvalidOperation("The document is incomplete: a page failed");
    }
    void Begin(int object) {
        if (offsets_.size() < size_t(object)) offsets_.resize(size_t(object));
        offsets_[size_t(object - 1)] = file_.Position();
        file_.Write(std::to_string(object) + " 0 obj\n");
    }
    void End() { file_.Write("endobj\n"); }

    TDocumentOptions options_;
    TDocumentFile file_;
    std::vector<uint64_t> offsets_; // of object i + 1
    std::vector<int> pageObjects_;  // in page order
    // Content streams by their drawing: pages of one size share one.
    std::map<std::string, int> contents_;
    std::string treeMediaBox_; // the first page's, inherited by pages of its size
    int next_ = 3;             // the next free object number
    bool finished_ = false;
    bool broken_ = false;
};

} // namespace

std::unique_ptr<IDocumentWriter> OpenPdfDocument(const std::string& path,
                                                 const TDocumentOptions& options,
                                                 const std::string& shownName) {
    CheckOptions(options);
    return std::make_unique<TPdfDocument>(path, options, shownName);
}

} // namespace kv
