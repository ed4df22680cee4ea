/*
 * Writes formatted output to a file descriptor. When color is switched off for the whole process,
 * terminal escape sequences are first removed in place. writeOutput repeats write calls until
 * every byte is written.
 */
#include "output/write.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/system_error.hpp"

namespace kelvo {
namespace {

std::atomic<bool> colorOn{true};

}  // namespace

bool outputColorEnabled() { return colorOn.load(std::memory_order_relaxed); }
void setOutputColor(bool on) { colorOn.store(on, std::memory_order_relaxed); }

// Compacts the text in place, with out never ahead of in, so memmove handles the overlap. Only
// complete sequences of the form ESC '[' followed by bytes 0x20-0x3F and one final byte 0x40-0x7E
// are dropped. For example, "\033[1;31mX" becomes "X".
void stripEscapes(std::string& text) {
    char* const begin = text.data();
    char* const end = begin + text.size();
    char* esc = static_cast<char*>(std::memchr(begin, '\033', text.size()));
    // With no ESC at all, the text is left untouched.
    if (esc == nullptr) return;
    char* out = esc;
    char* in = esc;
    while (in < end) {
        if (*in != '\033') {
            // Copy up to the next escape in one go.
            char* next = static_cast<char*>(std::memchr(in, '\033', static_cast<std::size_t>(end - in)));
            if (next == nullptr) next = end;
            std::memmove(out, in, static_cast<std::size_t>(next - in));
            out += next - in;
            in = next;
            continue;
        }
        char* p = in + 1;
        if (p < end && *p == '[') {
            ++p;
            while (p < end && static_cast<unsigned char>(*p) >= 0x20 &&
                   static_cast<unsigned char>(*p) <= 0x3F) {
                ++p;
            }
            if (p < end && static_cast<unsigned char>(*p) >= 0x40 &&
                static_cast<unsigned char>(*p) <= 0x7E) {
                in = p + 1;  // a whole sequence: dropped
                continue;
            }
        }
        *out++ = *in++;  // a lone ESC stays
    }
    text.resize(static_cast<std::size_t>(out - begin));
}

Error writeOutput(int fd, std::string& text) {
    if (!outputColorEnabled()) stripEscapes(text);
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked. The loop resumes from done, and a write cut short
        // by a signal (EINTR) is retried.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemError("write", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace kelvo
