// Every test starts on a terminal without colours, whatever TERM and NO_COLOR
// say where the tests run; tests that want colours switch them on.
#include <gtest/gtest.h>

#include "output/write.hpp"
#include "term/style.hpp"

namespace {

class NoColourEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        kelvo::term::setColorEnabled(false);
        kelvo::setOutputColor(true);  // plain-text printers: escapes as written
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new NoColourEnvironment);

}  // namespace
