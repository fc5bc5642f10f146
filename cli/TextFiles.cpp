#include "TextFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "Errors.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

void writeTextFile(const OutputTarget& target, const std::string& text, bool noClobber) {
    if (target.kind == OutputTarget::Kind::Stdout) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0) throw ProcessingError("standard output: write error");
        return;
    }
    if (target.kind == OutputTarget::Kind::Special) {
        std::ofstream out(target.path, std::ios::binary);
        out << text;
        out.close();
        if (!out) throw ProcessingError(target.name + ": cannot write");
        return;
    }
    const std::string temporary = temporaryBeside(target.path);
    const int slot = registerTemporary(temporary);
    bool ok = false, created = true;
#if !defined(_WIN32)
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
    if (fd >= 0) {
        ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
    }
#else
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text;
        out.close();
        ok = static_cast<bool>(out);
    }
#endif
    if (!ok) {
        std::error_code ec;
        if (created) fs::remove(temporary, ec);
        releaseTemporary(slot);
        throw ProcessingError(target.name + ": cannot write");
    }
    try {
        moveIntoPlace(temporary, target.path, noClobber);
    } catch (...) {
        releaseTemporary(slot);
        throw;
    }
    releaseTemporary(slot);
}

void writeTextFile(const std::string& path, const std::string& text) { writeTextFile(resolveOutput(path), text); }

std::string readTextFile(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw ProcessingError(path + ": is a directory");
    if (!fs::exists(path, ec)) throw ProcessingError(path + ": no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ProcessingError(path + ": cannot read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quillfen::cli
