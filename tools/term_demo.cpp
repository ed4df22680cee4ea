// A small full-screen program on the terminal layer: counts the keys pressed,
// shows the last one and the window size, and quits on "q" or ctrl+c. The
// end-to-end tests drive it under tmux; "!" aborts to test the crash path.
#include <cstdlib>
#include <fmt/format.h>
#include <unistd.h>

#include "base/sanitize.hpp"
#include "term/program.hpp"
#include "term/style.hpp"

namespace {

using namespace kelvo::term;

class CounterModel : public Model {
public:
    Cmd Init() override { return {}; }

    Cmd Update(const MsgPtr& msg) override {
        if (const auto* size = msgAs<WindowSizeMsg>(msg)) {
            columns_ = size->columns;
            rows_ = size->rows;
        } else if (const auto* key = msgAs<KeyMsg>(msg)) {
            ++keys_;
            last_ = key->key;
            if (key->key == "q" || key->key == "ctrl+c") return quit();
            if (key->key == "!") std::abort();  // lets the tests check the crash path
        } else if (const auto* paste = msgAs<PasteMsg>(msg)) {
            last_ = "paste " + paste->text;
        }
        return {};
    }

    std::string View() override {
        const Style title{.foreground = 220, .bold = true};
        const Style box{.paddingLeft = 1, .paddingRight = 1, .border = BorderSet::rounded,
                        .borderForeground = 238};
        return joinVertical({
            title.render("term demo") +
                fmt::format("  pid:{}  size:{}x{}", ::getpid(), columns_, rows_),
            box.render(fmt::format("keys:{}  last:{}", keys_, kelvo::sanitizeForTerminal(last_))),
            "press q to quit",
        });
    }

private:
    int columns_ = 0;
    int rows_ = 0;
    int keys_ = 0;
    std::string last_ = "(none)";
};

}  // namespace

int main() {
    CounterModel model;
    if (kelvo::Error err = Program(model).run(); err.failed()) {
        fmt::print(stderr, "term_demo: {}\n", err.message());
        return 1;
    }
    return 0;
}
