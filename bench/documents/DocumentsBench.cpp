// documents_bench [--lossless] [--quality Q] [--dpi N] OUT.pdf|OUT.tif PAGE.pnm...
// Writes the PNM pages (P4 line art, P5 grey, P6 colour, 8-bit samples) into
// one document, each page read row by row from its file as the writer asks,
// so the process holds no page whole. Prints the bytes of the document.
#include "documents/DocumentWriter.h"
#include "platform/core/Exceptions.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class TPnmPage : public plat::IRowSource {
public:
    TPnmPage(const std::string& name, double ppi) : ppi_(ppi) {
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw plat::EFOpenError("Cannot open file \"" + name + "\"");
        // The header: magic, width, height and (but for P4) the largest
        // sample, separated by white space and comments to the line's end.
        char head[1024] = {};
        const ssize_t got = ::pread(fd_, head, sizeof head - 1, 0);
        if (got < 3) throw plat::EReadError("Not a PNM file: " + name);
        const std::string magic(head, 2);
        const int fields = magic == "P4" ? 2 : 3;
        std::vector<long> values;
        size_t p = 2;
        while (int(values.size()) < fields && p < size_t(got)) {
            if (head[p] == '#') {
                while (p < size_t(got) && head[p] != '\n')
                    ++p;
            } else if (std::isspace(static_cast<unsigned char>(head[p]))) {
                ++p;
            } else {
                char* end = nullptr;
                values.push_back(std::strtol(head + p, &end, 10));
                p = size_t(end - head);
            }
        }
        if (int(values.size()) != fields || p >= size_t(got))
            throw plat::EReadError("Not a PNM file: " + name);
        if (fields == 3 && values[2] != 255) throw plat::EReadError("Only 8-bit samples: " + name);
        width_ = int32_t(values[0]);
        height_ = int32_t(values[1]);
        offset_ = p + 1; // one white-space byte ends the header
        if (magic == "P4") {
            // PBM's 1 is black; as an indexed picture with a white-black palette.
            layout_.Order = plat::TRowOrder::Indexed;
            layout_.Bits = 1;
            layout_.Palette = {{255, 255, 255, 0}, {0, 0, 0, 0}};
        } else if (magic == "P5") {
            layout_.Order = plat::TRowOrder::Grey;
            layout_.Bits = 8;
        } else if (magic == "P6") {
            layout_.Order = plat::TRowOrder::Rgb;
            layout_.Bits = 24;
        } else {
            throw plat::EReadError("Not a PNM file: " + name);
        }
    }
    ~TPnmPage() override { ::close(fd_); }
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    const plat::TRowLayout& Layout() const override { return layout_; }
    double PixelsPerInch() const override { return ppi_; }
    const uint8_t* Row(int32_t y, uint8_t* scratch) override {
        const size_t n = layout_.RowBytes(width_);
        if (::pread(fd_, scratch, n, off_t(offset_ + n * size_t(y))) != ssize_t(n))
            throw plat::EReadError("Stream read error");
        return scratch;
    }

private:
    int fd_ = -1;
    int32_t width_ = 0;
    int32_t height_ = 0;
    size_t offset_ = 0;
    double ppi_;
    plat::TRowLayout layout_;
};

} // namespace

int main(int argc, char** argv) {
    kv::TDocumentOptions options;
    double ppi = 0;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string flag = argv[i];
        if (flag == "--lossless")
            options.Lossless = true;
        else if (flag == "--quality" && i + 1 < argc)
            options.JpegQuality = std::atoi(argv[++i]);
        else if (flag == "--dpi" && i + 1 < argc)
            ppi = std::atof(argv[++i]);
        else
            break;
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: documents_bench [--lossless] [--quality Q] [--dpi N] "
                             "OUT.pdf|OUT.tif PAGE.pnm...\n");
        return 2;
    }
    const std::string out = argv[i++];
    try {
        const bool tiff = out.size() > 4 && (out.ends_with(".tif") || out.ends_with(".tiff"));
        auto writer = tiff ? kv::OpenTiffDocument(out, options) : kv::OpenPdfDocument(out, options);
        for (; i < argc; ++i) {
            TPnmPage page(argv[i], ppi);
            writer->AddPage(page);
        }
        writer->Finish();
    } catch (const plat::Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    struct stat st {};
    ::stat(out.c_str(), &st);
    std::printf("%lld\n", static_cast<long long>(st.st_size));
    return 0;
}
