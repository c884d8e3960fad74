/*
 * Examines a file through an already open descriptor to decide whether it is a complete ELF shared
 * object matching the running process, whether it defines a given dynamic symbol, and whether its
 * owner and mode let only root or the current user change it. Every read goes through pread, so
 * nothing is mapped or loaded. Each header, table and segment is bounds-checked against the file
 * size before it is read.
 */
#include "platform/core/ModuleFile.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace plat {

namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Sym = ElfW(Sym);

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The compiler's target byte order, compared with the file's EI_DATA byte.
constexpr unsigned char hostData = ELFDATA2LSB;
#else
constexpr unsigned char hostData = ELFDATA2MSB;
#endif
// An 8-byte pointer means a 64-bit ELF class; any other size is taken as 32-bit.
constexpr unsigned char hostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

struct FdGuard {
    int fd;
    ~FdGuard() { ::close(fd); }
};

// Reads exactly size bytes at offset; false on a short read or error.
bool ReadAt(int fd, void* buffer, size_t size, off_t offset) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        // pread leaves the file offset alone and may return fewer bytes than asked, so the loop
        // continues from where it stopped.
        const ssize_t n = ::pread(fd, p, size, offset);
        // Zero means the file ended before size bytes arrived, so a truncated file fails here
        // instead of looping forever.
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

// The machine this process runs on, as its own executable records it; nothing
// when that cannot be read (the check is then left to the loader).
std::optional<uint16_t> HostMachine() {
    // Computed on the first call and kept for the life of the process, so /proc/self/exe is read
    // only once.
    static const std::optional<uint16_t> machine = []() -> std::optional<uint16_t> {
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        Ehdr header{};
        const bool ok = ReadAt(fd, &header, sizeof header, 0);
        ::close(fd);
        if (!ok || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
        return header.e_machine;
    }();
    return machine;
}

// Written as a subtraction so offset plus length cannot overflow: offset 10, length 5, size 12
// gives 5 <= 2, false. An offset past the size fails the first test before the subtraction could
// wrap.
bool InsideFile(uint64_t offset, uint64_t length, uint64_t fileSize) {
    return offset <= fileSize && length <= fileSize - offset;
}

std::string CheckHeaders(int fd, uint64_t fileSize) {
    // Anything shorter than an ELF header cannot be one; an empty file gets its own message.
    if (fileSize < sizeof(Ehdr)) return fileSize == 0 ? "empty file" : "not an ELF file";
    Ehdr h{};
    if (!ReadAt(fd, &h, sizeof h, 0)) return "unreadable";
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    if (h.e_ident[EI_CLASS] != hostClass || h.e_ident[EI_DATA] != hostData ||
        h.e_ident[EI_VERSION] != EV_CURRENT)
        return "built for another kind of machine";
    if (h.e_type != ET_DYN) return "not a shared object";
    // When the host's machine is unknown this test is skipped, and a mismatch is left to the
    // loader.
    if (const auto machine = HostMachine(); machine && h.e_machine != *machine)
        return "built for another kind of machine";
    // PN_XNUM means the real count is stored elsewhere, which this check does not read, so it is
    // refused along with the other malformed counts.
    if (h.e_phentsize != sizeof(Phdr) || h.e_phnum == 0 || h.e_phnum == PN_XNUM)
        return "damaged program headers";
    if (!InsideFile(h.e_phoff, uint64_t(h.e_phnum) * sizeof(Phdr), fileSize)) return "truncated";

    // Linkers put the section headers last: a file cut short loses them even
    // when its loadable segments survive.
    if (h.e_shoff != 0 && !InsideFile(h.e_shoff, uint64_t(h.e_shnum) * h.e_shentsize, fileSize))
        return "truncated";

    std::vector<Phdr> segments(h.e_phnum);
    if (!ReadAt(fd, segments.data(), segments.size() * sizeof(Phdr), off_t(h.e_phoff)))
        return "unreadable";
    bool loadable = false, dynamic = false;
    for (const Phdr& p : segments) {
        if (p.p_type != PT_LOAD && p.p_type != PT_DYNAMIC) continue;
        // Only loadable and dynamic segments must lie inside the file; other kinds are not
        // checked.
        if (!InsideFile(p.p_offset, p.p_filesz, fileSize)) return "truncated";
        if (p.p_type == PT_LOAD) {
            // A loadable segment may be larger in memory than in the file, but never the other way
            // round.
            if (p.p_filesz > p.p_memsz) return "damaged program headers";
            loadable = true;
        } else {
            dynamic = true;
        }
    }
    // A shared object here needs both at least one loadable segment and a dynamic segment.
    if (!loadable || !dynamic) return "not a shared object";
    return "";
}

const char* OthersMayWrite(mode_t mode) {
    if (mode & S_IWOTH) return "world-writable";
    if (mode & S_IWGRP) return "group-writable";
    return nullptr;
}

} // namespace

std::string CheckSharedObject(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "cannot be examined: " + std::string(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return CheckHeaders(fd, uint64_t(st.st_size));
}

std::string CheckSharedObjectFile(const std::string& path) {
    // O_NONBLOCK: a FIFO put in the file's place must not hang the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "cannot be opened: " + std::string(std::strerror(errno));
    const FdGuard guard{fd};
    return CheckSharedObject(fd);
}

bool ExportsSymbol(int fd, const std::string& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const uint64_t fileSize = uint64_t(st.st_size);
    Ehdr h{};
    if (fileSize < sizeof h || !ReadAt(fd, &h, sizeof h, 0)) return false;
    // Without a section header table of the expected entry size there is nothing to search, so the
    // answer is false.
    if (h.e_shoff == 0 || h.e_shentsize != sizeof(Shdr) || h.e_shnum == 0 ||
        !InsideFile(h.e_shoff, uint64_t(h.e_shnum) * sizeof(Shdr), fileSize))
        return false;
    std::vector<Shdr> sections(h.e_shnum);
    if (!ReadAt(fd, sections.data(), sections.size() * sizeof(Shdr), off_t(h.e_shoff)))
        return false;
    for (const Shdr& table : sections) {
        if (table.sh_type != SHT_DYNSYM || table.sh_entsize != sizeof(Sym)) continue;
        // A string-table link outside the section table ends the whole search with false instead
        // of skipping this table.
        if (table.sh_link >= sections.size()) return false;
        const Shdr& strings = sections[table.sh_link];
        if (!InsideFile(table.sh_offset, table.sh_size, fileSize) ||
            !InsideFile(strings.sh_offset, strings.sh_size, fileSize))
            return false;
        // The integer division drops a trailing partial entry.
        std::vector<Sym> symbols(table.sh_size / sizeof(Sym));
        std::vector<char> names(strings.sh_size);
        if (!ReadAt(fd, symbols.data(), symbols.size() * sizeof(Sym), off_t(table.sh_offset)) ||
            !ReadAt(fd, names.data(), names.size(), off_t(strings.sh_offset)))
            return false;
        for (const Sym& symbol : symbols) {
            // Undefined entries are imports rather than definitions, and a name offset past the
            // string table cannot be read.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= names.size()) continue;
            const char* text = names.data() + symbol.st_name;
            // strnlen stops at the table's end when a name has no terminator.
            const size_t length = strnlen(text, names.size() - symbol.st_name);
            // All of name is compared with exactly length bytes, so a mere prefix does not match.
            if (name.compare(0, std::string::npos, text, length) == 0) return true;
        }
    }
    return false;
}

std::string CheckOwnedByUserOrRoot(const struct stat& st, const std::string& what) {
    // Group or world write permission is refused before ownership is looked at, so even a
    // root-owned file is turned away when others may write it.
    if (const char* who = OthersMayWrite(st.st_mode)) return what + " is " + who;
    // Root's files are trusted by every user; anyone else's only by themselves
    // (a module another user wrote would run with our rights, or root's).
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return what + " belongs to user " + std::to_string(st.st_uid) +
               " (neither root nor the user running the program)";
    return "";
}

} // namespace plat
