/*
 * Shared drawing helpers and the model's top-level screen. View measures the tab bar and footer to
 * size the body, renders the active tab, and joins the three into the member screen_. The returned
 * view points into screen_, so the next call overwrites it. paint wraps text in a style's opening
 * and reset; ruleLine and the footer are built on it.
 */
#include <fmt/format.h>

#include <algorithm>

#include "term/width.hpp"
#include "tui/model.hpp"
#include "tui/styles.hpp"

namespace kelvo {

std::string paint(const Style& style, std::string_view text) {
    std::string opening = term::styleOpening(style);
    // Neither an empty style nor empty text gets escapes, so no stray reset is written.
    if (opening.empty() || text.empty()) return std::string(text);
    opening.append(text);
    opening.append(term::kResetSequence);
    return opening;
}

std::string ruleLine(int width) {
    std::string dashes;
    // Two leading spaces plus width - 4 dashes. A width of 4 or less draws no dashes.
    for (int i = 0; i < width - 4; ++i) dashes += "─";
    return "  " + paint(separatorStyle, dashes);
}

std::string_view tuiModel::View() {
    // Until the first window-size message, width_ stays 0.
    if (width_ == 0) return "initializing…";
    const std::string tabBar = renderTabBar();
    const std::string footer = renderFooter();
    auto breaks = [](const std::string& s) {
        return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
    };
    // Each of the tab bar and footer takes one line more than its newline count. With a height of
    // 24 and single-line bar and footer, the body gets 22.
    const int bodyHeight = height_ - breaks(tabBar) - breaks(footer) - 2;
    std::string body;
    switch (activeTab_) {
    case Tab::stream: body = renderStream(bodyHeight); break;
    case Tab::bandwidth: body = renderBandwidth(bodyHeight); break;
    case Tab::links: body = renderLinksTab(links_.shown(), width_, bodyHeight); break;
    }
    term::joinVertical(screen_, {tabBar, body, footer});
    return screen_;
}

std::string tuiModel::renderTabBar() {
    std::string labels;
    for (int i = 0; i < kTabCount; ++i) {
        const std::string label = fmt::format(" {}:{} ", i + 1, tabNames[i]);
        // This relies on the order of Tab matching tabNames.
        const bool active = i == static_cast<int>(activeTab_);
        labels += (active ? activeTabStyle : inactiveTabStyle).render(label);
    }
    Style bar = tabBarStyle;
    bar.width = width_;
    return bar.render(labels);
}

std::string tuiModel::renderFooter() {
    const std::int64_t packets = pkts_.stored();
    constexpr std::string_view keys = "  tab/1-3:switch  f:filter  g:group  r:rate mode  q:quit";
    // Once the source has ended an average over the time since would only
    // fall: the footer says the input ended instead.
    if (inputEnded_) return paint(mutedStyle, fmt::format("  pkts:{}  end of input{}", packets, keys));
    const double seconds = std::chrono::duration<double>(clock_() - startT_).count();
    // Guards against dividing by zero when no time has passed since start.
    const double average = seconds > 0 ? static_cast<double>(packets) / seconds : 0;
    return paint(mutedStyle, fmt::format("  pkts:{}  avg:{:.0f}/s{}", packets, average, keys));
}

}  // namespace kelvo
