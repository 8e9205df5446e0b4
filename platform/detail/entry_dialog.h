// A small modal dialog with masked entry fields, OK and Cancel: the face of
// the password services (not for the system's code).
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat::detail {

// Text typed into a masked field: a fixed buffer that is wiped when it is
// cleared or goes away, so no copy of a password lingers in freed memory.
class Secret {
public:
    static constexpr std::size_t kMaxBytes = 255;

    Secret() = default;
    ~Secret() { clear(); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    // Appends UTF-8 text; false (and nothing added) when it would not fit.
    bool append(const char* utf8, std::size_t bytes);
    void erase_last();  // the last character, however many bytes it has
    void clear();
    const char* c_str() const { return buf_; }
    std::size_t size() const { return len_; }
    std::size_t characters() const;
    bool operator==(const Secret& other) const;

private:
    char buf_[kMaxBytes + 1] = {};
    std::size_t len_ = 0;
};

struct DialogVerdict {
    enum Kind {
        Accept,  // close; the dialog answers true
        Refuse,  // show the message for a moment, then close; false
        Stay,    // show the message and go on
    };
    Kind kind = Accept;
    std::string message;
    std::vector<int> clear;  // fields emptied (Stay)
    int focus = -1;          // field that takes the caret (Stay)
};

struct EntryDialogLayout {
    std::string title;                // never the caption of the program's forms
    std::string intro;                // text above the fields
    std::vector<std::string> labels;  // one masked field each
    std::string notice;               // a message shown from the start
    HWND owner = 0;                   // 0 or a handle that names no window: none
    // Above every window (override-redirect, raised again when covered),
    // with the keyboard and the pointer held while it is open: the program's
    // hold takes them on the root if it has not yet, and gives it every key.
    bool lock = false;
};

// Runs the dialog in a nested message loop. Enter or OK hands the fields to
// on_ok, which decides; Escape, Cancel or a close request answer false.
bool run_entry_dialog(const EntryDialogLayout& layout,
                      const std::function<DialogVerdict(std::vector<Secret>&)>& on_ok);

}  // namespace plat::detail
