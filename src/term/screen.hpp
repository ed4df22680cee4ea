// Turns successive views into the bytes that update the screen: only lines
// that changed since the last frame are written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvo::term {

// One line as it may be drawn: control characters that would move the cursor
// dropped, cut at columns screen columns (never wrapped), and any styling it
// opened closed with a reset.
std::string fitLine(std::string_view line, int columns);

class FrameRenderer {
public:
    // The bytes that turn the screen last drawn into this view: for each
    // changed line, cursor placement, the line and a clear to its end. Lines
    // past rows are not drawn. Empty when nothing changed.
    std::string render(std::string_view view, int columns, int rows);
    // Forgets the screen, so the next frame clears it and draws every line
    // (after a resize, or when something else wrote to the screen).
    void invalidate();

private:
    std::vector<std::string> lines_;
    int columns_ = -1;
    int rows_ = -1;
    bool repaint_ = true;
};

}  // namespace kelvo::term
