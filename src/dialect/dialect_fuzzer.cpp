// Fuzzes the dialect loader: one definition file read, checked, placed on
// the wire and merged (its includes of built-in files served from the tables).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dialect/dialect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/kelvo_dialect_fuzz_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (made == nullptr) std::abort();
        return std::string(made);
    }();
    const std::string path = dir + "/input.xml";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    auto loaded = kelvo::dialect::loadDialects({path});
    if (loaded.ok()) {
        // Every message the merge made is whole: lengths within a payload,
        // every field inside the maximum length.
        for (const auto& m : loaded.value()->catalogue().messages) {
            if (m.minLen > m.maxLen) __builtin_trap();
            for (const auto& fd : m.fields)
                if (fd.wireOffset + fd.wireSize() > m.maxLen) __builtin_trap();
        }
    } else if (loaded.error().message().empty()) {
        __builtin_trap();
    }
    return 0;
}
