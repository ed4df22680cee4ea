// Message definitions loaded at run time (--dialect FILE.xml): each file is
// read with its includes, checked, placed on the wire by the codec's rules
// and merged with the compiled catalogue. A loaded message replaces the
// compiled one of the same id, a loaded enum the compiled one of the same
// name; new ids are added.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "codec/catalogue.hpp"

namespace kelvo::dialect {

// A merged catalogue and the storage its tables point into.
class LoadedCatalogue {
public:
    const codec::Catalogue& catalogue() const { return view_; }

private:
    friend class Builder;
    std::deque<std::string> strings_;
    std::vector<std::vector<codec::EnumEntry>> entries_;
    std::vector<codec::EnumDef> enums_;
    std::vector<std::vector<codec::FieldDef>> fields_;
    std::vector<std::vector<std::uint8_t>> sortedByName_;
    std::vector<codec::MessageDef> messages_;
    std::vector<std::uint32_t> sortedIds_;
    std::vector<std::uint16_t> indexById_;
    std::vector<std::uint16_t> enumsByName_;
    codec::Catalogue view_;
};

// Loads the files in order, with their includes, over the compiled
// catalogue. Errors read "dialect FILE:LINE: what" (or "dialect FILE: what"),
// and nothing is kept of a load that fails.
Result<std::unique_ptr<LoadedCatalogue>> loadDialects(const std::vector<std::string>& paths);

// Loads the files and makes the result the active catalogue for the rest of
// the process. No files: nothing happens, the compiled catalogue stays.
Error useDialects(const std::vector<std::string>& paths);

}  // namespace kelvo::dialect
