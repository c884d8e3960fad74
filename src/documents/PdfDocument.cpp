// The PDF is written in file order as pages come: the catalog (object 1)
// first, then for each page its page object, content stream, image XObject and
// the image's length (an indirect object written after the stream, since the
// compressed size is known only then), and at Finish the page tree (object 2,
// which lists every page), the cross-reference table and the trailer. Objects
// need not stand in number order; the table maps each number to its offset.
#include "documents/DocumentFile.h"
#include "documents/DocumentWriter.h"
#include "documents/PageCompression.h"
#include "documents/PageRows.h"
#include "documents/PageSize.h"
#include "platform/core/Exceptions.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace kv {
namespace {

constexpr int kCatalog = 1;
constexpr int kPageTree = 2;
constexpr int kObjectsPerPage = 4; // page, content, image, image length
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
        file_.Write("<< /Type /Catalog /Pages " + Ref(kPageTree) + " >>\n");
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
        const int page = 3 + kObjectsPerPage * pages_;
        const int content = page + 1, image = page + 2, length = page + 3;
        const TPageSize size = PageSize(rows.Width(), rows.Height(), source.PixelsPerInch());

        Begin(page);
        file_.Write("<< /Type /Page /Parent " + Ref(kPageTree) + " /MediaBox [0 0 " +
                    PdfNumber(size.Width) + " " + PdfNumber(size.Height) +
                    "] /Resources << /XObject << /Im0 " + Ref(image) + " >> >> /Contents " +
                    Ref(content) + " >>\n");
        End();

        // The image fills the page: the unit square scaled to the page's size.
        const std::string drawing =
            "q " + PdfNumber(size.Width) + " 0 0 " + PdfNumber(size.Height) + " 0 0 cm /Im0 Do Q\n";
        Begin(content);
        file_.Write("<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing +
                    "endstream\n");
        End();

        Begin(image);
        std::string dict = "<< /Type /XObject /Subtype /Image /Width " +
                           std::to_string(rows.Width()) + " /Height " +
                           std::to_string(rows.Height());
        switch (rows.Kind()) {
        case TPageKind::LineArt:
            // BlackIs1 false (the default): the decoded black runs are 0 bits,
            // which DeviceGray shows as black.
            dict += " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode"
                    " /DecodeParms << /K -1 /Columns " +
                    std::to_string(rows.Width()) + " /Rows " + std::to_string(rows.Height()) +
                    " >>";
            break;
        case TPageKind::Grey:
        case TPageKind::Colour:
            dict += rows.Kind() == TPageKind::Grey ? " /ColorSpace /DeviceGray"
                                                   : " /ColorSpace /DeviceRGB";
            dict += " /BitsPerComponent 8";
            dict += options_.Lossless ? " /Filter /FlateDecode" : " /Filter /DCTDecode";
            break;
        }
        file_.Write(dict + " /Length " + Ref(length) + " >>\nstream\n");
        uint64_t bytes = 0;
        if (rows.Kind() == TPageKind::LineArt)
            bytes = WriteGroup4(file_, rows);
        else if (options_.Lossless)
            bytes = WriteZlib(file_, rows);
        else
            bytes = WriteJpeg(file_, rows, options_.JpegQuality);
        file_.Write("\nendstream\n");
        End();

        Begin(length);
        file_.Write(std::to_string(bytes) + "\n");
        End();
        ++pages_;
        broken_ = false;
    }

    void Finish() override {
        CheckOpen();
        if (pages_ == 0) throw plat::EInvalidOperation("The document has no pages");
        finished_ = true;
        Begin(kPageTree);
        std::string kids;
        for (int i = 0; i < pages_; ++i) {
            if (i > 0) kids += ' ';
            kids += Ref(3 + kObjectsPerPage * i);
        }
        file_.Write("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_) +
                    " >>\n");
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
        file_.Write("trailer\n<< /Size " + std::to_string(objects + 1) + " /Root " + Ref(kCatalog) +
                    " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
        file_.Close();
    }

    int Pages() const override { return pages_; }

private:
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
    int pages_ = 0;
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
