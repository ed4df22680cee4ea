// Events of the terminal UI event loop. A program's messages are one
// std::variant that holds these three kinds and its own, visited in its Update.
#pragma once

#include <string>
#include <type_traits>

namespace kelvo::term {

// One key by name: printable keys by their character ("q", "1", "é"), others by
// name ("enter", "esc", "tab", "up", "ctrl+c", "shift+tab", "alt+backspace", "f5").
struct KeyMsg {
    std::string key;
};

// Text pasted into the terminal, as one event.
struct PasteMsg {
    std::string text;
};

// The window's size: one at start and one after every resize.
struct WindowSizeMsg {
    int columns = 0;
    int rows = 0;
};

// A message variant the loop can fill with its own events.
template <class Msg>
concept LoopMessage = std::is_constructible_v<Msg, KeyMsg> &&
                      std::is_constructible_v<Msg, PasteMsg> &&
                      std::is_constructible_v<Msg, WindowSizeMsg> && std::is_move_constructible_v<Msg>;

// Builds a visitor from lambdas, one per alternative.
template <class... Fs>
struct overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

}  // namespace kelvo::term
