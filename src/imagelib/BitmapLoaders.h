#pragma once
// The registry of format handlers: extension -> handler, and the save-dialog
// filter built from what the handlers can write.
#include "imagelib/LinearBitmap.h"
#include "imagelib/Streams.h"
#include "platform/core/RowConversion.h"
#include "platform/core/RowSource.h"

#include <functional>
#include <string>
#include <vector>

namespace kv {

class EUnsupportedFileFormat : public plat::Exception {
public:
    using plat::Exception::Exception;
    const char* ClassName() const override { return "EUnsupportedFileFormat"; }
};

// A format handler. Override either the stream pair or the file pair; the
// defaults connect each pair to the other through a temporary file.
class TBitmapLoader {
public:
    virtual ~TBitmapLoader() = default;
    virtual bool CanLoad(const std::string& ext);
    virtual bool CanSave(const std::string& ext);
    virtual std::string GetLoadFilter() { return ""; }
    virtual std::string GetSaveFilter() { return GetLoadFilter(); }
    virtual void LoadFromStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap);
    virtual void SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap);
    virtual void LoadFromFile(const std::string& fileName, const std::string& ext,
                              TLinearBitmap& bitmap);
    virtual void SaveToFile(const std::string& fileName, const std::string& ext,
                            TLinearBitmap& bitmap);
    // Writes the picture rows gives into fileName as SaveToFile writes the
    // library's picture of them (AssignRows). The default makes that picture;
    // a handler that writes row by row reads them from rows instead.
    virtual void SaveRowsToFile(const std::string& fileName, const std::string& ext,
                                plat::IRowSource& rows);

protected:
    // SaveRowsToFile for a writer of rows in one layout: rows the library
    // keeps at their depth (KeptAtItsDepth) go as the default writes them;
    // any other rows are read as wanted and written by write into a new file
    // that replaces fileName when done.
    void SaveRowsAs(const std::string& fileName, const std::string& ext, plat::IRowSource& rows,
                    plat::TWantedRows wanted,
                    const std::function<void(TBaseStream&, plat::TRowReader&)>& write);
};

class TBitmapLoaders {
public:
    TBitmapLoaders() = default;
    TBitmapLoaders(const TBitmapLoaders&) = delete;
    TBitmapLoaders& operator=(const TBitmapLoaders&) = delete;

    // Appends handler (not owned); room grows 5 entries at a time.
    void Add(TBitmapLoader* handler);
    // The first handler in registration order that accepts the (upper-cased)
    // extension; EUnsupportedFileFormat "Unsupported file format: EXT" otherwise.
    TBitmapLoader* FindLoader(const std::string& ext) const;
    TBitmapLoader* FindSaver(const std::string& ext) const;
    std::string GetSaveFilter() const;
    // The one way into the writers for a picture as rows: the writer of
    // fileName's extension writes fileName from them. Raises
    // EUnsupportedFileFormat (as FindSaver) and what the writer raises; a
    // failed save keeps an old file.
    void SaveRows(const std::string& fileName, plat::IRowSource& rows) const;

    // Handlers in registration order.
    const std::vector<TBitmapLoader*>& Items() const { return items_; }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    int32_t Capacity() const { return static_cast<int32_t>(items_.capacity()); }

private:
    std::vector<TBitmapLoader*> items_;
};

// The one registry, created at library start-up.
TBitmapLoaders& BitmapLoaders();
void RegisterLoader(TBitmapLoader* handler);

// Writes fileName through write as the handlers' SaveToFile does: into a new
// file beside it, which takes its place only once complete, so a failed
// save keeps the old file.
void ReplaceFileWith(const std::string& fileName, const std::function<void(TBaseStream&)>& write);

// Adds the "description|pattern" pairs of a filter text to list.
void SplitFilterPairs(const std::string& text, std::vector<std::string>& list);
// Locale-aware, case-insensitive word sort: hyphens and apostrophes weigh less
// than letters. Negative, 0 or positive like strcmp.
int CompareFilterEntries(const std::string& a, const std::string& b);

// The optional progress callback (unset at start-up; this system never sets it).
using TProgressHook = std::function<void(int32_t percent)>;
extern TProgressHook ProgressHook;

} // namespace kv
