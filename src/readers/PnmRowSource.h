#pragma once
// A binary PGM/PPM file as a row source: its rows read from the file as a
// writer asks for them, in blocks, with no picture in memory. Top-down
// reading goes on through the file; a second pass from the top starts
// again; any other row is read where it lies.
#include "platform/core/RowSource.h"
#include "readers/PnmReader.h"

#include <memory>
#include <string>

namespace kv {

class TPnmRowSource : public plat::IRowSource {
public:
    // The file's rows when it is a binary PGM/PPM of 8-bit samples (maximum
    // 255) that holds every row its header promises; nullptr for any other
    // file (the general readers then read it and say why). Raises as
    // TPnmRowReader::Open.
    static std::unique_ptr<TPnmRowSource> Open(const std::string& fileName);

    int32_t Width() const override { return rows_.Width; }
    int32_t Height() const override { return rows_.Height; }
    // R, G, B for a PPM, 8-bit grey for a PGM.
    const plat::TRowLayout& Layout() const override { return layout_; }
    // Raises "the file is damaged or truncated" when the file was cut short
    // after it was opened.
    const uint8_t* Row(int32_t y, uint8_t* scratch) override;

private:
    TPnmRowSource() = default;
    TPnmRowReader rows_;
    plat::TRowLayout layout_;
    int32_t next_ = 0;       // the row NextRow gives
    bool sequential_ = true; // NextRow may go on (no RowAt since the top)
};

} // namespace kv
