#include "platform/qt/PnmReader.h"

#include "platform/core/ChannelOrder.h"

#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"
#include "platform/qt/ImageImport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

class TFileDescriptor {
public:
    explicit TFileDescriptor(const std::string& name)
        : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TFileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return fd_; }

    // Reads up to count bytes; fewer only at the end of the file.
    size_t ReadFull(uint8_t* into, size_t count) const {
        size_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(fd_, into + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        return done;
    }

private:
    int fd_;
};

// The header: magic, width, height, maximum value, each separated by white
// space (comments from '#' to the end of the line allowed between them), and
// exactly one white-space byte before the pixels.
struct THeader {
    bool colour = false;
    int64_t width = 0, height = 0, maxValue = 0;
    size_t size = 0; // bytes up to the pixels
};

bool ParseHeader(const uint8_t* data, size_t size, THeader& header) {
    if (size < 3 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) return false;
    header.colour = data[1] == '6';
    size_t p = 2;
    int64_t* const fields[] = {&header.width, &header.height, &header.maxValue};
    for (int64_t* field : fields) {
        if (p >= size || !IsSpace(data[p])) return false;
        while (p < size && (IsSpace(data[p]) || data[p] == '#')) {
            if (data[p] == '#')
                while (p < size && data[p] != '\n')
                    ++p;
            else
                ++p;
        }
        int digits = 0;
        int64_t value = 0;
        while (p < size && data[p] >= '0' && data[p] <= '9' && digits < 9) {
            value = value * 10 + (data[p++] - '0');
            ++digits;
        }
        if (digits == 0) return false;
        *field = value;
    }
    if (p >= size || !IsSpace(data[p])) return false;
    header.size = p + 1;
    return true;
}

} // namespace

bool LooksLikeBinaryPnm(const std::vector<uint8_t>& head) {
    return head.size() >= 3 && head[0] == 'P' && (head[1] == '5' || head[1] == '6') &&
           IsSpace(head[2]);
}

struct TPnmRowReader::TState {
    explicit TState(const std::string& name) : file(name) {}
    TFileDescriptor file;
    uint8_t start[4096]; // the first read: the header and the first pixels
    size_t carried = 0;  // bytes of start after the header not yet handed on
    size_t carriedAt = 0;
    int64_t pixelBytes = 0; // what the header promises after itself
    std::vector<uint8_t> block;
    size_t rowBytes = 0, rowsPerBlock = 0, rowsInBlock = 0, nextInBlock = 0;
    int64_t pixelStart = 0;    // file offset of the first row
    int32_t firstInBlock = -1; // RowAt's block: its first row, -1 for none
};

TPnmRowReader::TPnmRowReader() = default;
TPnmRowReader::~TPnmRowReader() = default;

bool TPnmRowReader::Open(const std::string& fileName) {
    auto state = std::make_unique<TState>(fileName);
    if (state->file.Get() < 0) return false; // the general readers say why

    // Comments may make the header long; a header past this is left to Qt.
    const size_t got = state->file.ReadFull(state->start, sizeof state->start);
    THeader header;
    if (!ParseHeader(state->start, got, header) || header.maxValue != 255 || header.width == 0 ||
        header.height == 0)
        return false;
    const int64_t w = header.width, h = header.height;
    if (!PictureFitsInMemory(w, h)) RefuseTooLargeImage(fileName, w, h);
    // The widest form a row takes here is 4 bytes a pixel.
    if (!plat::CheckedMul(w, 4)) RefuseTooLargeImage(fileName, w, h);

    fileName_ = fileName;
    row_ = 0; // a reader opened again starts at the top
    Width = int32_t(w);
    Height = int32_t(h);
    Colour = header.colour;
    state->rowBytes = size_t(w) * (header.colour ? 3 : 1);
    state->pixelBytes = int64_t(state->rowBytes) * h;
    state->carried = got - header.size;
    state->carriedAt = header.size;
    state->pixelStart = int64_t(header.size);
    // Rows are read in blocks of about 256 KB, into one buffer reused for the
    // whole picture.
    state->rowsPerBlock = std::max<size_t>(1, (size_t(256) << 10) / state->rowBytes);
    state_ = std::move(state);
    return true;
}

bool TPnmRowReader::Complete() const {
    struct stat st {};
    if (::fstat(state_->file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return int64_t(st.st_size) - int64_t(state_->carriedAt) >= state_->pixelBytes;
}

const uint8_t* TPnmRowReader::NextRow() {
    TState& s = *state_;
    if (s.nextInBlock == s.rowsInBlock) {
        const size_t count = size_t(std::min<int64_t>(int64_t(s.rowsPerBlock), Height - row_));
        const size_t want = count * s.rowBytes;
        s.block.resize(std::max(s.block.size(), want)); // at most max(256 KB, one row)
        // What the first read brought in after the header starts the first block.
        const size_t fromStart = std::min(s.carried, want);
        std::memcpy(s.block.data(), s.start + s.carriedAt, fromStart);
        s.carried -= fromStart;
        s.carriedAt += fromStart;
        if (s.file.ReadFull(s.block.data() + fromStart, want - fromStart) != want - fromStart)
            RefuseDamagedImage(fileName_);
        s.rowsInBlock = count;
        s.nextInBlock = 0;
    }
    ++row_;
    return s.block.data() + s.nextInBlock++ * s.rowBytes;
}

const uint8_t* TPnmRowReader::RowAt(int32_t y) {
    TState& s = *state_;
    if (s.firstInBlock < 0 || y < s.firstInBlock || y >= s.firstInBlock + int32_t(s.rowsInBlock)) {
        // The block that ends at y: a writer that goes bottom up reads on
        // downwards from there.
        const int32_t first = std::max<int32_t>(0, y - int32_t(s.rowsPerBlock) + 1);
        const size_t count = size_t(y - first + 1);
        s.block.resize(std::max(s.block.size(), count * s.rowBytes));
        const int64_t at = s.pixelStart + int64_t(first) * int64_t(s.rowBytes);
        size_t done = 0;
        while (done < count * s.rowBytes) {
            const ssize_t n = ::pread(s.file.Get(), s.block.data() + done,
                                      count * s.rowBytes - done, off_t(at + int64_t(done)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) RefuseDamagedImage(fileName_);
            done += size_t(n);
        }
        s.firstInBlock = first;
        s.rowsInBlock = count;
        s.nextInBlock = count; // NextRow after RowAt starts a new block
    }
    return s.block.data() + size_t(y - s.firstInBlock) * s.rowBytes;
}

std::span<const uint8_t> TPnmRowReader::Head() const {
    const TState& s = *state_;
    if (row_ != 0 || s.firstInBlock >= 0) return {};
    return {s.start + s.carriedAt, std::min<size_t>(s.carried, size_t(s.pixelBytes))};
}

bool ReadBinaryPnmRows(const std::string& fileName, IPnmRows& rows) {
    TPnmRowReader reader;
    if (!reader.Open(fileName)) return false;
    rows.Start(reader.Width, reader.Height);
    for (int32_t y = 0; y < reader.Height; ++y)
        rows.Row(y, reader.NextRow(), reader.Colour);
    return true;
}

std::unique_ptr<plat::TBitmap> ReadBinaryPnm(const std::string& fileName) {
    // Into a device-dependent bitmap, each row through B, G, R, x as Qt's
    // 32-bit image would hand it on.
    class TDeviceRows : public IPnmRows {
    public:
        void Start(int32_t width, int32_t height) override {
            bitmap = std::make_unique<plat::TBitmap>();
            bitmap->SetSize(width, height);
            bgrx.resize(size_t(width) * 4);
        }
        void Row(int32_t y, const uint8_t* s, bool colour) override {
            uint8_t* d = bgrx.data();
            const int32_t w = bitmap->Width();
            if (colour)
                plat::Rgb24ToBgrx32(s, w, d);
            else
                for (int32_t x = 0; x < w; ++x, ++s, d += 4)
                    d[0] = d[1] = d[2] = *s, d[3] = 0xFF;
            bitmap->WriteBGRX(0, y, w, 1, bgrx.data());
        }
        std::unique_ptr<plat::TBitmap> bitmap;
        std::vector<uint8_t> bgrx;
    } rows;
    if (!ReadBinaryPnmRows(fileName, rows)) return nullptr;
    return std::move(rows.bitmap);
}

} // namespace kv
