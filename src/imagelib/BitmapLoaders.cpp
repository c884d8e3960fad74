/*
 * Keeps a registry of format handlers, searched in registration order by upper-cased extension,
 * and the base handler whose defaults call each other. Each default links the stream and file pair
 * through a temporary file, so a handler overrides at least one of each pair. File saves go
 * through ReplaceFileWith, which writes a replacement and commits it only after the stream is
 * closed. Saving from rows either builds a whole linear bitmap (the default) or, through
 * SaveRowsAs, streams the rows in the layout the writer wants. The save-dialog filter splits every
 * handler's filter into pairs and word-sorts them.
 */
#include "imagelib/BitmapLoaders.h"

#include "imagelib/LinearBitmapRows.h"
#include "platform/core/FileReplacement.h"
#include "platform/core/Files.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kv {

TProgressHook ProgressHook;

namespace {
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// Matching ignores case: "bmp" is looked for as "*.BMP" anywhere in the filter. An empty extension
// never matches.
bool FilterLists(const std::string& filter, const std::string& ext) {
    if (ext.empty()) return false;
    return Upper(filter).find("*." + Upper(ext)) != std::string::npos;
}

// Deletes a temporary file on every way out.
struct TempFileGuard {
    std::string name;
    ~TempFileGuard() { plat::DeleteFile(name); }
};

// The limit on how much of a stream LoadFromStream copies into its temporary file.
constexpr int32_t MaxTempCopy = 104857600; // 100 MiB
} // namespace

bool TBitmapLoader::CanLoad(const std::string& ext) {
    return FilterLists(GetLoadFilter(), ext);
}
bool TBitmapLoader::CanSave(const std::string& ext) {
    return FilterLists(GetSaveFilter(), ext);
}

void TBitmapLoader::LoadFromStream(TBaseStream& stream, const std::string& ext,
                                   TLinearBitmap& bitmap) {
    TempFileGuard temp{plat::CreateTempFile("." + ext)};
    TFileStream file(temp.name, TFileStream::fsWrite | TFileStream::fsShareRead);
    const bool wasStrict = stream.StrictRead;
    // Strict reading is switched off for the copy and restored on both the normal path and the
    // exception path.
    if (wasStrict) stream.SetStrictRead(false);
    try {
        stream.CopyTo(&file, MaxTempCopy);
        LoadFromFile(temp.name, ext, bitmap);
    } catch (...) {
        if (wasStrict) stream.SetStrictRead(true);
        throw;
    }
    if (wasStrict) stream.SetStrictRead(true);
}

void TBitmapLoader::SaveToStream(TBaseStream& stream, const std::string& ext,
                                 TLinearBitmap& bitmap) {
    // The name is created exclusively (never guessed), so nobody else can have
    // planted a file or link there before the handler writes it.
    TempFileGuard temp{plat::CreateTempFile("." + ext)};
    SaveToFile(temp.name, ext, bitmap);
    // The file stream is declared after the guard, so it is closed before the guard deletes the
    // temporary file.
    TFileStream file(temp.name, TFileStream::fsRead);
    stream.CopyFrom(file);
}

void TBitmapLoader::LoadFromFile(const std::string& fileName, const std::string& ext,
                                 TLinearBitmap& bitmap) {
    TFileStream file(fileName, TFileStream::fsRead | TFileStream::fsShareRead);
    LoadFromStream(file, ext, bitmap);
}

void TBitmapLoader::SaveToFile(const std::string& fileName, const std::string& ext,
                               TLinearBitmap& bitmap) {
    ReplaceFileWith(fileName, [&](TBaseStream& file) { SaveToStream(file, ext, bitmap); });
}

void TBitmapLoader::SaveRowsToFile(const std::string& fileName, const std::string& ext,
                                   plat::IRowSource& rows) {
    // The default builds the whole picture in memory before writing it.
    TLinearBitmap picture;
    AssignRows(picture, rows);
    SaveToFile(fileName, ext, picture);
}

void TBitmapLoader::SaveRowsAs(const std::string& fileName, const std::string& ext,
                               plat::IRowSource& rows, plat::TWantedRows wanted,
                               const std::function<void(TBaseStream&, plat::TRowReader&)>& write) {
    if (KeptAtItsDepth(rows.Layout())) {
        // The qualified call bypasses virtual dispatch. A handler whose own SaveRowsToFile calls
        // SaveRowsAs would otherwise call itself again.
        TBitmapLoader::SaveRowsToFile(fileName, ext, rows);
        return;
    }
    ReplaceFileWith(fileName, [&](TBaseStream& file) {
        // The reader is made only after the replacement file is open, so rows are read straight
        // into it.
        plat::TRowReader reader(rows, wanted);
        write(file, reader);
    });
}

void TBitmapLoaders::SaveRows(const std::string& fileName, plat::IRowSource& rows) const {
    const std::string ext = ExtractUpperExt(fileName);
    FindSaver(ext)->SaveRowsToFile(fileName, ext, rows);
}

void ReplaceFileWith(const std::string& fileName, const std::function<void(TBaseStream&)>& write) {
    plat::TFileReplacement output(fileName);
    {
        TFileStream file(output.Path(),
                         TFileStream::fsRead | TFileStream::fsWrite | TFileStream::fsCreate,
                         fileName);
        write(file);
    }
    output.Commit();
}

void TBitmapLoaders::Add(TBitmapLoader* handler) {
    // Capacity grows by exactly 5 at a time rather than by the vector's own growth rule.
    if (items_.size() == items_.capacity()) items_.reserve(items_.capacity() + 5);
    items_.push_back(handler);
}

TBitmapLoader* TBitmapLoaders::FindLoader(const std::string& ext) const {
    const std::string upper = Upper(ext);
    for (TBitmapLoader* handler : items_)
        if (handler->CanLoad(upper)) return handler;
    throw EUnsupportedFileFormat("Unsupported file format: " + upper);
}

TBitmapLoader* TBitmapLoaders::FindSaver(const std::string& ext) const {
    const std::string upper = Upper(ext);
    for (TBitmapLoader* handler : items_)
        if (handler->CanSave(upper)) return handler;
    throw EUnsupportedFileFormat("Unsupported file format: " + upper);
}

void SplitFilterPairs(const std::string& text, std::vector<std::string>& list) {
    // Positions from 0 here; neither search looks at the last character, so a
    // trailing "|" stays part of the last pair.
    const size_t length = text.size();
    if (length == 0) return;
    size_t p = 0;
    // Trace "A|*.a|B|*.b" (11 characters). First, a stops at 1 and b at 5, so "A|*.a" is added.
    // Next, a stops at 7 and b runs to the last index without a '|', so b becomes 11 and "B|*.b"
    // is added.
    while (p + 1 < length) {
        size_t a = p;
        while (a < length - 1 && text[a] != '|')
            ++a;
        size_t b = a + 1;
        while (b < length - 1 && text[b] != '|')
            ++b;
        if (b >= length - 1 || text[b] != '|') b = length;
        list.push_back(text.substr(p, b - p));
        p = b + 1;
    }
}

namespace {
// Word-sort weights: punctuation and spaces before digits before letters,
// letters without case; hyphens and apostrophes count only when all else ties.
int Weight(unsigned char c) {
    // Letters fold to 300..325 regardless of case and digits map to 200..209. Bytes from 0x80 up
    // weigh 528 and more, and anything else keeps its own code, so it sorts below the digits.
    if (c >= 'a' && c <= 'z') return 300 + (c - 'a');
    if (c >= 'A' && c <= 'Z') return 300 + (c - 'A');
    if (c >= '0' && c <= '9') return 200 + (c - '0');
    if (c >= 0x80) return 400 + c;
    return c;
}

int CompareWeights(const std::string& a, const std::string& b, bool skipHyphens) {
    size_t i = 0, j = 0;
    for (;;) {
        if (skipHyphens) {
            while (i < a.size() && (a[i] == '-' || a[i] == '\''))
                ++i;
            while (j < b.size() && (b[j] == '-' || b[j] == '\''))
                ++j;
        }
        // The string that runs out first sorts first. For example, "ab" against "abc" gives 0 - 1
        // = -1, and two finished strings give 0.
        if (i == a.size() || j == b.size())
            return (i == a.size() ? 0 : 1) - (j == b.size() ? 0 : 1);
        const int d =
            Weight(static_cast<unsigned char>(a[i])) - Weight(static_cast<unsigned char>(b[j]));
        if (d != 0) return d;
        ++i;
        ++j;
    }
}
} // namespace

int CompareFilterEntries(const std::string& a, const std::string& b) {
    // The first pass skips hyphens and apostrophes, and the second breaks ties with them included.
    // For example, "re-do" and "redo" tie in the first pass. In the second, '-' (45) weighs less
    // than 'd' (303), so "re-do" comes first.
    if (int d = CompareWeights(a, b, true)) return d;
    return CompareWeights(a, b, false);
}

std::string TBitmapLoaders::GetSaveFilter() const {
    std::vector<std::string> list;
    for (TBitmapLoader* handler : items_)
        SplitFilterPairs(handler->GetSaveFilter(), list);
    // The stable sort keeps registration order among entries that compare equal.
    std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
        return CompareFilterEntries(a, b) < 0;
    });
    std::string result;
    for (const auto& entry : list) {
        // A '|' separates entries unless the result already ends in one, as it does after a pair
        // that kept a trailing '|'.
        if (!result.empty() && result.back() != '|')
            result += "|" + entry;
        else
            result += entry;
    }
    return result;
}

TBitmapLoaders& BitmapLoaders() {
    // The registry is a function-local static, created on the first call.
    static TBitmapLoaders registry;
    return registry;
}

void RegisterLoader(TBitmapLoader* handler) {
    BitmapLoaders().Add(handler);
}

} // namespace kv
