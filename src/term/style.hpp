// Text styles for the live view: palette colours, bold, underline, padding,
// borders and a fixed width, rendered to terminal escape sequences.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvo::term {

enum class BorderSet { none, normal, rounded };

// Attributes applied to a text by render(). Colours are 256-colour palette
// indexes; -1 leaves the terminal's own colour.
struct Style {
    int foreground = -1;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    int paddingLeft = 0;   // blank columns added left of every line
    int paddingRight = 0;  // blank columns added right of every line
    BorderSet border = BorderSet::none;
    bool borderTop = true;
    bool borderRight = true;
    bool borderBottom = true;
    bool borderLeft = true;
    int borderForeground = -1;
    // Width of each line inside the border, padding included; longer lines
    // wrap at it, shorter ones are filled with spaces. 0: as wide as the text.
    int width = 0;

    // The text with these attributes: every line is filled to the widest line
    // (or to width), padded, and framed by the border's chosen sides.
    std::string render(std::string_view text) const;
};

// Blocks one above the other, left-aligned; every line filled with spaces on
// the right to the widest line of all blocks.
std::string joinVertical(const std::vector<std::string>& blocks);
// The same into out, whose memory is reused (a screen rebuilt many times a second).
void joinVertical(std::string& out, const std::vector<std::string>& blocks);

// The escape sequences that switch the attributes on; empty when colour is off
// or the style has none.
std::string styleOpening(const Style& style);
inline constexpr std::string_view kResetSequence = "\x1b[0m";

// The colour switch: when off, styles draw the same layout without any escape
// sequence. Starts as detectColorSupport() says; tests set it explicitly.
bool colorEnabled();
void setColorEnabled(bool enabled);
// False when NO_COLOR is set and non-empty, or TERM is unset or "dumb".
bool detectColorSupport();

}  // namespace kelvo::term
