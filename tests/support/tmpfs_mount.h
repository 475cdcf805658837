#pragma once

// A small tmpfs mounted on a folder for the life of the object, to show what a full or a
// read-only disk does to the program. Mounting needs the right to (root in CI); where it is
// refused, Mounted() is false and Error() says why, so a test can skip. Header-only.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/mount.h>

namespace testsupport {

class TTmpfsMount {
public:
    // Creates `dir` and mounts a tmpfs of `size` ("512k", "4m") on it.
    TTmpfsMount(std::filesystem::path dir, std::string size)
        : dir_(std::move(dir)), size_(std::move(size)) {
        std::error_code ec;
        std::filesystem::create_directories(dir_, ec);
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, Options().c_str()) != 0) {
            error_ = "cannot mount a tmpfs on " + dir_.string() + ": " + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~TTmpfsMount() {
        if (mounted_) {
            ::umount2(dir_.c_str(), MNT_DETACH);
        }
    }
    TTmpfsMount(const TTmpfsMount&) = delete;
    TTmpfsMount& operator=(const TTmpfsMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }

    // Writing is refused from now on, to root as well.
    bool RemountReadOnly() { return Remount(MS_RDONLY); }
    // Writable again, with a new size.
    bool RemountWritable(const std::string& size) {
        size_ = size;
        return Remount(0);
    }

    // Fills the filesystem with one file until no byte more fits; returns the file.
    std::filesystem::path Fill() const {
        const std::filesystem::path filler = dir_ / "filler";
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            out.flush();
        }
        out.close();
        // Whatever a block write left over still fits byte by byte.
        std::ofstream tail(filler, std::ios::binary | std::ios::app);
        while (tail.put('f') && tail.flush()) {
        }
        return filler;
    }

private:
    std::string Options() const { return "size=" + size_ + ",mode=0755"; }
    bool Remount(unsigned long flags) {
        return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | flags, Options().c_str()) == 0;
    }

    std::filesystem::path dir_;
    std::string size_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace testsupport
