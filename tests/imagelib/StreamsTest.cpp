/*
 * Exercises the stream layer: copying between streams, the buffered filter stream over write sinks
 * and read sources, the block-based memory stream, adapters to and from platform streams, the file
 * stream, and the default assignment and persistence errors. Two local streams serve as endpoints.
 * RecordingStream logs the size of every write it receives, and SourceStream serves fixed bytes,
 * logs each requested read size and raises on a short read while StrictRead is set. Expected data
 * is rebuilt with Sequence from the same length and seed. Several tests check that a wrapping
 * stream gives the wrapped stream's StrictRead back when it is done.
 */
#include "imagelib/BufStream.h"
#include "imagelib/MemStream.h"
#include "imagelib/PlatformStream.h"
#include "imagelib/StreamUtils.h"
#include "support/ParamName.h"
#include "support/TempDir.h"

#include "support/ExceptionText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>

using namespace kv;
using kvtest::MessageOf;

namespace {

// A sink that records every write it is handed.
class RecordingStream : public TBaseStream {
public:
    RecordingStream() { CanWrite = true; }
    // Accepts every write in full: it logs the requested count, appends the bytes and returns the
    // whole count.
    int32_t Write(const void* buffer, int32_t count) override {
        writes.push_back(count);
        const auto* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + count);
        return count;
    }
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Available() override { return 0; }
    std::vector<int32_t> writes;
    std::vector<uint8_t> bytes;
};

// A source of fixed content that honours StrictRead like the file stream.
class SourceStream : public TBaseStream {
public:
    explicit SourceStream(std::vector<uint8_t> content) : content_(std::move(content)) {
        CanRead = true;
    }
    int32_t Read(void* buffer, int32_t count) override {
        // Clamps the request to what is left, so a read at the end copies zero bytes instead of
        // running past content_.
        const int32_t n = std::min<int32_t>(count, Available());
        std::memcpy(buffer, content_.data() + pos_, size_t(n));
        pos_ += n;
        // Logs the requested count, not the delivered one, so tests see the chunk sizes a caller
        // asks for.
        reads.push_back(count);
        // The copy and the advance of pos_ happen before the throw, so a failing strict read still
        // consumes the bytes that were there.
        if (n < count && StrictRead) throw plat::EInOutError("Read less than expected");
        return n;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int32_t Available() override { return int32_t(content_.size()) - pos_; }
    std::vector<int32_t> reads;

private:
    std::vector<uint8_t> content_;
    int32_t pos_ = 0;
};

// The same n and seed always give the same bytes, which is how tests rebuild their expected data.
// Each byte is the low 8 bits of one mt19937 draw.
std::vector<uint8_t> Sequence(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

} // namespace

TEST(CopyStreams, CopyToStopsAtCountOrEnd) {
    SourceStream source(Sequence(5000));
    source.SetStrictRead(false); // a strict source raises on the short last chunk
    RecordingStream sink;
    // A count of 0 must produce no write at all, not even an empty one.
    source.CopyTo(&sink, 0);
    EXPECT_TRUE(sink.writes.empty());
    // A count far past the 5000 available bytes stops at the end of the source rather than
    // failing.
    source.CopyTo(&sink, 100000);
    EXPECT_EQ(sink.bytes, Sequence(5000));
}

TEST(CopyStreams, CopyToWithoutDestinationSkips) {
    SourceStream source(Sequence(5000));
    // With no destination the bytes are still read and dropped: 5000 − 4500 leaves 500 available.
    source.CopyTo(nullptr, 4500);
    EXPECT_EQ(source.Available(), 500);
}

TEST(CopyStreams, CopyFromStrictSourceWritesWholeBuffersAndRestoresStrictness) {
    SourceStream source(Sequence(5000));
    ASSERT_TRUE(source.StrictRead);
    RecordingStream sink;
    // The 5000 bytes arrive as one 4096-byte chunk and a 904-byte remainder. The short remainder
    // must not raise even though the source is strict, and StrictRead must read true again
    // afterwards.
    sink.CopyFrom(source);
    EXPECT_EQ(sink.writes, (std::vector<int32_t>{4096, 904}));
    EXPECT_EQ(sink.bytes, Sequence(5000));
    EXPECT_TRUE(source.StrictRead);
}

TEST(BufferedStream, BufferSizes) {
    RecordingStream sink;
    sink.CanRead = true;
    // The first argument sizes the read buffer and the third the write buffer. A size of 1 is
    // refused in either place, while 0 and -1 are accepted.
    EXPECT_EQ(MessageOf([&] { TBufferedStream s(1, &sink, 0); }), "Invalid buffer size");
    EXPECT_EQ(MessageOf([&] { TBufferedStream s(0, &sink, 1); }), "Invalid buffer size");
    EXPECT_EQ(MessageOf([&] { TBufferedStream s(0, &sink, -1); }), "(no exception)");
    EXPECT_EQ(MessageOf([&] { TBufferedStream s(-1, &sink, 0); }), "(no exception)");
    EXPECT_TRUE(sink.StrictRead) << "a failed construction must give strictness back";
}

TEST(BufferedStream, WritesOf10And70000KeepTheTailBuffered) {
    RecordingStream sink;
    const auto data = Sequence(70010);
    {
        TBufferedStream buffered(0, &sink, -1);
        buffered.Write(data.data(), 10);
        // The 10 buffered bytes plus the first 65526 of this write fill the buffer and go out as
        // 65536. The remaining 70010 − 65536 = 4474 fit in the buffer and stay there until Flush.
        buffered.Write(data.data() + 10, 70000);
        EXPECT_EQ(sink.writes, (std::vector<int32_t>{65536}));
        buffered.Flush();
        EXPECT_EQ(sink.writes, (std::vector<int32_t>{65536, 4474}));
    }
    EXPECT_EQ(sink.bytes, data);
}

TEST(BufferedStream, WritesOf10And140000GoThroughDirectly) {
    RecordingStream sink;
    const auto data = Sequence(140010);
    TBufferedStream buffered(0, &sink, -1);
    buffered.Write(data.data(), 10);
    // Here the remainder after the first full buffer, 140010 − 65536 = 74474, is larger than the
    // buffer, so it is written straight through in one call.
    buffered.Write(data.data() + 10, 140000);
    EXPECT_EQ(sink.writes, (std::vector<int32_t>{65536, 74474}));
    buffered.Flush();
    EXPECT_EQ(sink.writes.size(), 2u) << "the buffer is empty after a direct write";
    EXPECT_EQ(sink.bytes, data);
}

TEST(BufferedStream, DestructionFlushesIntoAStillOpenFile) {
    kvtest::TempDir dir;
    const std::string name = dir.File("buffered.bin");
    TFileStream file(name, 7);
    {
        TBufferedStream buffered(0, &file, -1);
        // Leaving the scope destroys the buffered stream. It must flush these 5 bytes into file
        // without closing it, so the later write brings the file to 5 + 6 = 11 bytes.
        buffered.Write("hello", 5);
    }
    file.Write(" world", 6); // the file is still open and writable
    EXPECT_EQ(file.GetSize(), 11);
}

// Reads of assorted sizes through the read buffer deliver exactly the source.
class BufferedReads : public ::testing::TestWithParam<std::vector<int32_t>> {};

TEST_P(BufferedReads, DeliverTheSourceInOrder) {
    const auto data = Sequence(300000, 7);
    SourceStream source(data);
    TBufferedStream buffered(-1, &source, 0);
    std::vector<uint8_t> got;
    size_t step = 0;
    while (buffered.Available() > 0) {
        // Each step asks for the next size in the parameter list, cycling through it. The size is
        // cut down to what is left, so every read can be exact.
        const int32_t want =
            std::min<int32_t>(GetParam()[step++ % GetParam().size()], buffered.Available());
        std::vector<uint8_t> chunk(static_cast<size_t>(want));
        // The buffered stream is strict by default, so a short read here would raise rather than
        // return less.
        ASSERT_EQ(buffered.Read(chunk.data(), want), want);
        got.insert(got.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(got, data);
    uint8_t extra;
    // Once all 300000 bytes are used, one more byte must raise the source's message.
    EXPECT_EQ(MessageOf([&] { buffered.Read(&extra, 1); }), "Read less than expected");
}

// Sizes of 1 and 4096 stay small. Runs of 65535 then 1 and 2, of 70000, and of 131072 cross or
// exceed 65536 bytes, so reads mix buffered and source data.
INSTANTIATE_TEST_SUITE_P(Sizes, BufferedReads,
                         ::testing::Values(std::vector<int32_t>{1}, std::vector<int32_t>{4096},
                                           std::vector<int32_t>{65535, 1, 2},
                                           std::vector<int32_t>{70000, 3},
                                           std::vector<int32_t>{131072, 65536, 100}),
                         kvtest::PrintedName());

TEST(BufferedStream, StrictnessOfTheSourceIsLentAndGivenBack) {
    SourceStream source(Sequence(10));
    {
        TBufferedStream buffered(-1, &source, 0);
        // While the buffered stream lives it takes over the source's strictness, leaving the
        // source non-strict.
        EXPECT_FALSE(source.StrictRead);
        uint8_t buffer[20];
        buffered.SetStrictRead(false);
        // Non-strict, a request for 20 from a 10-byte source returns the 10 that exist.
        EXPECT_EQ(buffered.Read(buffer, 20), 10);
        buffered.SetStrictRead(true);
    }
    EXPECT_TRUE(source.StrictRead);
}

TEST(MemStream, BlocksGrowByAtLeast4096) {
    TMemStream small;
    const auto data = Sequence(5003);
    small.Write(data.data(), 3);
    // The first 3 bytes open a 4096-byte block. This 5000-byte write fills that block's remaining
    // 4093 bytes and puts the other 907 in a second block, which also gets the 4096 minimum.
    small.Write(data.data() + 3, 5000);
    EXPECT_EQ(small.GetSize(), 5003);
    const auto* first = small.FirstBlock();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Capacity, 4096);
    ASSERT_NE(first->Next, nullptr);
    EXPECT_EQ(first->Next->Capacity, 4096);
    EXPECT_EQ(first->Next->Next, nullptr);

    TMemStream large;
    // A single write larger than 4096 gets one block of exactly its size.
    large.Write(Sequence(10000).data(), 10000);
    EXPECT_EQ(large.FirstBlock()->Capacity, 10000);
    EXPECT_EQ(large.FirstBlock()->Next, nullptr);

    small.Seek(0);
    std::vector<uint8_t> back(5003);
    small.Read(back.data(), 5003);
    EXPECT_EQ(back, data);
}

TEST(MemStream, SeekLimits) {
    TMemStream stream;
    stream.Write(Sequence(9000).data(), 9000);
    // Seeking to exactly the size is allowed; one byte beyond it, or below zero, raises.
    stream.Seek(9000);
    EXPECT_EQ(stream.GetPosition(), 9000);
    EXPECT_EQ(MessageOf([&] { stream.Seek(9001); }), "Error moving stream pointer");
    EXPECT_EQ(MessageOf([&] { stream.Seek(-1); }), "Error moving stream pointer");
    stream.Seek(4097);
    uint8_t b;
    stream.Read(&b, 1);
    EXPECT_EQ(b, Sequence(9000)[4097]);
}

TEST(MemStream, StrictReadPastTheEnd) {
    TMemStream stream;
    stream.Write("abc", 3);
    stream.Seek(0);
    char buffer[8];
    // TMemStream is strict by default, so asking for 8 of 3 bytes raises; non-strict it returns
    // the 3.
    EXPECT_EQ(MessageOf([&] { stream.Read(buffer, 8); }), "Error reading from stream - TMemStream");
    stream.Seek(0);
    stream.SetStrictRead(false);
    EXPECT_EQ(stream.Read(buffer, 8), 3);
}

TEST(MemStream, TruncateAndOverwrite) {
    TMemStream stream;
    const auto data = Sequence(12000);
    stream.Write(data.data(), 12000);
    stream.Seek(5000);
    // Truncate cuts the stream at the current position, here 5000, and the next write appends from
    // there.
    stream.Truncate();
    EXPECT_EQ(stream.GetSize(), 5000);
    stream.Write(data.data(), 100);
    EXPECT_EQ(stream.GetSize(), 5100);
    stream.Seek(4990);
    std::vector<uint8_t> back(20);
    stream.Read(back.data(), 20);
    // Bytes 4990 to 4999 are old content, and 5000 to 5009 are the start of the data written after
    // the cut.
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 10, data.begin() + 4990));
    EXPECT_TRUE(std::equal(back.begin() + 10, back.end(), data.begin()));
    stream.Clear();
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.FirstBlock(), nullptr);
}

TEST(PlatformAdapters, PlainAdapterCannotSeek) {
    TMemStream stream;
    TPlatformStream adapter(&stream);
    // Wrapping a stream for the platform side clears its StrictRead.
    EXPECT_FALSE(stream.StrictRead);
    EXPECT_EQ(MessageOf([&] { adapter.Seek(0, plat::soBeginning); }), "Seeking not supported");
}

TEST(PlatformAdapters, SeekableAdapterSizeComesBackToThePosition) {
    TMemStream stream;
    stream.Write(Sequence(7000).data(), 7000);
    stream.Seek(1234);
    TSeekablePlatformStream adapter(&stream);
    // Asking the size must leave the wrapped stream's position where it was.
    EXPECT_EQ(adapter.Size(), 7000);
    EXPECT_EQ(stream.GetPosition(), 1234);
    // Seeking 10 back from the 7000-byte end gives 6990, then 5 forward gives 6995.
    EXPECT_EQ(adapter.Seek(-10, plat::soEnd), 6990);
    EXPECT_EQ(adapter.Seek(5, plat::soCurrent), 6995);
    EXPECT_EQ(MessageOf([&] { adapter.Seek(0, plat::TSeekOrigin(7)); }), "Unknown seek origin");
    // SetSize truncates the wrapped stream and moves its position from 6995 to the new end, 3000.
    adapter.SetSize(3000);
    EXPECT_EQ(stream.GetSize(), 3000);
    EXPECT_EQ(stream.GetPosition(), 3000);
}

TEST(PlatformAdapters, FilterStreamOverPlatformStream) {
    plat::TMemoryStream memory;
    TPlatformFilterStream stream(&memory);
    stream.Write("abcdef", 6);
    EXPECT_EQ(stream.GetSize(), 6);
    stream.Seek(2);
    EXPECT_EQ(stream.Available(), 4);
    stream.Truncate();
    EXPECT_EQ(memory.Size(), 2);
}

TEST(FileStream, Failures) {
    kvtest::TempDir dir;
    const std::string missing = dir.File("missing.png");
    // Mode 9 on a missing file reports the quoted name and the system's error text. Mode 4 is
    // refused with its own message.
    EXPECT_EQ(MessageOf([&] { TFileStream f(missing, 9); }),
              "Error opening \"" + missing + "\" - No such file or directory");
    EXPECT_EQ(MessageOf([&] { TFileStream f(missing, 4); }),
              "Either read, write or full access must be specified in call to CreateFile");
    // rfind from position 0 only matches at the start, so this checks that the message begins with
    // "System Error.".
    EXPECT_EQ(MessageOf([&] { TFileStream::CreateFromHandle(-1); }).rfind("System Error.", 0), 0u);
}

TEST(FileStream, ReadWriteSeekTruncateDelete) {
    kvtest::TempDir dir;
    const std::string name = dir.File("data.bin");
    auto* file = new TFileStream(name, 7);
    const auto data = Sequence(10000);
    file->Write(data.data(), 10000);
    EXPECT_EQ(file->GetSize(), 10000);
    file->Seek(100);
    file->Truncate();
    EXPECT_EQ(file->GetSize(), 100);
    file->Seek(0);
    std::vector<uint8_t> back(200);
    // After the truncate the file holds 100 bytes, so a strict read of 200 raises.
    EXPECT_EQ(MessageOf([&] { file->Read(back.data(), 200); }), "Read less than expected");
    file->Delete();
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(FilterStream, FreeChainFreesEveryLinkAfterFlushing) {
    kvtest::TempDir dir;
    const std::string name = dir.File("chain.bin");
    auto* file = new TFileStream(name, 7);
    auto* inner = new TBufferedStream(0, file, -1);
    auto* outer = new TBufferedStream(0, inner, 16);
    // The 20 bytes exceed outer's 16-byte write buffer, so some reach inner while the rest wait in
    // outer for FreeChain to flush them.
    outer->Write("0123456789abcdef0123", 20);
    outer->FreeChain(); // the sanitizer build reports any link left behind
    // All 20 bytes must reach the file, so every buffered link was flushed before it was freed.
    EXPECT_EQ(kvtest::ReadFileBytes(name).size(), 20u);
}

namespace {
class Persisted : public TStreamClass {
public:
    const char* ClassName() const override { return "TPersisted"; }
};
class Other : public TAssignObject {
public:
    const char* ClassName() const override { return "TOther"; }
};
} // namespace

TEST(AssignObjects, UnhandledAssignmentsEndInOneMessage) {
    Persisted a;
    Other b;
    // Assign and AssignTo with no handler for the other class raise with both class names, source
    // first and then target.
    EXPECT_EQ(MessageOf([&] { a.Assign(b); }), "Cannot assign TOther to TPersisted");
    EXPECT_EQ(MessageOf([&] { a.AssignTo(b); }), "Cannot assign TPersisted to TOther");
    TMemStream stream;
    // By default the stream persistence methods raise with the class name.
    EXPECT_EQ(MessageOf([&] { a.SaveToStream(stream); }),
              "TPersisted.SaveToStream not implemented");
    EXPECT_EQ(MessageOf([&] { a.LoadFromStream(stream); }),
              "TPersisted.LoadFromStream not implemented");
}
