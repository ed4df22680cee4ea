// A file of telemetry-log records or of raw frames, told apart by its first byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "codec/tlog_reader.hpp"
#include "source/frame_to_packet.hpp"
#include "source/io_readers.hpp"
#include "source/source.hpp"

namespace kelvo {

namespace {

class FileSource : public Source {
public:
    FileSource(int fd, const std::string& path) : f_(fd), bytes_(fd, path), in_(bytes_) {
        struct stat st {};
        live_ = ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
    }
    ~FileSource() override { Close(); }

    // Looks at the first 8 bytes, keeping them, and picks the reader.
    Error start() {
        if (!in_.ensure(8)) return in_.error();
        isTlog_ = in_.data()[0] != codec::v1StartByte && in_.data()[0] != codec::v2StartByte;
        if (isTlog_) reader_.emplace(in_);
        else fr_.emplace(in_);
        return {};
    }

    Error Next(PacketPtr& out) override {
        codec::Frame f;
        Error err;
        for (;;) {
            if (isTlog_) {
                std::int64_t us = 0;
                codec::ReadResult r = reader_->read(us, f, err);
                if (r == codec::ReadResult::Frame) {
                    out = frameToPacket(f, Time::fromMicros(us));
                    last_ = f.bytes;
                    return {};
                }
                if (r == codec::ReadResult::Error) return err;
            } else {
                codec::ReadResult r = fr_->read(f, err);
                if (r == codec::ReadResult::Frame) {
                    out = frameToPacket(f, Time{});
                    last_ = f.bytes;
                    return {};
                }
                if (r == codec::ReadResult::Error) return err;
            }
        }
    }

    // A pipe, terminal or device delivers as its writer sends: treat it like a
    // network source (printers write each piece at once).
    bool isLive() const override { return live_; }
    // The frame still sits in the reader's buffer: it only moves during a read.
    std::span<const std::uint8_t> LastFrame() const override { return last_; }

    Error Close() override {
        if (f_ < 0) return {};
        int fd = f_;
        f_ = -1;
        if (::close(fd) != 0) return systemError("close", errno);
        return {};
    }

private:
    int f_;
    FdReader bytes_;
    codec::BufferedReader in_;
    std::optional<codec::TlogReader> reader_;
    std::optional<codec::FrameReader> fr_;
    bool isTlog_ = false;
    bool live_ = false;
    std::span<const std::uint8_t> last_;
};

}  // namespace

SourcePtr openFile(const std::string& path, Error& err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = systemError("open " + path, errno);
        return nullptr;
    }
    auto src = std::make_unique<FileSource>(fd, path);
    if (Error e = src->start()) {
        err = e;
        return nullptr;  // the destructor closes the file
    }
    return src;
}

}  // namespace kelvo
