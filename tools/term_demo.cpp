// A small full-screen program on the terminal layer: counts the keys pressed,
// shows the last one and the window size, and quits on "q" or ctrl+c. The
// end-to-end tests drive it under tmux; "!" aborts to test the crash path.
#include <cstdlib>
#include <fmt/format.h>
#include <unistd.h>

#include <variant>

#include "term/program.hpp"
#include "base/sanitize.hpp"
#include "term/style.hpp"

namespace {

using namespace kelvo::term;

using DemoMsg = std::variant<KeyMsg, PasteMsg, WindowSizeMsg>;

class CounterModel : public Model<DemoMsg> {
public:
    Cmd Init() override { return {}; }

    Cmd Update(DemoMsg msg) override {
        return std::visit(overloaded{
                              [&](const WindowSizeMsg& size) {
                                  columns_ = size.columns;
                                  rows_ = size.rows;
                                  return Cmd{};
                              },
                              [&](const KeyMsg& key) {
                                  ++keys_;
                                  last_ = key.key;
                                  if (key.key == "q" || key.key == "ctrl+c") return Cmd::quit();
                                  // Lets the tests check the crash path.
                                  if (key.key == "!") std::abort();
                                  return Cmd{};
                              },
                              [&](const PasteMsg& paste) {
                                  last_ = "paste " + paste.text;
                                  return Cmd{};
                              },
                          },
                          msg);
    }

    std::string_view View() override {
        const Style title{.foreground = 220, .bold = true};
        const Style box{.paddingLeft = 1, .paddingRight = 1, .border = BorderSet::rounded,
                        .borderForeground = 238};
        screen_ = joinVertical({
            title.render("term demo") +
                fmt::format("  pid:{}  size:{}x{}", ::getpid(), columns_, rows_),
            box.render(fmt::format("keys:{}  last:{}", keys_, kelvo::sanitizeForTerminal(last_))),
            "press q to quit",
        });
        return screen_;
    }

private:
    int columns_ = 0;
    int rows_ = 0;
    int keys_ = 0;
    std::string last_ = "(none)";
    std::string screen_;
};

}  // namespace

int main() {
    CounterModel model;
    if (kelvo::Error err = Program<DemoMsg>(model).run(); err.failed()) {
        fmt::print(stderr, "term_demo: {}\n", err.message());
        return 1;
    }
    return 0;
}
