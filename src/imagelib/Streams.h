#pragma once
// The image library's own streams: byte-count read and write, filter streams
// that wrap another stream, and seekable streams. Positions and sizes are 32-bit.
#include "platform/core/Exceptions.h"

#include <cstdint>
#include <string>

namespace kv {

class TBaseStream {
public:
    TBaseStream() = default;
    virtual ~TBaseStream() = default;
    TBaseStream(const TBaseStream&) = delete;
    TBaseStream& operator=(const TBaseStream&) = delete;
    virtual const char* ClassName() const { return "TBaseStream"; }

    virtual void SetStrictRead(bool value) { StrictRead = value; }
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // EOF of the class design; spelled Eof because <cstdio> owns the name EOF.
    virtual bool Eof() { return Available() == 0; }
    virtual int32_t Available() = 0;
    virtual void Flush() {}
    // Copies Source to its end through one 4096-byte buffer; Source's StrictRead
    // is off meanwhile and set back afterwards.
    virtual void CopyFrom(TBaseStream& source);
    // Copies at most count bytes to dest (skips them when dest is nullptr).
    void CopyTo(TBaseStream* dest, int32_t count);

    bool CanWrite = false;
    bool CanRead = false;
    bool StrictRead = true;
};

// Wraps Next (not owned). Reads and writes pass to Next unless overridden.
class TFilterStream : public TBaseStream {
public:
    explicit TFilterStream(TBaseStream* next) : Next(next) {}
    const char* ClassName() const override { return "TFilterStream"; }
    void SetStrictRead(bool value) override;
    int32_t Write(const void* buffer, int32_t count) override { return Next->Write(buffer, count); }
    int32_t Read(void* buffer, int32_t count) override { return Next->Read(buffer, count); }
    int32_t Available() override { return Next->Available(); }
    // Deletes this stream first (so a buffer still flushes into Next), then Next's
    // chain. The object must have been created with new.
    void FreeChain();

    TBaseStream* Next;
};

class TSeekableStream : public TBaseStream {
public:
    const char* ClassName() const override { return "TSeekableStream"; }
    virtual int32_t GetPosition() = 0;
    virtual int32_t GetSize() = 0;
    virtual void Seek(int32_t position) = 0;
    virtual void Truncate() = 0; // end the stream at the current position
    int32_t Available() override { return GetSize() - GetPosition(); }
};

// The library's file stream. Mode bits: 1 read, 2 write, 4 create always,
// 8 others may read, 16 others may write. Failures raise EInOutError with the
// system's text; opening and writing name the file ("Error opening \"%s\" -
// %s", "Error writing to \"%s\" - %s"): shownName when given (the file a
// plat::TFileReplacement stands in for), else fileName.
class TFileStream : public TSeekableStream {
public:
    enum : int { fsRead = 1, fsWrite = 2, fsCreate = 4, fsShareRead = 8, fsShareWrite = 16 };
    TFileStream(const std::string& fileName, int mode, const std::string& shownName = {});
    // Wraps an open handle (not duplicated; closed by the destructor). -1
    // raises the last-operating-system-error exception.
    static TFileStream* CreateFromHandle(int handle);
    ~TFileStream() override;
    const char* ClassName() const override { return "TFileStream"; }

    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Read(void* buffer, int32_t count) override;
    void Flush() override;
    int32_t GetPosition() override;
    int32_t GetSize() override;
    void Seek(int32_t position) override;
    void Truncate() override;
    // Closes the file, deletes it and frees this stream (created with new).
    void Delete();

    int Handle = -1;
    const std::string& FileName() const { return fileName_; }

private:
    explicit TFileStream(int handle);
    std::string fileName_;
    std::string shownName_;
};

} // namespace kv
