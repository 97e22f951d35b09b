#include "logging/SharedRotatingFileSink.h"

#include <spdlog/common.h>
#include <spdlog/details/file_helper.h>

#include <cerrno>
#include <cstdio>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Hvd::Weft::Components
{

namespace
{

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void lockExclusively(int file)
{
    while (::flock(file, LOCK_EX) != 0 && errno == EINTR)
    {
    }
}

class UnlockOnExit
{
public:
    explicit UnlockOnExit(int file)
        : mFile(file)
    {
    }
    ~UnlockOnExit() { ::flock(mFile, LOCK_UN); }
    UnlockOnExit(const UnlockOnExit&) = delete;
    UnlockOnExit& operator=(const UnlockOnExit&) = delete;

private:
    int mFile;
};

// A file rotated away beneath a writer sends it to the new one; after this
// many turns it writes where it stands rather than chase the path forever.
constexpr int maxTurns = 8;

} // namespace

SharedRotatingFileSink::SharedRotatingFileSink(std::string path, std::size_t maxSize, std::size_t maxFiles)
    : mPath(std::move(path))
    , mMaxSize(maxSize)
    , mMaxFiles(maxFiles)
{
    if (mMaxSize == 0)
        throw spdlog::spdlog_ex("SharedRotatingFileSink: the maximum size must be above 0");
    open();
}

SharedRotatingFileSink::~SharedRotatingFileSink()
{
    if (mFile >= 0)
        ::close(mFile);
}

std::string SharedRotatingFileSink::rotatedName(const std::string& path, std::size_t index)
{
    if (index == 0)
        return path;
    const auto [base, extension] = spdlog::details::file_helper::split_by_extension(path);
    return base + '.' + std::to_string(index) + extension;
}

void SharedRotatingFileSink::open()
{
    const int file = ::open(mPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        throw spdlog::spdlog_ex("Failed opening file " + mPath + " for writing", errno);
    if (mFile >= 0)
        ::close(mFile);
    mFile = file;
}

bool SharedRotatingFileSink::followPath(struct stat& held)
{
    struct stat named
    {
    };
    if (::fstat(mFile, &held) == 0 && ::stat(mPath.c_str(), &named) == 0 && sameFile(held, named))
        return true;
    // Closing the old descriptor gives up its lock.
    open();
    return false;
}

bool SharedRotatingFileSink::rotate()
{
    if (mMaxFiles == 0)
        return ::ftruncate(mFile, 0) == 0;
    // Oldest first, as spdlog does: the last kept file is replaced.
    for (std::size_t index = mMaxFiles; index > 1; --index)
    {
        const std::string source = rotatedName(mPath, index - 1);
        if (::access(source.c_str(), F_OK) == 0)
            std::rename(source.c_str(), rotatedName(mPath, index).c_str());
    }
    // A folder the process may not write keeps the file where it is.
    if (std::rename(mPath.c_str(), rotatedName(mPath, 1).c_str()) != 0)
        return false;
    // The lock held stays with the renamed file until the new one is locked.
    open();
    return true;
}

void SharedRotatingFileSink::sink_it_(const spdlog::details::log_msg& message)
{
    spdlog::memory_buf_t record;
    formatter_->format(message, record);

    // The lock is the log file's own: whoever holds it decides on the
    // rotation, and a writer that finds its file rotated away moves on to
    // the new one and locks that.
    bool locked = false;
    for (int turn = 0; turn < maxTurns; ++turn)
    {
        lockExclusively(mFile);
        locked = true;
        try
        {
            // Reopening gives up the lock of the file left behind.
            struct stat held
            {
            };
            if (!followPath(held))
            {
                locked = false;
                continue;
            }
            if (held.st_size > 0 && static_cast<std::size_t>(held.st_size) + record.size() > mMaxSize &&
                rotate())
            {
                locked = mMaxFiles == 0;
                if (!locked)
                    continue;
            }
        }
        catch (const spdlog::spdlog_ex&)
        {
            // The path cannot be opened any more: append to the file held.
        }
        break;
    }
    if (!locked)
        lockExclusively(mFile);
    // Given back even when the write fails (a full disk): the other
    // processes must not wait for it.
    const UnlockOnExit unlock(mFile);
    write(record);
}

void SharedRotatingFileSink::write(const spdlog::memory_buf_t& record)
{
    const char* data = record.data();
    std::size_t left = record.size();
    while (left > 0)
    {
        const ssize_t written = ::write(mFile, data, left);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            throw spdlog::spdlog_ex("Failed writing to file " + mPath, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace Hvd::Weft::Components
