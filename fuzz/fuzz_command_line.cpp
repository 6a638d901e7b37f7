// Reading any command line: the arguments are the input split at its NUL bytes. Whatever
// they hold, a refusal is one line of printable, well-formed UTF-8 (an argument's control
// bytes come out escaped, never raw, as they would reach the terminal), what is accepted
// is within range, and reading the same line twice gives the same answer: getopt's state
// is fresh for each read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editor/command_line.h"
#include "editor/day_fields.h"
#include "fuzz_input.h"

namespace {

constexpr std::size_t MaxArguments = 32;

// Length of one well-formed UTF-8 character at text of a printable code point (no C0 or
// C1 control, no DEL), or 0.
std::size_t PrintableCharacter(const unsigned char* text, std::size_t left) {
    const unsigned char lead = text[0];
    if (lead >= 0x20 && lead < 0x7F) return 1;
    const std::size_t length = lead > 0xF4 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || length > left) return 0;
    uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (text[i] & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return code >= 0xA0 ? length : 0;
}

void CheckMessage(const UsageError& error) {
    const char* text = error.Text.data();
    const std::size_t length = strnlen(text, error.Text.size());
    if (length == error.Text.size()) FuzzFailure("message not terminated");
    if (length == 0) FuzzFailure("refused without a message");
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t at = 0; at < length;) {
        const std::size_t n = PrintableCharacter(bytes + at, length - at);
        if (n == 0) FuzzFailure("message byte " + std::to_string(at) + " is not printable UTF-8: " + text);
        at += n;
    }
}

bool Same(const CommandLine& a, const CommandLine& b) {
    return a.Which == b.Which && a.Directory == b.Directory && a.ViewOnly == b.ViewOnly &&
           a.Format == b.Format && a.ChartField == b.ChartField && a.ChartDays == b.ChartDays &&
           a.AssumeYes == b.AssumeYes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments = {"dediziru"};
    if (size > 0) arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            arguments.back() += static_cast<char>(data[i]);
        } else if (arguments.size() < MaxArguments) {
            arguments.emplace_back();
        } else {
            break;
        }
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(arguments.size());

    CommandLine first, second;
    UsageError firstError, secondError;
    const bool accepted = ParseCommandLine(argc, argv.data(), first, firstError);
    const bool again = ParseCommandLine(argc, argv.data(), second, secondError);
    if (accepted != again) FuzzFailure("the same line read twice gave two answers");
    if (!accepted) {
        CheckMessage(firstError);
        if (std::strcmp(firstError.Text.data(), secondError.Text.data()) != 0)
            FuzzFailure("the same line read twice gave two messages");
        return 0;
    }
    if (!Same(first, second)) FuzzFailure("the same line read twice gave two command lines");
    if (first.Which == Command::Chart &&
        (first.ChartField < 0 || first.ChartField >= static_cast<int>(DayFields.size())))
        FuzzFailure("chart accepted without a known field");
    if (first.ChartDays < 0 || first.ChartDays > DayTableCapacity + 1) FuzzFailure("--days out of range");
    return 0;
}
