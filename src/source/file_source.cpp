// A file of telemetry-log records or of raw frames, told apart by its first byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/fd.hpp"
#include "base/system_error.hpp"
#include "codec/tlog_reader.hpp"
#include "source/frame_to_packet.hpp"
#include "source/io_readers.hpp"
#include "source/serial_source.hpp"
#include "source/source.hpp"

namespace kelvo {

namespace {

class FileSource : public Source {
public:
    // live: a pipe or device whose bytes may come slowly.
    FileSource(Fd file, const std::string& path, bool live = false)
        : file_(std::move(file)), live_(live), bytes_(file_.get(), path), in_(bytes_) {}

    // Looks at the first 8 bytes, keeping them, and picks the reader.
    Error start() {
        if (!in_.ensure(8)) return in_.error();
        isTlog_ = in_.data()[0] != codec::v1StartByte && in_.data()[0] != codec::v2StartByte;
        if (isTlog_) reader_.emplace(in_);
        else fr_.emplace(in_);
        return {};
    }

    Result<PacketPtr> Next() override {
        codec::Frame f;
        Error err;
        for (;;) {
            if (isTlog_) {
                std::int64_t us = 0;
                codec::ReadResult r = reader_->read(us, f, err);
                if (r == codec::ReadResult::Frame) {
                    last_ = f.bytes;
                    return frameToPacket(f, Time::FromMicros(us));
                }
                if (r == codec::ReadResult::Error) return err;
            } else {
                codec::ReadResult r = fr_->read(f, err);
                if (r == codec::ReadResult::Frame) {
                    last_ = f.bytes;
                    return frameToPacket(f, Time{});
                }
                if (r == codec::ReadResult::Error) return err;
            }
        }
    }

    bool hasRealTimes() const override { return isTlog_; }
    void setFrameErrorSink(codec::FrameErrorCounts* counts) override {
        if (isTlog_) reader_->setErrorCounts(counts);
        else fr_->setErrorCounts(counts);
    }
    // The frame still sits in the reader's buffer: it only moves during a read.
    std::span<const std::uint8_t> LastFrame() const override { return last_; }

    Error Close() override { return file_.close("close"); }

    bool IsLive() const override { return live_; }

private:
    Fd file_;
    bool live_;
    FdReader bytes_;
    codec::BufferedReader in_;
    std::optional<codec::TlogReader> reader_;
    std::optional<codec::FrameReader> fr_;
    bool isTlog_ = false;
    std::span<const std::uint8_t> last_;
};

}  // namespace

Result<SourcePtr> openFile(const std::string& path, const SourceOptions& opts) {
    // A terminal device read as a file would go through the line discipline
    // (canonical mode, CR/LF translation, whatever rate it has), which mangles
    // frames: it is a serial port. Device files are opened without waiting,
    // so that a modem-control line cannot hold up the open.
    struct stat st {};
    const bool device = ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    if (device && isTerminalDevice(st.st_rdev)) return openSerialWith({path, 0, false}, opts);
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (device ? O_NONBLOCK : 0)));
    if (!file.valid()) return systemError("open " + path, errno);
    if (device) {
        if (::isatty(file.get())) {
            file.reset();
            return openSerialWith({path, 0, false}, opts);
        }
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    }
    // A pipe or a device that is no terminal delivers as its writer sends:
    // treated like a network source (printers write each piece at once).
    struct stat opened {};
    const bool live = ::fstat(file.get(), &opened) == 0 && !S_ISREG(opened.st_mode);
    auto src = std::make_unique<FileSource>(std::move(file), path, live);
    if (Error err = src->start(); err.failed()) return err;
    return SourcePtr(std::move(src));
}

Result<SourcePtr> openStdin() {
    // Read as it comes, never seeking: the first bytes are looked at in the
    // buffer. Only a redirected regular file is sure to arrive at full speed.
    struct stat st{};
    bool live = ::fstat(0, &st) != 0 || !S_ISREG(st.st_mode);
    // A duplicate, so closing the source leaves standard input open.
    Fd in(::fcntl(0, F_DUPFD_CLOEXEC, 0));
    if (!in.valid()) return systemError("standard input", errno);
    auto src = std::make_unique<FileSource>(std::move(in), "standard input", live);
    if (Error err = src->start(); err.failed()) return err;
    return SourcePtr(std::move(src));
}

}  // namespace kelvo
