#include <fmt/format.h>

#include <algorithm>

#include "term/width.hpp"
#include "tui/model.hpp"
#include "tui/styles.hpp"

namespace kelvo {

std::string paint(const Style& style, std::string_view text) {
    std::string opening = term::styleOpening(style);
    if (opening.empty() || text.empty()) return std::string(text);
    opening.append(text);
    opening.append(term::kResetSequence);
    return opening;
}

std::string ruleLine(int width) {
    std::string dashes;
    for (int i = 0; i < width - 4; ++i) dashes += "─";
    return "  " + paint(separatorStyle, dashes);
}

std::string tuiModel::View() {
    if (width == 0) return "initializing…";
    const std::string tabBar = renderTabBar();
    const std::string footer = renderFooter();
    auto breaks = [](const std::string& s) {
        return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
    };
    const int bodyHeight = height - breaks(tabBar) - breaks(footer) - 2;
    std::string body;
    if (activeTab == 0) body = renderStream(bodyHeight);
    else if (activeTab == 1) body = renderBandwidth(bodyHeight);
    else if (activeTab == kLinksTab) body = renderLinksTab(links->shown(), width, bodyHeight);
    return term::joinVertical({tabBar, body, footer});
}

std::string tuiModel::renderTabBar() {
    std::string labels;
    for (int i = 0; i < kTabCount; ++i) {
        const std::string label = fmt::format(" {}:{} ", i + 1, tabNames[i]);
        labels += (i == activeTab ? activeTabStyle : inactiveTabStyle).render(label);
    }
    Style bar = tabBarStyle;
    bar.width = width;
    return bar.render(labels);
}

std::string tuiModel::renderFooter() {
    std::int64_t packets = 0;
    std::chrono::system_clock::time_point start;
    {
        std::lock_guard lock(mu);
        packets = total;
        start = startT;
    }
    const double seconds = std::chrono::duration<double>(clock() - start).count();
    const double average = seconds > 0 ? static_cast<double>(packets) / seconds : 0;
    return paint(mutedStyle,
                 fmt::format("  pkts:{}  avg:{:.0f}/s  tab/1-3:switch  f:filter  g:group  r:rate mode"
                             "  q:quit",
                             packets, average));
}

}  // namespace kelvo
