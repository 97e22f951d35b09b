#pragma once

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <mutex>
#include <string>

#include <sys/stat.h>

namespace Hvd::Weft::Components
{

// A rotating log file that several processes may write at the same time
// (eight `orvik` runs, one per adapter, into one per-user log). Each record
// is appended with a single write while an exclusive lock on the file is
// held, and a rotation is decided on the file's real size under that lock,
// so no process loses a line, rotates a file another has just rotated, or
// keeps writing into a file that was rotated away beneath it. Rotated files
// are named as spdlog names them: "orvik.log", "orvik.1.log", ... Not
// rotated on open; no lock file is left beside the log.
class SharedRotatingFileSink final : public spdlog::sinks::base_sink<std::mutex>
{
public:
    // Opens (creates) the file; throws spdlog::spdlog_ex when it cannot.
    SharedRotatingFileSink(std::string path, std::size_t maxSize, std::size_t maxFiles);
    ~SharedRotatingFileSink() override;

    SharedRotatingFileSink(const SharedRotatingFileSink&) = delete;
    SharedRotatingFileSink& operator=(const SharedRotatingFileSink&) = delete;

    // "dir/orvik.2.log" for index 2 of "dir/orvik.log"; index 0 is the path.
    static std::string rotatedName(const std::string& path, std::size_t index);

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}

private:
    void open();
    // False, with the path reopened, when the file held is no longer the
    // one the path names; true with the held file's status in `held`.
    bool followPath(struct stat& held);
    // False when the file could not be rotated (its folder refuses the
    // rename): the record then goes into the file held.
    bool rotate();
    void write(const spdlog::memory_buf_t& record);

    std::string mPath;
    std::size_t mMaxSize;
    std::size_t mMaxFiles;
    int mFile = -1;
};

} // namespace Hvd::Weft::Components
