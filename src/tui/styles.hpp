// The live view's text styles. Colours are 256-colour palette indexes.
#pragma once

#include <string>
#include <string_view>

#include "term/style.hpp"

namespace kelvo {

using term::BorderSet;
using term::Style;

inline const Style inactiveTabStyle{.foreground = 240, .paddingLeft = 2, .paddingRight = 2};
inline const Style activeTabStyle{
    .foreground = 220, .bold = true, .underline = true, .paddingLeft = 2, .paddingRight = 2};
// Its width is set to the window's each time the bar is drawn.
inline const Style tabBarStyle{.border = BorderSet::normal,
                               .borderTop = false,
                               .borderRight = false,
                               .borderBottom = true,
                               .borderLeft = false,
                               .borderForeground = 238};
inline const Style headerStyle{.foreground = 39, .bold = true};
inline const Style separatorStyle{.foreground = 238};
inline const Style sourceStyle{.foreground = 82};
inline const Style messageStyle{.foreground = 213};
inline const Style rateStyle{.foreground = 208};
inline const Style groupStyle{.foreground = 39};
inline const Style mutedStyle{.foreground = 240};
inline const Style errorStyle{.foreground = 196};
inline const Style valueStyle{.foreground = 220, .bold = true};
inline const Style filterBoxStyle{.paddingLeft = 1,
                                  .paddingRight = 1,
                                  .border = BorderSet::rounded,
                                  .borderForeground = 238};
inline const Style filterBoxFocusedStyle{.paddingLeft = 1,
                                         .paddingRight = 1,
                                         .border = BorderSet::rounded,
                                         .borderForeground = 220};
inline const Style barIdleStyle{.foreground = 39};
inline const Style barActiveStyle{.foreground = 208};
inline const Style axisStyle{.foreground = 240};

// A one-line text with a style's colours and attributes only (no padding,
// border or width): the cheap form for the many small pieces of a frame.
std::string paint(const Style& style, std::string_view text);

// Two spaces and width - 4 (at least none) rule characters in separatorStyle.
std::string ruleLine(int width);

}  // namespace kelvo
