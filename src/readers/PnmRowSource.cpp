/*
 * Serves a binary PGM/PPM's rows through TPnmRowReader, reading onward while requests run top-down
 * and seeking to a row otherwise.
 */
#include "readers/PnmRowSource.h"

namespace kv {

std::unique_ptr<TPnmRowSource> TPnmRowSource::Open(const std::string& fileName) {
    std::unique_ptr<TPnmRowSource> source(new TPnmRowSource);
    TPnmRowReader& rows = source->rows_;
    if (!rows.Open(fileName) || rows.MaxValue != 255 || !rows.Complete()) return nullptr;
    source->layout_.Order = rows.Colour ? plat::TRowOrder::Rgb : plat::TRowOrder::Grey;
    source->layout_.Bits = rows.Colour ? 24 : 8;
    return source;
}

const uint8_t* TPnmRowSource::Row(int32_t y, uint8_t*) {
    // A new request for row 0 rewinds the reader, so a second top-down pass reads sequentially
    // again.
    if (y == 0 && next_ != 0) {
        rows_.Restart();
        next_ = 0;
        sequential_ = true;
    }
    if (sequential_ && y == next_) {
        ++next_;
        return rows_.NextRow();
    }
    // After one out-of-order row, every request seeks until row 0 comes again.
    sequential_ = false;
    return rows_.RowAt(y);
}

} // namespace kv
