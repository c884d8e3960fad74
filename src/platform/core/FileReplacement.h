#pragma once
// Saving without losing the file that was there.
//
// A writer that opened its target with create-and-truncate would destroy the
// old file before it knew whether the new one could be written: a full disk,
// a picture the format cannot hold or an unsupported pixel format then left a
// partial file, and a conversion of a file onto itself lost its input.
// TFileReplacement has the writer write into a new file beside the target and
// puts that file in the target's place only once all of it is on disk.
//
// Use:
//     TFileReplacement output(fileName);
//     {
//         TFileStream file(output.Path(), fmCreate, fileName); // or hand Path() on
//         ...write...
//     }                                                         // writer's handle closed
//     output.Commit();
//
// Path() is a plain file name, so library streams open it by name and a
// plug-in module can be handed it.
#include <string>
#include <sys/types.h>

namespace plat {

class TFileReplacement {
public:
    // Creates the new file: in the target's folder (a symbolic link's target
    // is followed, so the linked file is the one replaced), exclusively, with
    // an unpredictable name that keeps the target's extension.
    //
    // Writes go straight to the target instead ("in place", Path() equal to
    // target) where a new file cannot or must not be made:
    //  - the target exists but is not a regular file (a device, a pipe);
    //  - the target exists and may not be written: the writer's own open then
    //    fails with the usual permission error naming the target;
    //  - no file can be created in the folder (permissions, read-only file
    //    system, folder missing): if the target is writable it is written as
    //    before, otherwise the writer's open reports why, naming the target.
    // Never raises for these.
    explicit TFileReplacement(const std::string& target);
    // Removes the new file unless committed; the target stays untouched.
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Where the writer writes.
    const std::string& Path() const { return path_; }
    // The name the replacement was made for, as given; messages use it.
    const std::string& Name() const { return name_; }
    bool InPlace() const { return inPlace_; }

    // Call after the writer has written everything and closed its handle.
    // Gives the new file the mode a plain create would have given (0666 less
    // the umask), or the replaced file's mode (and owner, where permitted);
    // when it replaces a file, flushes it to disk first; closes it and renames
    // it over the target (flushing the folder after a replacement). Raises
    // EInOutError "Cannot write file \"TARGET\". reason" when the data cannot
    // be flushed, EFCreateError "Cannot create file \"TARGET\". reason" when
    // the rename fails (TARGET as given); the new file is then removed by the destructor and the
    // target is untouched. In place, only flushes what the writer wrote.
    void Commit();

private:
    std::string name_;   // as given
    std::string target_; // the file that is replaced (symbolic links followed)
    std::string path_;   // the new file, or target_ in place
    int fd_ = -1;        // our handle on the new file until Commit
    bool inPlace_ = true;
    bool replacing_ = false;
    bool committed_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

// 0666 less the process's umask: the mode of a newly created file.
mode_t NewFileMode();

} // namespace plat
