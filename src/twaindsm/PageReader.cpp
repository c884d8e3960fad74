/*
 * Begin reads the first frame's parameters, checks them, allocates the host block and writes the
 * bitmap header and colour table. Step then reads into the current row or into scratch and
 * converts each completed line with StoreLine. At a frame's end Step calls FinishFrame, which
 * starts the next colour frame or completes the page. line_ and fill_ carry a partly read line
 * from one Step to the next. ReadAll repeats Step until it stops giving GOOD, Take passes the
 * block on, and the destructor frees a block that was not taken.
 */
#include "twaindsm/PageReader.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace twaindsm {

namespace {

// A device that keeps answering with nothing for this long has gone away.
constexpr int kMaxZeroReads = 30000; // of 1 ms each
// Dots per inch to the header's pixels per metre: 300 dpi gives int(300 × 39.3701 + 0.5) = 11811.
constexpr double kInchesPerMeter = 39.3701;

// Row bytes rounded up to whole 32-bit words: 101 pixels of 24 bits are 2424 bits, (2424 + 31) /
// 32 = 76 words, 304 bytes.
int32_t Stride(int32_t width, int bits) {
    return int32_t(((int64_t(width) * bits + 31) / 32) * 4);
}

} // namespace

TPageReader::TPageReader(const TSaneApi& sane, SANE_Handle handle, const TW_HOSTLINK& host,
                         int32_t dotsPerInch)
    : sane_(sane), handle_(handle), host_(host), dotsPerInch_(dotsPerInch) {}

TPageReader::~TPageReader() {
    Release();
}

void TPageReader::Release() {
    if (block_) {
        host_.Unlock(block_);
        host_.Free(block_);
    }
    block_ = nullptr;
    bytes_ = nullptr;
}

SANE_Status TPageReader::Begin() {
    const SANE_Status status = sane_.get_parameters(handle_, &params_);
    if (status != SANE_STATUS_GOOD) return status;
    const bool grey = params_.format == SANE_FRAME_GRAY;
    const bool colour = params_.format == SANE_FRAME_RGB || params_.format == SANE_FRAME_RED ||
                        params_.format == SANE_FRAME_GREEN || params_.format == SANE_FRAME_BLUE;
    if (!grey && !colour) return SANE_STATUS_UNSUPPORTED;
    if (params_.depth != 1 && params_.depth != 8 && params_.depth != 16)
        return SANE_STATUS_UNSUPPORTED;
    if (colour && params_.depth == 1) return SANE_STATUS_UNSUPPORTED;
    // A lines value of -1 means the device does not know the page length; 0 or anything below -1
    // is refused.
    if (params_.pixels_per_line <= 0 || params_.bytes_per_line <= 0 || params_.lines == 0 ||
        params_.lines < -1)
        return SANE_STATUS_INVAL;
    width_ = params_.pixels_per_line;
    bits_ = grey ? (params_.depth == 1 ? 1 : 8) : 24;
    // The least a SANE line must hold; a single-colour frame carries one channel, so only RGB
    // counts three. For example, 100 pixels of 1 bit need (100 + 7) / 8 = 13 bytes.
    const int64_t needed =
        (int64_t(width_) * params_.depth * (params_.format == SANE_FRAME_RGB ? 3 : 1) + 7) / 8;
    if (params_.bytes_per_line < needed) return SANE_STATUS_INVAL;
    stride_ = Stride(width_, bits_);
    height_ = params_.lines;
    announced_ = params_.lines;
    const uint32_t colours = bits_ == 1 ? 2 : (bits_ == 8 ? 256 : 0);
    headerBytes_ = 40 + size_t(colours) * 4;
    const int64_t image = int64_t(stride_) * std::max<int32_t>(height_, 0);
    if (image > INT32_MAX) return SANE_STATUS_NO_MEM;

    // A block of the page's size when the device knows its height; one of the
    // header alone otherwise, until the gathered rows are counted.
    block_ = host_.Alloc(headerBytes_ + size_t(image));
    if (!block_) return SANE_STATUS_NO_MEM;
    bytes_ = static_cast<uint8_t*>(host_.Lock(block_));
    const int32_t ppm = int32_t(dotsPerInch_ * kInchesPerMeter + 0.5);
    // Bitmap info header: size, width, height, then planes 1 in the low half and bit count in the
    // high half of one word, no compression, image size, pixels per metre twice, colours used and
    // important.
    const uint32_t header[10] = {40,
                                 uint32_t(width_),
                                 uint32_t(std::max<int32_t>(height_, 0)),
                                 1u | (uint32_t(bits_) << 16),
                                 0,
                                 uint32_t(image),
                                 uint32_t(ppm),
                                 uint32_t(ppm),
                                 colours,
                                 0};
    std::memcpy(bytes_, header, 40);
    // Entries are blue, green, red and zero: for 1 bit entry 0 is black and entry 1 white; for 8
    // bits entry i is grey level i.
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t v = uint8_t(colours == 2 ? i * 255 : i);
        const uint8_t entry[4] = {v, v, v, 0};
        std::memcpy(bytes_ + 40 + i * 4, entry, 4);
    }
    return BeginFrame();
}

SANE_Status TPageReader::BeginFrame() {
    switch (params_.format) {
    case SANE_FRAME_RED:
        channel_ = 2;
        break;
    case SANE_FRAME_GREEN:
        channel_ = 1;
        break;
    case SANE_FRAME_BLUE:
        channel_ = 0;
        break;
    default:
        channel_ = -1;
        break;
    }
    // In place when the SANE line fits the DIB row and converts within it.
    direct_ =
        height_ > 0 && channel_ < 0 && params_.depth != 16 && params_.bytes_per_line <= stride_;
    if (!direct_) scratch_.assign(size_t(params_.bytes_per_line), 0);
    line_ = 0;
    fill_ = 0;
    return SANE_STATUS_GOOD;
}

// Rows count from the top but lie bottom-up in the block, so row 0 of a 10-line page is its tenth
// stride; gathered rows lie top first.
uint8_t* TPageReader::Row(int32_t y) {
    if (height_ < 0) return gathered_.data() + size_t(y) * stride_;
    return bytes_ + headerBytes_ + size_t(height_ - 1 - y) * stride_;
}

void TPageReader::StoreLine(const uint8_t* in, uint8_t* row) {
    const int32_t w = width_;
    const bool wide = params_.depth == 16;
    auto sample = [&](int32_t i) -> uint8_t {
        if (!wide) return in[i];
        uint16_t v;
        std::memcpy(&v, in + 2 * size_t(i), 2); // host byte order, as SANE gives it
        return uint8_t(v >> 8);
    };
    if (channel_ >= 0) {
        for (int32_t x = 0; x < w; ++x)
            row[3 * x + channel_] = sample(x);
        return;
    }
    // SANE's 1 is black and the table's entry 1 is white, so each byte is inverted.
    if (bits_ == 1) {
        for (int32_t i = 0; i < (w + 7) / 8; ++i)
            row[i] = uint8_t(~in[i]);
        return;
    }
    if (bits_ == 8) {
        if (in != row || wide)
            for (int32_t x = 0; x < w; ++x)
                row[x] = sample(x);
        return;
    }
    // RGB becomes BGR; all three samples are read before any is written, so this also works in
    // place.
    for (int32_t x = 0; x < w; ++x) {
        const uint8_t r = sample(3 * x), g = sample(3 * x + 1), b = sample(3 * x + 2);
        row[3 * x] = b;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
    }
}

SANE_Status TPageReader::Step() {
    const bool pastEnd = height_ >= 0 && line_ >= height_;
    uint8_t discard[4096];
    uint8_t* target;
    SANE_Int room;
    if (pastEnd) {
        // More than the parameters promised: read and drop it.
        target = discard;
        room = sizeof discard;
    } else {
        // Only the first frame grows the gathered rows, by one row before each new line is read.
        if (height_ < 0 && framesDone_ == 0 && gathered_.size() < size_t(line_ + 1) * stride_)
            gathered_.resize(size_t(line_ + 1) * stride_);
        target = (direct_ ? Row(line_) : scratch_.data()) + fill_;
        room = params_.bytes_per_line - fill_;
    }
    SANE_Int length = 0;
    const SANE_Status status = sane_.read(handle_, target, room, &length);
    if (status == SANE_STATUS_EOF) return FinishFrame();
    if (status != SANE_STATUS_GOOD) return status;
    // Empty reads are retried every 1 ms; more than kMaxZeroReads in a row, about 30 seconds, end
    // the page as an I/O error.
    if (length <= 0) {
        if (++zeroReads_ > kMaxZeroReads) return SANE_STATUS_IO_ERROR;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return SANE_STATUS_GOOD;
    }
    zeroReads_ = 0;
    if (length > room) return SANE_STATUS_IO_ERROR; // a device that overran our buffer
    bytesRead_ += uint64_t(length);
    if (!pastEnd) {
        fill_ += length;
        if (fill_ == params_.bytes_per_line) {
            // Lines of a later frame past the rows the first frame gathered are read but not
            // stored.
            const bool exists = height_ >= 0 || size_t(line_ + 1) * stride_ <= gathered_.size();
            if (exists) StoreLine(direct_ ? Row(line_) : scratch_.data(), Row(line_));
            ++line_;
            fill_ = 0;
        }
    }
    // Three frames of 100 lines of 300 bytes expect 90000 bytes, so 45000 read give 500. An
    // unknown height keeps progress at 0 until the end.
    if (height_ > 0) {
        const int frames =
            params_.format == SANE_FRAME_GRAY || params_.format == SANE_FRAME_RGB ? 1 : 3;
        const uint64_t total = uint64_t(params_.bytes_per_line) * uint64_t(height_) * frames;
        progress_.store(int(std::min<uint64_t>(1000, bytesRead_ * 1000 / total)));
    }
    return SANE_STATUS_GOOD;
}

// After a frame that is not the last, the next frame is started and must keep the width; after the
// last frame the page is completed and EOF is returned.
SANE_Status TPageReader::FinishFrame() {
    // A row begun but never filled is not part of the page.
    if (height_ < 0 && framesDone_ == 0) gathered_.resize(size_t(stride_) * line_);
    ++framesDone_;
    if (!params_.last_frame) {
        SANE_Status status = sane_.start(handle_);
        if (status != SANE_STATUS_GOOD) return status;
        status = sane_.get_parameters(handle_, &params_);
        if (status != SANE_STATUS_GOOD) return status;
        if (params_.pixels_per_line != width_) return SANE_STATUS_INVAL;
        return BeginFrame();
    }
    if (height_ < 0) return BuildGatheredBlock();
    // Filled rows sit at the block's end: with 10 lines announced and 6 read they take strides 4
    // to 9. They move to strides 0 to 5, and header offsets 8 and 20 get height 6 and its size.
    if (line_ < height_) {
        // The device ended early: keep the lines it gave, as a shorter page.
        if (line_ == 0) return SANE_STATUS_IO_ERROR;
        uint8_t* pixels = bytes_ + headerBytes_;
        std::memmove(pixels, pixels + size_t(height_ - line_) * stride_, size_t(line_) * stride_);
        const int32_t lines = line_;
        const uint32_t image = uint32_t(stride_) * uint32_t(lines);
        std::memcpy(bytes_ + 8, &lines, 4);
        std::memcpy(bytes_ + 20, &image, 4);
        height_ = lines;
    }
    progress_.store(1000);
    return SANE_STATUS_EOF;
}

// A new block takes the old header with height and size patched, and the gathered rows are
// reversed into bottom-up order; the old block and the gathered memory are then released.
SANE_Status TPageReader::BuildGatheredBlock() {
    const int32_t lines = int32_t(gathered_.size() / size_t(stride_));
    if (lines == 0) return SANE_STATUS_IO_ERROR;
    TW_HANDLE block = host_.Alloc(headerBytes_ + gathered_.size());
    if (!block) return SANE_STATUS_NO_MEM;
    auto* bytes = static_cast<uint8_t*>(host_.Lock(block));
    std::memcpy(bytes, bytes_, headerBytes_);
    const uint32_t image = uint32_t(gathered_.size());
    std::memcpy(bytes + 8, &lines, 4);
    std::memcpy(bytes + 20, &image, 4);
    for (int32_t y = 0; y < lines; ++y)
        std::memcpy(bytes + headerBytes_ + size_t(lines - 1 - y) * stride_,
                    gathered_.data() + size_t(y) * stride_, size_t(stride_));
    Release();
    block_ = block;
    bytes_ = bytes;
    height_ = lines;
    std::vector<uint8_t>().swap(gathered_);
    progress_.store(1000);
    return SANE_STATUS_EOF;
}

SANE_Status TPageReader::ReadAll(const std::atomic<bool>& stop) {
    for (;;) {
        if (stop.load()) return SANE_STATUS_CANCELLED;
        const SANE_Status status = Step();
        if (status != SANE_STATUS_GOOD) return status;
    }
}

TW_IMAGEINFO TPageReader::Info() const {
    TW_IMAGEINFO info{};
    info.XResolution = TW_FIX32{TW_INT16(dotsPerInch_), 0};
    info.YResolution = info.XResolution;
    info.ImageWidth = width_;
    info.ImageLength = announced_;
    info.SamplesPerPixel = bits_ == 24 ? 3 : 1;
    for (int i = 0; i < info.SamplesPerPixel; ++i)
        info.BitsPerSample[i] = TW_INT16(bits_ == 1 ? 1 : 8);
    info.BitsPerPixel = TW_INT16(bits_);
    info.PixelType = bits_ == 1 ? 0 : (bits_ == 8 ? 1 : 2); // black and white, grey, RGB
    return info;
}

TW_HANDLE TPageReader::Take() {
    TW_HANDLE block = block_;
    if (block) host_.Unlock(block);
    block_ = nullptr;
    bytes_ = nullptr;
    return block;
}

} // namespace twaindsm
