#include "readers/PnmReader.h"

#include "platform/core/ChannelOrder.h"

#include "platform/core/CheckedSize.h"
#include "platform/core/Exceptions.h"
#include "readers/ImageImport.h"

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
        // Without blocking: a pipe put in the file's place is refused, not
        // waited on (reads from a regular file are not affected).
        : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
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
};

// Larger numbers are not pictures this program can hold; stopping there keeps
// the arithmetic in range.
constexpr int64_t NumberCap = int64_t(1) << 40;

} // namespace

bool LooksLikeBinaryPnm(const std::vector<uint8_t>& head) {
    return head.size() >= 3 && head[0] == 'P' && (head[1] == '5' || head[1] == '6') &&
           IsSpace(head[2]);
}

struct TPnmRowReader::TState {
    explicit TState(const std::string& name) : file(name) {}
    TFileDescriptor file;
    // What the header's reads brought in: the header is parsed from here a
    // buffer at a time (a comment may run to megabytes), and the pixels after
    // it start the first block.
    std::vector<uint8_t> start;
    size_t carried = 0; // bytes of start after the header not yet handed on
    size_t carriedAt = 0;
    int64_t consumed = 0;   // file offset of start[0]
    int64_t pixelBytes = 0; // what the header promises after itself
    std::vector<uint8_t> block;
    std::vector<uint8_t> row; // a row scaled to 8 bits, for other maximum values
    size_t fileRowBytes = 0, rowsPerBlock = 0, rowsInBlock = 0, nextInBlock = 0;
    int64_t pixelStart = 0;      // file offset of the first row
    int32_t firstInBlock = -1;   // RowAt's block: its first row, -1 for none
    int32_t nextBlockFirst = -1; // NextRow's block: its first row, -1 for none
    int32_t maxValue = 255;
    int32_t samplesPerRow = 0;

    // The next header byte, or -1 at the end of the file.
    int Next() {
        if (carriedAt == carried) {
            consumed += int64_t(carried);
            start.resize(64 << 10);
            carried = file.ReadFull(start.data(), start.size());
            carriedAt = 0;
            if (carried == 0) return -1;
        }
        return start[carriedAt++];
    }
    // Parses the header after the magic; false when it is malformed.
    // first is the byte after the magic.
    bool ParseHeader(THeader& header, int first) {
        int c = first;
        int64_t* const fields[] = {&header.width, &header.height, &header.maxValue};
        for (int64_t* field : fields) {
            if (c < 0 || !IsSpace(c)) return false;
            while (c >= 0 && (IsSpace(c) || c == '#')) {
                if (c == '#')
                    while (c >= 0 && c != '\n')
                        c = Next();
                else
                    c = Next();
            }
            int64_t value = 0;
            int digits = 0;
            for (; c >= '0' && c <= '9'; c = Next(), ++digits)
                value = std::min(NumberCap, value * 10 + (c - '0'));
            if (digits == 0) return false;
            *field = value;
        }
        return c >= 0 && IsSpace(c);
    }
    // The header ends here: start's remaining bytes are the first pixels.
    void EndHeader() {
        pixelStart = consumed + int64_t(carriedAt);
        carried -= carriedAt;
    }
    // Scales a row of samples to 8 bits; a sample above the maximum is damage.
    const uint8_t* Scaled(const uint8_t* samples, const std::string& fileName) {
        if (maxValue == 255) return samples;
        const bool wide = maxValue > 255;
        const uint32_t max = uint32_t(maxValue);
        for (int32_t i = 0; i < samplesPerRow; ++i) {
            const uint32_t v =
                wide ? uint32_t(samples[2 * i]) << 8 | samples[2 * i + 1] : samples[i];
            if (v > max) RefuseDamagedImage(fileName);
            row[size_t(i)] = uint8_t(v * 255 / max);
        }
        return row.data();
    }
};

TPnmRowReader::TPnmRowReader() = default;
TPnmRowReader::~TPnmRowReader() = default;

bool TPnmRowReader::Open(const std::string& fileName) {
    auto state = std::make_unique<TState>(fileName);
    if (state->file.Get() < 0) return false; // the general readers say why
    struct stat st {};
    if (::fstat(state->file.Get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) RefuseImage(fileName, NotAPictureFileReason(st.st_mode));

    const int p = state->Next(), kind = state->Next();
    const int separator = state->Next();
    if (p != 'P' || (kind != '5' && kind != '6') || !IsSpace(separator)) return false;
    THeader header;
    header.colour = kind == '6';
    if (!state->ParseHeader(header, separator) || header.width == 0 || header.height == 0 ||
        header.maxValue == 0 || header.maxValue > 65535)
        RefuseDamagedImage(fileName);
    state->EndHeader();
    const int64_t w = header.width, h = header.height;
    const int64_t sampleBytes = header.maxValue > 255 ? 2 : 1;
    const int64_t channels = header.colour ? 3 : 1;
    // A file too short for what its header promises is refused before
    // anything is allocated for it: a few bytes must not cost gigabytes.
    const int64_t available = int64_t(st.st_size) - state->pixelStart;
    if (w > available / (channels * sampleBytes) / h) RefuseDamagedImage(fileName);
    if (!PictureFitsInMemory(w, h)) RefuseTooLargeImage(fileName, w, h);
    // The widest form a row takes here is 4 bytes a pixel.
    if (!plat::CheckedMul(w, 4)) RefuseTooLargeImage(fileName, w, h);

    fileName_ = fileName;
    row_ = 0; // a reader opened again starts at the top
    Width = int32_t(w);
    Height = int32_t(h);
    Colour = header.colour;
    MaxValue = int32_t(header.maxValue);
    state->maxValue = MaxValue;
    state->samplesPerRow = int32_t(w * channels);
    if (MaxValue != 255) state->row.resize(size_t(state->samplesPerRow));
    state->fileRowBytes = size_t(w * channels * sampleBytes);
    state->pixelBytes = int64_t(state->fileRowBytes) * h;
    state->carried = std::min<size_t>(state->carried, size_t(state->pixelBytes));
    // Rows are read in blocks of about 256 KB, into one buffer reused for the
    // whole picture.
    state->rowsPerBlock = std::max<size_t>(1, (size_t(256) << 10) / state->fileRowBytes);
    state_ = std::move(state);
    return true;
}

bool TPnmRowReader::Complete() const {
    struct stat st {};
    if (::fstat(state_->file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return int64_t(st.st_size) - state_->pixelStart >= state_->pixelBytes;
}

const uint8_t* TPnmRowReader::NextRow() {
    TState& s = *state_;
    if (s.nextInBlock == s.rowsInBlock) {
        const size_t count = size_t(std::min<int64_t>(int64_t(s.rowsPerBlock), Height - row_));
        const size_t want = count * s.fileRowBytes;
        s.block.resize(std::max(s.block.size(), want)); // at most max(256 KB, one row)
        // What the header's reads brought in after it starts the first block.
        const size_t fromStart = std::min(s.carried, want);
        std::memcpy(s.block.data(), s.start.data() + s.carriedAt, fromStart);
        s.carried -= fromStart;
        s.carriedAt += fromStart;
        if (s.file.ReadFull(s.block.data() + fromStart, want - fromStart) != want - fromStart)
            RefuseDamagedImage(fileName_);
        s.rowsInBlock = count;
        s.nextInBlock = 0;
        s.nextBlockFirst = row_;
    }
    ++row_;
    return s.Scaled(s.block.data() + s.nextInBlock++ * s.fileRowBytes, fileName_);
}

const uint8_t* TPnmRowReader::RowAt(int32_t y) {
    TState& s = *state_;
    if (s.firstInBlock < 0 || y < s.firstInBlock || y >= s.firstInBlock + int32_t(s.rowsInBlock)) {
        // The block that ends at y: a writer that goes bottom up reads on
        // downwards from there.
        const int32_t first = std::max<int32_t>(0, y - int32_t(s.rowsPerBlock) + 1);
        const size_t count = size_t(y - first + 1);
        const size_t want = count * s.fileRowBytes;
        s.block.resize(std::max(s.block.size(), want));
        const int64_t at = s.pixelStart + int64_t(first) * int64_t(s.fileRowBytes);
        size_t done = 0;
        while (done < want) {
            const ssize_t n = ::pread(s.file.Get(), s.block.data() + done, want - done,
                                      off_t(at + int64_t(done)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) RefuseDamagedImage(fileName_);
            done += size_t(n);
        }
        s.firstInBlock = first;
        s.rowsInBlock = count;
        s.nextInBlock = count; // NextRow after RowAt starts a new block
        s.nextBlockFirst = -1;
    }
    return s.Scaled(s.block.data() + size_t(y - s.firstInBlock) * s.fileRowBytes, fileName_);
}

void TPnmRowReader::Restart() {
    TState& s = *state_;
    row_ = 0;
    if (s.nextBlockFirst == 0) {
        s.nextInBlock = 0;
        return;
    }
    if (::lseek(s.file.Get(), off_t(s.pixelStart), SEEK_SET) < 0) RefuseDamagedImage(fileName_);
    s.carried = 0;
    s.rowsInBlock = s.nextInBlock = 0;
    s.nextBlockFirst = -1;
}

std::span<const uint8_t> TPnmRowReader::Head() const {
    const TState& s = *state_;
    if (row_ != 0 || s.firstInBlock >= 0 || s.maxValue != 255) return {};
    return {s.start.data() + s.carriedAt, s.carried};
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
