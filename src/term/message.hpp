// Events of the terminal UI event loop. The loop's own kinds are below; a
// program adds its own by deriving from Msg, and tells them apart with msgAs.
#pragma once

#include <memory>
#include <string>

namespace kelvo::term {

struct Msg {
    virtual ~Msg() = default;
};
using MsgPtr = std::shared_ptr<const Msg>;

// One key by name: printable keys by their character ("q", "1", "é"), others by
// name ("enter", "esc", "tab", "up", "ctrl+c", "shift+tab", "alt+x", "f5").
struct KeyMsg final : Msg {
    explicit KeyMsg(std::string name) : key(std::move(name)) {}
    std::string key;
};

// Text pasted into the terminal, as one event.
struct PasteMsg final : Msg {
    explicit PasteMsg(std::string pasted) : text(std::move(pasted)) {}
    std::string text;
};

// The window's size: one at start and one after every resize.
struct WindowSizeMsg final : Msg {
    WindowSizeMsg(int cols, int lines) : columns(cols), rows(lines) {}
    int columns;
    int rows;
};

// Ends the run when it reaches the loop; Update never sees it.
struct QuitMsg final : Msg {};

template <class T>
const T* msgAs(const MsgPtr& msg) {
    return dynamic_cast<const T*>(msg.get());
}

template <class T, class... Args>
MsgPtr makeMsg(Args&&... args) {
    return std::make_shared<const T>(std::forward<Args>(args)...);
}

}  // namespace kelvo::term
