// Every example the README's Use section and the manual page's EXAMPLES give, run as
// printed against the demo BBS: /srv/bbs (and /var/www/bbs) stand for folders in a
// scratch directory, `dediziru` is this build, and `mail` a stand-in that takes the
// mail and sends nothing. A line with a pipe, a redirection or a `||` runs in bash; any
// other runs on a terminal of its own, the editor quitting with Q. Each must end with
// status 0 and nothing on standard error.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pty_session.h"

namespace {

namespace fs = std::filesystem;
using e2e::PtySession;
using e2e::SessionOptions;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README's command lines: the indented ones of its Use section, without the
// comment after them.
std::vector<std::string> ReadmeExamples() {
    std::istringstream readme(ReadText(DEDIZIRU_SOURCE_DIR "/README.md"));
    std::vector<std::string> examples;
    bool inUse = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("## ")) inUse = line == "## Use";
        if (!inUse || !line.starts_with("    dediziru ")) continue;
        line = line.substr(4, line.find(" # ") - 4);
        while (line.ends_with(' ')) line.pop_back();
        examples.push_back(line);
    }
    return examples;
}

// The manual page's: the lines between .nf and .fi in EXAMPLES, roff's escapes read, a
// line ending in a pipe joined with the next, and a crontab line's five times dropped.
std::vector<std::string> ManualPageExamples() {
    std::istringstream page(ReadText(DEDIZIRU_SOURCE_DIR "/doc/dediziru.1"));
    std::vector<std::string> examples;
    bool inExamples = false, filled = true;
    std::string pending;
    const std::regex cronTimes(R"(^(\S+\s+){5}\s*)");
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with(".SH")) inExamples = line == ".SH EXAMPLES";
        if (!inExamples) continue;
        if (line == ".nf" || line == ".fi") {
            filled = line == ".fi";
            continue;
        }
        if (filled || line.starts_with(".")) continue;
        std::string text;
        for (std::size_t at = 0; at < line.size(); ++at) {
            if (line.compare(at, 2, "\\-") == 0) {
                text += '-';
                ++at;
            } else if (line.compare(at, 4, "\\(aq") == 0) {
                text += '\'';
                at += 3;
            } else if (line.compare(at, 2, "\\e") == 0) {
                text += '\\';
                ++at;
            } else {
                text += line[at];
            }
        }
        pending += pending.empty() ? text : " " + text.substr(text.find_first_not_of(' '));
        if (pending.ends_with("|")) continue;
        if (!pending.starts_with("dediziru")) pending = std::regex_replace(pending, cronTimes, "");
        examples.push_back(pending);
        pending.clear();
    }
    return examples;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

struct Outcome {
    int Status = -1;
    std::string Errors;
};

// In bash, in the scratch directory, with the stand-ins first on PATH.
Outcome RunInShell(const std::string& scratch, const std::string& command) {
    const std::string errors = scratch + "/errors";
    const std::string line = "cd " + scratch + " && PATH=" + scratch + "/bin:/usr/bin:/bin bash -c '" +
                             std::regex_replace(command, std::regex("'"), "'\\''") + "' >/dev/null 2>" + errors +
                             " </dev/null";
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 1000, ReadText(errors)};
}

// On a terminal of its own: the editor (no command given) is quit with Q once it shows
// today's record; a command runs to its end.
Outcome RunOnTerminal(const std::string& scratch, const std::string& command) {
    std::istringstream words(command);
    SessionOptions options;
    std::string word;
    words >> word;  // dediziru
    while (words >> word) options.Arguments.push_back(word);
    const bool editor = options.Arguments.empty() || options.Arguments[0].starts_with("-");
    PtySession session(scratch, options);
    if (editor) {
        EXPECT_TRUE(session.WaitUntil([&] { return session.RowText(7).find("Today's") != std::string::npos; }))
            << session.Dump();
        session.Send("q");
    }
    const std::optional<int> status = session.WaitForExit();
    const bool refused = session.Output().find("dediziru:") != std::string::npos;
    return {status.value_or(-1), refused ? session.Output() : ""};
}

TEST(DocExamples, EveryExampleRunsAsPrinted) {
    char pattern[] = "/tmp/dediziru-examples-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string scratch = pattern;
    const std::string bbs = scratch + "/srv/bbs";
    fs::create_directories(scratch + "/bin");
    fs::create_directories(scratch + "/var/www/bbs");
    fs::create_directories(scratch + "/srv");
    ASSERT_EQ(std::system((std::string(SAMPLE_TOOL_BINARY) + " " + bbs + " >/dev/null").c_str()), 0);
    // A backup as two saves in a row leave it, so restore has one to look at.
    fs::copy_file(bbs + "/gfiles/Hist.dat", bbs + "/gfiles/HISTREC.BAK");
    fs::create_symlink(DEDIZIRU_BINARY, scratch + "/bin/dediziru");
    {
        std::ofstream mail(scratch + "/bin/mail");
        mail << "#!/bin/sh\ncat >/dev/null\n";
    }
    fs::permissions(scratch + "/bin/mail", fs::perms::owner_all);

    std::vector<std::string> examples = ReadmeExamples();
    const std::vector<std::string> manual = ManualPageExamples();
    ASSERT_GE(examples.size(), 10u) << "the README's examples were not found";
    ASSERT_GE(manual.size(), 4u) << "the manual page's examples were not found";
    examples.insert(examples.end(), manual.begin(), manual.end());
    for (std::string example : examples) {
        SCOPED_TRACE(example);
        ReplaceAll(example, "/srv/bbs", bbs);
        ReplaceAll(example, "/var/www/bbs", scratch + "/var/www/bbs");
        const bool shell = example.find_first_of("|<>$") != std::string::npos;
        const Outcome outcome = shell ? RunInShell(scratch, example) : RunOnTerminal(scratch, example);
        EXPECT_EQ(outcome.Status, 0) << outcome.Errors;
        EXPECT_EQ(outcome.Errors, "");
    }
    fs::remove_all(scratch);
}

}  // namespace
