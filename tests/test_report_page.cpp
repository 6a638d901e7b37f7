// The report's page in headless Chromium, at a phone's 390 CSS px, at 1000 and at 1280,
// in the light and the dark scheme: axe-core finds nothing, no table reaches past the
// screen (so none scrolls sideways), and no text is drawn below 11 CSS px. The page is
// shown in a frame of exactly that width, as Chromium's own window can't be made that
// narrow; tests/page_check.js does the looking, inside the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "report_output.h"

namespace {

// Chromium headless, with nothing of its own running beside the page; the sandbox
// can't start as root, and only there is it left off.
std::string Chromium(const std::string& profile, const std::string& options) {
    return std::string("chromium --headless --disable-gpu --no-first-run --disable-background-networking "
                       "--disable-component-update --disable-sync") +
           (geteuid() == 0 ? " --no-sandbox" : "") + " --user-data-dir=" + profile + " " + options;
}

TEST(ReportPage, AxeCleanAndFitsEveryWidthInBothSchemes) {
    if (access("/usr/bin/chromium", X_OK) != 0) {
        if (std::getenv("CI") != nullptr) FAIL() << "chromium is not installed (tools/install-deps.sh --tests)";
        GTEST_SKIP() << "chromium is not installed";
    }
    if (access(AXE_CORE_SCRIPT, R_OK) != 0) {
        if (std::getenv("CI") != nullptr) FAIL() << AXE_CORE_SCRIPT << ": not installed (tools/test.sh installs it)";
        GTEST_SKIP() << AXE_CORE_SCRIPT << ": not installed (npm install --prefix build/axe axe-core@4)";
    }
    ScratchDir scratch;
    const std::string bbs = scratch / "bbs";
    ASSERT_EQ(std::system((std::string(SAMPLE_TOOL_BINARY) + " " + bbs + " >/dev/null").c_str()), 0);
    // The demo BBS's page over a year, and a month of it with every list and tie.
    struct Page {
        const char* Name;
        const char* Options;
    };
    const Page pages[] = {{"year", "--days 365"}, {"month", "--days 30 --months 3"}};
    for (const Page& page : pages) {
        std::string html = CommandOutput(std::string(DEDIZIRU_BINARY) + " -C " + bbs + " report --format html " + page.Options);
        ASSERT_NE(html.find("</html>"), std::string::npos);
        // The copy looked at runs scripts, which the page's own policy forbids.
        const std::size_t policy = html.find("<meta http-equiv=\"Content-Security-Policy\"");
        ASSERT_NE(policy, std::string::npos);
        html.erase(policy, html.find('\n', policy) + 1 - policy);
        html.replace(html.find("</body>"), 7,
                     std::string("<script src=\"file://") + AXE_CORE_SCRIPT + "\"></script><script src=\"file://" +
                         PAGE_CHECK_SCRIPT + "\"></script></body>");
        WriteFileBytes(scratch / (std::string(page.Name) + ".html"), html);
    }
    struct Look {
        std::string Page;
        int Width;
        bool Dark;
        std::string Command;
        FILE* Pipe = nullptr;
    };
    std::vector<Look> looks;
    for (const Page& page : pages)
        for (const int width : {390, 1000, 1280})
            for (const bool dark : {false, true}) {
                const std::string name = std::string(page.Name) + "-" + std::to_string(width) + (dark ? "-dark" : "");
                WriteFileBytes(scratch / (name + "-frame.html"),
                               "<!DOCTYPE html><html><body style=\"margin:0\"><iframe title=\"report\" src=\"" +
                                   std::string(page.Name) + ".html\" style=\"border:0;width:" + std::to_string(width) +
                                   "px;height:3000px\"></iframe><pre id=\"checked\"></pre><script>"
                                   "addEventListener('message',e=>{document.getElementById('checked').textContent=e.data})"
                                   "</script></body></html>");
                looks.push_back({page.Name, width, dark,
                                 Chromium(scratch / ("profile-" + name),
                                          "--hide-scrollbars --window-size=" + std::to_string(width + 40) + ",800 " +
                                              (dark ? "--force-dark-mode " : "") +
                                              "--virtual-time-budget=60000 --dump-dom file://" +
                                              (scratch / (name + "-frame.html")) + " 2>/dev/null")});
            }
    // Side by side: each Chromium has its own profile.
    for (Look& look : looks) look.Pipe = popen(look.Command.c_str(), "r");
    for (Look& look : looks) {
        SCOPED_TRACE(look.Page + " at " + std::to_string(look.Width) + " px" + (look.Dark ? ", dark" : ", light"));
        std::string dom;
        if (look.Pipe != nullptr) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, look.Pipe)) > 0;) dom.append(buffer, n);
            pclose(look.Pipe);
        }
        const std::size_t start = dom.find("<pre id=\"checked\">");
        const std::size_t end = dom.find("</pre>", start);
        ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << dom.substr(0, 2000);
        std::string json = dom.substr(start + 18, end - start - 18);
        for (const auto& [entity, c] : {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
            for (std::size_t at; (at = json.find(entity)) != std::string::npos;) json.replace(at, std::strlen(entity), c);
        const nlohmann::json checked = nlohmann::json::parse(json, nullptr, false);
        ASSERT_FALSE(checked.is_discarded()) << json;
        EXPECT_EQ(checked["width"], look.Width);
        EXPECT_EQ(checked["dark"], look.Dark);
        for (const auto& problem : checked["problems"]) ADD_FAILURE() << problem.get<std::string>();
    }
}

}  // namespace
