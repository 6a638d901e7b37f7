// The house as its includes build it: src/data/ includes nothing above it, src/screen/
// nothing from src/editor/, the screen's ground floor (console, text, code page) nothing
// else of the screen's, no two rooms include each other by any path, and the design
// document names every room there is.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path Source = fs::path(DEDIZIRU_SOURCE_DIR) / "src";

// A room: a file's path under src/ without its extension ("data/load").
using Includes = std::map<std::string, std::set<std::string>>;

Includes ReadIncludes() {
    Includes includes;
    const std::regex include(R"(^\s*#\s*include\s+"([^"]+)\.h")");
    for (const auto& entry : fs::recursive_directory_iterator(Source)) {
        const fs::path path = entry.path();
        if (path.extension() != ".h" && path.extension() != ".cpp") continue;
        const std::string room = fs::relative(path, Source).replace_extension().string();
        std::set<std::string>& targets = includes[room];
        std::ifstream file(path);
        for (std::string line; std::getline(file, line);) {
            std::smatch match;
            if (std::regex_search(line, match, include) && match[1] != room) targets.insert(match[1]);
        }
    }
    return includes;
}

int Floor(const std::string& room) {
    static const std::set<std::string> ground = {"screen/console", "screen/text", "screen/codepage"};
    if (room.starts_with("data/")) return 0;
    if (ground.count(room) != 0) return 1;
    if (room.starts_with("screen/")) return 2;
    return 3;
}

// A path from `from` back to itself, or empty.
std::vector<std::string> LoopThrough(const Includes& includes, const std::string& from) {
    std::vector<std::string> path = {from};
    std::set<std::string> seen;
    std::function<bool(const std::string&)> walk = [&](const std::string& room) {
        const auto found = includes.find(room);
        if (found == includes.end()) return false;
        for (const std::string& next : found->second) {
            path.push_back(next);
            if (next == from) return true;
            if (seen.insert(next).second && walk(next)) return true;
            path.pop_back();
        }
        return false;
    };
    return walk(from) ? path : std::vector<std::string>{};
}

std::string Joined(const std::vector<std::string>& rooms) {
    std::string text;
    for (const std::string& room : rooms) text += (text.empty() ? "" : " -> ") + room;
    return text;
}

}  // namespace

TEST(Layout, IncludesPointDown) {
    const Includes includes = ReadIncludes();
    ASSERT_FALSE(includes.empty());
    for (const auto& [room, targets] : includes) {
        for (const std::string& target : targets) {
            EXPECT_TRUE(fs::exists(Source / (target + ".h"))) << room << " includes " << target << ".h, which is not there";
            // The ground floor's rooms may include one another; a floor never one above it.
            const bool sameGround = Floor(room) == 1 && Floor(target) == 1;
            EXPECT_TRUE(Floor(target) < Floor(room) || (Floor(target) == Floor(room) && (Floor(room) != 1 || sameGround)))
                << room << " includes " << target << ", a floor above it";
        }
    }
}

TEST(Layout, NoIncludeLoops) {
    const Includes includes = ReadIncludes();
    for (const auto& [room, targets] : includes) {
        const std::vector<std::string> loop = LoopThrough(includes, room);
        EXPECT_TRUE(loop.empty()) << "an include loop: " << Joined(loop);
    }
}

// Every room under src/ is named, in backquotes, in the design document's map.
TEST(Layout, TheDesignDocumentNamesEveryRoom) {
    std::ifstream page(fs::path(DEDIZIRU_SOURCE_DIR) / "doc/design.md");
    const std::string design{std::istreambuf_iterator<char>(page), {}};
    ASSERT_FALSE(design.empty());
    for (const auto& [room, targets] : ReadIncludes()) {
        const std::string name = fs::path(room).filename().string();
        if (name == "main") continue;  // the entry, named as such
        const bool named = design.find("`" + name + "`") != std::string::npos ||
                           design.find("`" + name + ".h`") != std::string::npos;
        EXPECT_TRUE(named) << room << " is not in doc/design.md";
    }
}
