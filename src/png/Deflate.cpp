// The writer's loop: input is stored in a 64 KiB circular window; once 258
// bytes are pending (enough for the longest match) the coder takes the longest
// match at the cursor, or a literal, and moves on, entering every byte it
// passes into the match table. Matches reach back at most 32 KiB, and at most
// 32,767 bytes wait in the window, so the window never overwrites a byte that a
// match may still refer to.
#include "png/Deflate.h"

#include "png/BlockWriter.h"

#include <algorithm>
#include <cstring>

namespace kv {
namespace {
constexpr int32_t kMaxPending = 32767;
constexpr int32_t kMinMatch = 3;
} // namespace

TDeflateStream::TDeflateStream(TBaseStream* next, int mode) : THuffmanBitStream(next) {
    CanWrite = next->CanWrite && (mode == -1 || mode == 1);
    CanRead = !CanWrite && next->CanRead && (mode == -1 || mode == 0);
    if (CanWrite) {
        window_.reset(new uint8_t[kWindowSize + kWindowMirror]());
        matches_ = std::make_unique<TMatchTable>();
        symbols_ = std::make_unique<TSymbolBuffer>();
    }
}

TDeflateStream::~TDeflateStream() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; Close first to see errors.
    }
}

int32_t TDeflateStream::Read(void*, int32_t) {
    throw plat::EInOutError("Stream not open for read");
}

int32_t TDeflateStream::Write(const void* buffer, int32_t count) {
    if (!CanWrite) throw plat::EInOutError("Stream not open for write");
    try {
        Store(static_cast<const uint8_t*>(buffer), std::max(count, 0));
    } catch (...) {
        // Next failed somewhere inside a block: what is written cannot be
        // continued into a valid stream.
        broken_ = true;
        CanWrite = false;
        throw;
    }
    return count;
}

void TDeflateStream::Store(const uint8_t* in, int32_t left) {
    while (left > 0 || flushRequest_) {
        const int32_t n =
            std::min({left, kMaxPending - pending_, kWindowSize - int32_t(inputIndex_)});
        if (n > 0) {
            uint8_t* dst = window_.get() + inputIndex_;
            std::memcpy(dst, in, size_t(n));
            if (int32_t(inputIndex_) < kWindowMirror) {
                const int32_t m = std::min(n, kWindowMirror - int32_t(inputIndex_));
                std::memcpy(dst + kWindowSize, in, size_t(m));
            }
            in += n;
        }
        left -= n;
        inputIndex_ = (inputIndex_ + uint32_t(n)) & (kWindowSize - 1);
        pending_ += n;
        if (pending_ >= kMaxMatch || flushRequest_) RunCoder();
    }
}

void TDeflateStream::RunCoder() {
    if (!blockOpen_) {
        symbols_->Clear();
        blockOpen_ = true;
    }
    const uint8_t* window = window_.get();
    while (blockOpen_ && (pending_ >= kMaxMatch || (flushRequest_ && pending_ >= kMinMatch))) {
        const TMatch m =
            matches_->Search(window, cursor_, position_, std::min(pending_, kMaxMatch));
        if (m.Length < kMinMatch) {
            symbols_->AppendSymbol(window[cursor_]);
            Advance(1);
        } else {
            symbols_->AppendMatch(m.Length, m.Distance);
            Advance(m.Length);
        }
        if (symbols_->Full()) WriteBlock();
    }
    if (flushRequest_) {
        while (pending_ > 0) {
            symbols_->AppendSymbol(window[cursor_]);
            Advance(1);
        }
        WriteBlock();
    }
}

void TDeflateStream::Advance(int32_t n) {
    pending_ -= n;
    if (position_ == 0) {
        // The first byte has no byte before it to form a pair with.
        cursor_ = 1;
        position_ = 1;
        --n;
    }
    const uint8_t* window = window_.get();
    for (; n > 0; --n) {
        const uint32_t key =
            uint32_t(window[(cursor_ - 1) & (kWindowSize - 1)]) | uint32_t(window[cursor_]) << 8;
        matches_->Insert(key, position_);
        cursor_ = (cursor_ + 1) & (kWindowSize - 1);
        ++position_;
    }
}

void TDeflateStream::WriteBlock() {
    const bool last = pending_ == 0 && final_;
    if (last) final_ = false;
    WriteDynamicBlock(*this, *symbols_, last, literals_, distances_);
    flushRequest_ = false;
    blockOpen_ = false;
}

void TDeflateStream::Flush() {
    while (CanWrite && (pending_ > 0 || blockOpen_ || final_)) {
        flushRequest_ = true;
        Write(nullptr, 0);
    }
}

void TDeflateStream::Close() {
    if (closed_) return;
    closed_ = true;
    if (CanWrite) {
        final_ = true;
        Flush();
    }
    if (broken_)
        OutBitCount = 0; // a stale partial byte; the bit stream's destructor must not send it
    else
        TBitStream::Flush();
    // The buffers go now; a closed stream takes no more input.
    CanWrite = false;
    symbols_.reset();
    matches_.reset();
    window_.reset();
}

} // namespace kv
