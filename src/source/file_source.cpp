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

// A file at full speed is read in pieces of this size: a system call per
// 4096 bytes cost as much as decoding them.
constexpr std::size_t kFileBuffer = 64 * 1024;

class FileSource : public Source {
public:
    // A regular file opened by path: read at offsets, so that it can be
    // shared with parallel readers.
    FileSource(std::shared_ptr<RandomAccessInput> input, Fd* owned)
        : input_(std::move(input)), range_(std::make_unique<RangeReader>(*input_, 0)),
          in_(*range_, kFileBuffer) {
        if (owned != nullptr) file_ = std::move(*owned);
    }
    // A descriptor read in order (standard input); live: a pipe or terminal
    // whose bytes may come slowly.
    FileSource(Fd file, const std::string& path, bool live)
        : file_(std::move(file)), live_(live),
          stream_(std::make_unique<FdReader>(file_.get(), path)),
          in_(*stream_, live ? codec::BufferedReader::defaultCapacity : kFileBuffer) {}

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
                    if (selector_ != nullptr && !selector_->wants(f)) {
                        selector_->declined(f, Time::FromMicros(us));
                        continue;
                    }
                    last_ = f.bytes;
                    return packets_.make(f, Time::FromMicros(us));
                }
                if (r == codec::ReadResult::Error) return err;
            } else {
                codec::ReadResult r = fr_->read(f, err);
                if (r == codec::ReadResult::Frame) {
                    if (selector_ != nullptr && !selector_->wants(f)) {
                        selector_->declined(f, Time{});
                        continue;
                    }
                    last_ = f.bytes;
                    return packets_.make(f, Time{});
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
    void setFrameSelector(FrameSelector* selector) override { selector_ = selector; }

    std::optional<FileAccess> fileAccess() const override {
        if (!input_) return std::nullopt;
        return FileAccess{input_, isTlog_};
    }
    // The frame still sits in the reader's buffer: it only moves during a read.
    std::span<const std::uint8_t> LastFrame() const override { return last_; }

    Error Close() override { return file_.close("close"); }

    bool IsLive() const override { return live_; }

private:
    std::shared_ptr<RandomAccessInput> input_;  // null for a stream
    Fd file_;
    bool live_ = false;
    std::unique_ptr<RangeReader> range_;
    std::unique_ptr<FdReader> stream_;
    codec::BufferedReader in_;
    std::optional<codec::TlogReader> reader_;
    std::optional<codec::FrameReader> fr_;
    bool isTlog_ = false;
    FrameSelector* selector_ = nullptr;
    PacketRecycler packets_;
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
    struct stat opened {};
    if (::fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode)) {
        // A regular file reads with pread through the descriptor the source
        // owns, so that parallel readers can share it.
        auto input = std::make_shared<FdInput>(file.get(),
                                               static_cast<std::uint64_t>(opened.st_size), path);
        auto src = std::make_unique<FileSource>(std::move(input), &file);
        if (Error err = src->start(); err.failed()) return err;
        return SourcePtr(std::move(src));
    }
    // A pipe or a device that is no terminal delivers as its writer sends:
    // treated like a network source (printers write each piece at once).
    auto src = std::make_unique<FileSource>(std::move(file), path, true);
    if (Error err = src->start(); err.failed()) return err;
    return SourcePtr(std::move(src));
}

Result<SourcePtr> openInput(std::shared_ptr<RandomAccessInput> input) {
    auto src = std::make_unique<FileSource>(std::move(input), nullptr);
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
