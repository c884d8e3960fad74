// The writer: the parse (ParallelParse.h) hands its steps over in order; they
// are collected into a block, which is written when the symbol buffer is
// full or a flush ends it.
#include "deflate/Deflate.h"

#include "deflate/BlockWriter.h"

namespace kv {

TDeflateStream::TDeflateStream(TBaseStream* next, int mode)
    : TDeflateStream(next, mode, TParseShape{}) {}

TDeflateStream::TDeflateStream(TBaseStream* next, int mode, const TParseShape& shape)
    : THuffmanBitStream(next) {
    CanWrite = next->CanWrite && (mode == -1 || mode == 1);
    CanRead = !CanWrite && next->CanRead && (mode == -1 || mode == 0);
    if (CanWrite) {
        parse_ = std::make_unique<TParallelParse>(shape);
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

template <class Action> void TDeflateStream::Guarded(Action action) {
    try {
        action();
    } catch (...) {
        // Next failed somewhere inside a block: what is written cannot be
        // continued into a valid stream.
        broken_ = true;
        CanWrite = false;
        throw;
    }
}

int32_t TDeflateStream::Write(const void* buffer, int32_t count) {
    if (!CanWrite) throw plat::EInOutError("Stream not open for write");
    if (count > 0)
        Guarded([&] { parse_->Take(static_cast<const uint8_t*>(buffer), size_t(count), *this); });
    return count;
}

void TDeflateStream::Step(uint32_t position, TStep step, uint8_t byte, bool tail) {
    const int32_t length = StepLength(step);
    if (length == 1)
        symbols_->AppendSymbol(byte);
    else
        symbols_->AppendMatch(length, StepDistance(step));
    coded_ = position + uint32_t(length);
    ++stepsInBlock_;
    // The last two literals before a flush always join the block they end.
    if (!tail && symbols_->Full()) WriteBlock();
}

uint32_t TDeflateStream::Steps(uint32_t position, const uint16_t* steps, size_t count,
                               const TParseInput& in) {
    // Step's work without a call a step: the bulk of what a join hands on.
    TSymbolBuffer& symbols = *symbols_;
    const uint16_t* const end = steps + count;
    while (steps < end) {
        const uint32_t start = position;
        if (*steps == 0) {
            symbols.AppendSymbol(*in.At(position));
            ++position;
            ++steps;
        } else {
            symbols.AppendMatch(steps[0], steps[1] + 1);
            position += steps[0];
            steps += 2;
        }
        ++stepsInBlock_;
        // The last two literals before a flush always join the block they end.
        if (symbols.Full() && !in.InTail(start)) {
            coded_ = position;
            WriteBlock();
        }
    }
    coded_ = position;
    return position;
}

void TDeflateStream::WriteBlock() {
    const bool last = final_ && coded_ == parse_->Taken();
    if (last) final_ = false;
    WriteDynamicBlock(*this, *symbols_, last, literals_, distances_);
    symbols_->Clear();
    stepsInBlock_ = 0;
}

void TDeflateStream::Flush() {
    if (!CanWrite) return;
    Guarded([&] {
        parse_->Finish(*this);
        if (stepsInBlock_ > 0 || final_) WriteBlock();
    });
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
    parse_.reset();
    symbols_.reset();
}

} // namespace kv
