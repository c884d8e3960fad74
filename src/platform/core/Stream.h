#pragma once
// The platform's own streams (as opposed to the image library's streams): what
// platform classes such as TBitmap save into and load from. 64-bit positions.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// A fixed underlying type: callers may pass any origin number, which is refused.
enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    virtual ~TStream() = default;
    // Return the number of bytes moved; 0 at the end.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Raises EStreamError where the stream cannot seek.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(int64_t size);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t p) { Seek(p, soBeginning); }
    // Size through seek-to-end, then back to the position the stream had.
    virtual int64_t Size();

    // Whole-buffer transfers: EReadError "Stream read error" / EWriteError
    // "Stream write error" when fewer bytes move.
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
    // Copies count bytes from source (all of it from its start when count is 0).
    int64_t CopyFrom(TStream& source, int64_t count);
};

// Modes as the platform spells them.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;

// A file. fmCreate creates or truncates ("Cannot create file \"%s\". %s" as
// EFCreateError on failure), the open modes need an existing file ("Cannot open
// file \"%s\". %s" as EFOpenError). Read/Write errors raise EInOutError
// "Cannot read file \"%s\". %s" / "Cannot write file \"%s\". %s". Messages
// name shownName when given (the file a TFileReplacement stands in for),
// else fileName.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, uint16_t mode, const std::string& shownName = {});
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    const std::string& FileName() const { return fileName_; }
    int Handle() const { return fd_; }

private:
    std::string fileName_;
    std::string shownName_;
    int fd_ = -1;
};

// A growable block of memory.
class TMemoryStream : public TStream {
public:
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    const std::vector<uint8_t>& Bytes() const { return data_; }
    std::vector<uint8_t>& Bytes() { return data_; }
    void Clear() {
        data_.clear();
        pos_ = 0;
    }

private:
    std::vector<uint8_t> data_;
    int64_t pos_ = 0;
};

} // namespace plat
