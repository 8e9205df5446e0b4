/*
 * Writes failures to stderr, one line each, and ends the program after a message box when set-up
 * cannot go on.
 */
#include "platform/failure.h"

#include <algorithm>
#include <cstdio>

#include "platform/app.h"
#include "platform/forms.h"

namespace plat {

void report_failure(const std::string& message) {
    std::string line = message;
    // Line breaks become spaces, so one message stays one line.
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::fprintf(stderr, "zelvaro: %s\n", line.c_str());
    std::fflush(stderr);
}

void fail_with_box(const std::string& text, int style, const std::string& title) {
    report_failure(text);
    MsgBox(text, style, title);
    End(1);
}

}  // namespace plat
