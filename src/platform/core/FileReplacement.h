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
// The new file has no name until then (O_TMPFILE), so a process that dies
// half way, even by SIGKILL, leaves nothing behind. Where the file system
// cannot create a file without a name, it gets a hidden one, removed again on
// SIGINT, SIGTERM and SIGHUP (PendingFiles.h).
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
// plug-in module can be handed it (a module gets the extension separately:
// the name of a file without a name of its own is "/proc/self/fd/N", valid in
// this process and in a child forked from it while the object lives).
#include <string>
#include <sys/types.h>

namespace plat {

class TFileReplacement {
public:
    // Makes the new file in the target's folder. A symbolic link is followed
    // (the linked file is the one replaced, the link stays) where the
    // kernel's protected_symlinks rule would follow it: in a folder that is
    // sticky and world-writable (such as /tmp), only a link that belongs to
    // the user or to the folder's owner; elsewhere every link. Raises
    // EFCreateError "Cannot create file \"NAME\". The symbolic link \"LINK\"
    // belongs to another user in a shared folder and is not followed" (NAME
    // as given, LINK the refused link of the chain) otherwise.
    //
    // Where a new file cannot be made beside an existing regular file that
    // the user may write (a folder the user may not write), the writer writes
    // into a file in memory instead (in the temporary folder where /proc is
    // missing), and Commit overwrites the target with it (see Commit); raises
    // EFCreateError naming the target when even that file cannot be made.
    //
    // Writes go straight to the target ("in place", Path() equal to the
    // target) where a new file cannot or must not be made otherwise:
    //  - the target exists but is not a regular file (a device, a pipe);
    //  - the target exists and may not be written: the writer's own open then
    //    fails with the usual permission error naming the target;
    //  - the target does not exist and no file can be created in its folder
    //    (permissions, read-only file system, folder missing): the writer's
    //    open reports why, naming the target.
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
    // True where the target's own file is written rather than replaced (it
    // keeps its inode): straight by the writer, or by Commit's overwrite.
    bool InPlace() const { return road_ == Road::Direct || road_ == Road::Overwrite; }

    // Call after the writer has written everything and closed its handle.
    //
    // Replacing: gives the new file the mode a plain create would have given
    // (0666 less the umask), or the replaced file's mode (and owner, where
    // permitted); when it replaces a file, flushes it to disk first; gives it
    // a name and renames it over the target (flushing the folder after a
    // replacement). Raises EInOutError "Cannot write file \"TARGET\". reason"
    // when the data cannot be flushed, EFCreateError "Cannot create file
    // \"TARGET\". reason" when the name or the rename fails (TARGET as given);
    // the new file is then removed by the destructor and the target is
    // untouched.
    //
    // Overwriting (the folder takes no new file): reserves the new size on
    // the target's file system first (fallocate); when that fails, raises
    // EInOutError "Cannot write file \"TARGET\". reason" with the target
    // untouched. Then overwrites the target from the start, cuts it to the
    // new length and flushes it; a failure or a crash during this last step
    // can leave a mix of old and new bytes (not atomic). A file system that
    // cannot reserve is written only where the old file's blocks already hold
    // the new size.
    //
    // In place, only flushes what the writer wrote.
    void Commit();

private:
    enum class Road { Direct, Unnamed, Named, Overwrite };

    bool MakeUnnamed();
    bool MakeNamed();
    void MakeStaging();
    void Prepare();
    void Publish();
    void Overwrite();

    std::string name_;   // as given
    std::string target_; // the file that is replaced (symbolic links followed)
    std::string path_;   // where the writer writes
    int fd_ = -1;        // our handle on the new file until Commit
    int pending_ = -1;   // a named new file's entry in the signal cleanup
    Road road_ = Road::Direct;
    bool staged_ = false; // path_ is a named file of our own, removed in any case
    bool replacing_ = false;
    bool committed_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

// 0666 less the process's umask: the mode of a newly created file.
mode_t NewFileMode();

} // namespace plat
