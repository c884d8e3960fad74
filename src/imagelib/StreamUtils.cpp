/*
 * Gives TStreamClass its default persistence. The stream-based load and save raise until a
 * subclass overrides them. File saving and loading wrap a TFileStream in a TBufferedStream chain
 * that is freed on every way out. Saving writes to a plat::TFileReplacement path and commits only
 * after the buffer is flushed and the chain is freed, so an exception skips the commit.
 */
#include "imagelib/StreamUtils.h"

#include "imagelib/BufStream.h"
#include "platform/core/FileReplacement.h"

#include <memory>

namespace kv {

void TStreamClass::SaveToStream(TBaseStream&) const {
    throw plat::Exception(std::string(ClassName()) + ".SaveToStream not implemented");
}

void TStreamClass::LoadFromStream(TBaseStream&) {
    throw plat::Exception(std::string(ClassName()) + ".LoadFromStream not implemented");
}

namespace {
// Frees a buffered chain on every way out.
struct ChainOwner {
    TBufferedStream* chain;
    // The buffer is deleted before the file stream below it, so buffered bytes reach the file.
    ~ChainOwner() { chain->FreeChain(); }
};
} // namespace

void TStreamClass::SaveToFile(const std::string& fileName) const {
    plat::TFileReplacement output(fileName);
    {
        // The replacement path is opened, but errors name fileName through shownName.
        auto* file = new TFileStream(output.Path(),
                                     TFileStream::fsRead | TFileStream::fsWrite |
                                         TFileStream::fsCreate | TFileStream::fsShareRead,
                                     fileName);
        // If creating the buffered stream throws, unique_ptr still deletes the file; release hands
        // the file to the chain only once the chain exists.
        std::unique_ptr<TFileStream> unchained(file); // until the chain owns it
        ChainOwner owner{new TBufferedStream(0, file, -1)};
        unchained.release();
        TBufferedStream* buffered = owner.chain;
        SaveToStream(*buffered);
        buffered->Flush(); // so a failing final write is reported, not swallowed
    }
    // The block above has already freed the chain and closed the file, so only a save that flushed
    // without error is committed.
    output.Commit();
}

void TStreamClass::LoadFromFile(const std::string& fileName) {
    auto* file = new TFileStream(fileName, TFileStream::fsRead | TFileStream::fsShareRead);
    std::unique_ptr<TFileStream> unchained(file); // until the chain owns it
    ChainOwner owner{new TBufferedStream(-1, file, 0)};
    unchained.release();
    TBufferedStream* buffered = owner.chain;
    LoadFromStream(*buffered);
}

} // namespace kv
