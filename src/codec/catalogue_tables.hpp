// The generated tables behind catalogue.hpp; only catalogue.cpp and the
// generated file include this.
#pragma once

#include "codec/catalogue.hpp"

namespace kelvo::codec::tables {

extern const Catalogue builtin;

}  // namespace kelvo::codec::tables
