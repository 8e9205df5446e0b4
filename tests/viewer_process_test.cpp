// The built program on the test's X server: modes, single instance, the
// set-up failure box and the exit keys.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/xclient.h"
#include "tests/support/xvfb.h"

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::kViewerCaption;
using testsupport::XClient;

namespace {

std::vector<std::string> zelvaro(const std::string& arg) { return {testsupport::zelvaro_path(), arg}; }

Window wait_for_viewer(XClient& x) { return x.wait_for_viewable(kViewerCaption, 15s); }

// True when the output holds this line whole.
bool has_line(const std::string& output, const std::string& line) {
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// Where a message box's OK button lies (75 x 23, centred, 16 pixels above the
// bottom); false when the box is gone.
struct BoxButton {
    int left, top, width, height, bx, by;
};
bool box_button(XClient& x, Window box, BoxButton* b) {
    if (!x.geometry(box, &b->left, &b->top, &b->width, &b->height)) return false;
    b->bx = b->left + (b->width - 75) / 2;
    b->by = b->top + b->height - 16 - 23;
    return true;
}

// Whether the OK button's label shows in a shot of the screen.
bool ok_label_drawn(const std::vector<std::uint8_t>& shot, int sw, const BoxButton& b) {
    for (int py = b.by + 2; py < b.by + 21; ++py)
        for (int px = b.bx + 2; px < b.bx + 73; ++px)
            if (shot[(static_cast<size_t>(py) * sw + px) * 3] < 60) return true;
    return false;
}

// Waits until the OK label shows (or no longer shows); false when time is up.
bool wait_for_ok_label(XClient& x, const BoxButton& b, bool drawn, std::chrono::milliseconds timeout) {
    for (auto end = std::chrono::steady_clock::now() + timeout;; std::this_thread::sleep_for(50ms)) {
        int sw = 0, sh = 0;
        const std::vector<std::uint8_t> shot = x.grab(&sw, &sh);
        if (!shot.empty() && ok_label_drawn(shot, sw, b) == drawn) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}

// Pixels of a message box in the stop icon's red, counted once the box has
// been drawn in full (the OK button's label is drawn last); -1, and a failed
// test, when the box is gone or never drew its label.
int stop_icon_pixels(XClient& x, Window box) {
    BoxButton b{};
    if (!box_button(x, box, &b) || !wait_for_ok_label(x, b, true, 10s)) {
        ADD_FAILURE() << "the message box never drew in full";
        return -1;
    }
    int sw = 0, sh = 0;
    const std::vector<std::uint8_t> shot = x.grab(&sw, &sh);
    int red = 0;
    for (int py = b.top; py < b.top + b.height; ++py)
        for (int px = b.left; px < b.left + b.width; ++px) {
            const std::uint8_t* p = &shot[(static_cast<size_t>(py) * sw + px) * 3];
            red += p[0] == 200 && p[1] == 30 && p[2] == 30;
        }
    return red;
}

// Whether the box is still open and answering: its OK button, uncovered after
// a white window of another program lay over it, is drawn again. A program
// that has gone on past its box cannot repaint it. The cover is left in
// *cover_used.
bool box_still_waits(XClient& x, Window box, Window* cover_used = nullptr) {
    BoxButton b{};
    if (!box_button(x, box, &b)) return false;
    Display* dpy = x.dpy();
    const Window cover = XCreateSimpleWindow(dpy, x.root(), b.bx, b.by, 75, 23, 0, 0, 0xFFFFFF);
    XSetWindowAttributes override_redirect{};
    override_redirect.override_redirect = True;
    XChangeWindowAttributes(dpy, cover, CWOverrideRedirect, &override_redirect);
    XMapRaised(dpy, cover);
    x.sync();
    if (cover_used) *cover_used = cover;
    const bool covered = wait_for_ok_label(x, b, false, 5s);
    x.destroy_window(cover);
    return covered && wait_for_ok_label(x, b, true, 10s);
}

// The viewer takes keys once its drawing surface holds the focus.
bool wait_for_keys(XClient& x, Window viewer) { return x.wait_for_focus_inside(viewer, 10s); }

// Whether the process holds open a file in the folder other than the named one.
bool holds_other_file_in(pid_t pid, const std::string& folder, const std::string& name) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string path(target, static_cast<std::size_t>(n));
        if (path.rfind(folder + "/", 0) == 0 && path != folder + "/" + name) found = true;
    }
    closedir(dir);
    return found;
}

// Coarse colours seen above and below the notice: many for the photo, one
// for a white sphere.
std::set<int> colours_around_the_notice(XClient& x) {
    int w = 0, h = 0;
    const std::vector<std::uint8_t> shot = x.grab(&w, &h);
    std::set<int> colours;
    for (int y = 0; y < h; y += 4) {
        if (y > h / 2 - 90 && y < h / 2 + 90) continue;
        for (int px = 0; px < w; px += 4) {
            const std::uint8_t* p = &shot[(static_cast<size_t>(y) * w + px) * 3];
            colours.insert((p[0] / 16) << 8 | (p[1] / 16) << 4 | p[2] / 16);
        }
    }
    return colours;
}

bool shows_photo(XClient& x, std::chrono::seconds timeout) {
    for (auto end = std::chrono::steady_clock::now() + timeout;; std::this_thread::sleep_for(50ms)) {
        if (colours_around_the_notice(x).size() > 50) return true;
        if (std::chrono::steady_clock::now() > end) return false;
    }
}

bool shows_white_sphere(XClient& x, std::chrono::seconds timeout) {
    const std::set<int> white = {0xFFF};
    for (auto end = std::chrono::steady_clock::now() + timeout;; std::this_thread::sleep_for(50ms)) {
        if (colours_around_the_notice(x) == white) return true;
        if (std::chrono::steady_clock::now() > end) return false;
    }
}

// The lines of the output that start with the text.
std::vector<std::string> lines_starting(const std::string& output, const std::string& start) {
    std::vector<std::string> found;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t end = output.find('\n', pos);
        if (end == std::string::npos) end = output.size();
        if (output.compare(pos, start.size(), start) == 0) found.push_back(output.substr(pos, end - pos));
        pos = end + 1;
    }
    return found;
}

}  // namespace

TEST(Program, UnknownSwitchesEndAtOnceWithNothingShown) {
    XClient x;
    for (const char* arg : {"/X", "-s", "s", "/", "/Q 12"}) {
        // Watched while it runs: a window shown only for a moment counts too.
        x.watch_maps();
        Child child(zelvaro(arg));
        EXPECT_TRUE(child.wait_exit(5s)) << arg;
        EXPECT_TRUE(child.exited_normally()) << arg;
        EXPECT_TRUE(x.maps_seen().empty()) << arg;
        EXPECT_EQ(x.find_window(kViewerCaption), 0u) << arg;
    }
}

TEST(Program, ViewerCoversTheScreenAndF10EndsIt) {
    XClient x;
    Child viewer(zelvaro("/s"));
    Window w = wait_for_viewer(x);
    ASSERT_NE(w, 0u) << viewer.output();
    int left, top, width, height;
    ASSERT_TRUE(x.geometry(w, &left, &top, &width, &height));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    ASSERT_TRUE(wait_for_keys(x, w));
    x.key(XK_F10);
    EXPECT_TRUE(viewer.wait_exit(5s));
    EXPECT_TRUE(viewer.exited_normally()) << viewer.output();
    EXPECT_TRUE(x.wait_until_gone(kViewerCaption, 2s));
}

TEST(Program, ShowModeEndsAtOnceWhileAnyWindowBearsTheCaption) {
    XClient x;
    {
        Child viewer(zelvaro("/S"));
        ASSERT_NE(wait_for_viewer(x), 0u);
        Child second(zelvaro("/S"));
        EXPECT_TRUE(second.wait_exit(5s));
        EXPECT_TRUE(second.exited_normally());
        EXPECT_TRUE(viewer.running());
    }
    ASSERT_TRUE(x.wait_until_gone(kViewerCaption, 3s));
    {
        Child configure(zelvaro("/C"));
        ASSERT_NE(x.wait_for_window(kViewerCaption, 10s), 0u);
        Child second(zelvaro(""));
        EXPECT_TRUE(second.wait_exit(5s));
        EXPECT_TRUE(configure.running());
    }
    ASSERT_TRUE(x.wait_until_gone(kViewerCaption, 3s));
    {
        // A hidden window of another program, its caption in other case.
        Window hidden = x.create_window("ZELVARO EKRAN KORUYUCUSU", 0, 0, 10, 10, false);
        Child second(zelvaro("/S"));
        EXPECT_TRUE(second.wait_exit(5s));
        EXPECT_TRUE(second.exited_normally());
        x.destroy_window(hidden);
    }
}

TEST(Program, ConfigureWindowIsCentredAndClosingItEnds) {
    XClient x;
    Child configure(zelvaro("/c:4321"));
    // Placed before it is shown.
    Window w = x.wait_for_viewable(kViewerCaption, 10s);
    ASSERT_NE(w, 0u) << configure.output();
    int left, top, width, height;
    ASSERT_TRUE(x.geometry(w, &left, &top, &width, &height));
    EXPECT_EQ(width, 650);   // 9750 twips at 15 twips per pixel
    EXPECT_EQ(height, 241);  // 3615 twips
    EXPECT_NEAR(left + width / 2.0, 512, 1);
    EXPECT_NEAR(top + height / 2.0, 384, 1);
    x.send_close(w);
    EXPECT_TRUE(configure.wait_exit(5s));
    EXPECT_TRUE(configure.exited_normally());
}

TEST(Program, AFailingSetUpStepShowsOnlyTheSetUpBoxThenTheEnd) {
    // A pixel-format number too large for the set-up to hold raises a failure.
    XClient x;
    Child viewer({testsupport::seamed_zelvaro_path(), "/S"}, {{"ZELVARO_TEST_PIXEL_FORMAT_NUMBER", "40000"}});
    // The box bears the same title as the hidden form; it is the one with a text.
    auto message_box = [&]() -> Window {
        for (Window w : x.children(x.root()))
            if (!x.property_text(w, "_ZELVARO_MESSAGE_TEXT").empty()) return w;
        return 0;
    };
    Window box = 0;
    for (auto end = std::chrono::steady_clock::now() + 10s; !box && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms))
        box = message_box();
    ASSERT_NE(box, 0u) << viewer.output();
    EXPECT_EQ(x.property_text(box, "WM_NAME"), "Zelvaro Ekran Koruyucusu");
    const std::string text = "Hata Oluştu - +90 212 555 01 23 Telefona bildire bildirebilirsiniz?";
    EXPECT_EQ(x.property_text(box, "_ZELVARO_MESSAGE_TEXT"), text);
    EXPECT_EQ(x.find_window("Fatal Error In Zelvaro Ekran Koruyucusu"), 0u);
    EXPECT_EQ(stop_icon_pixels(x, box), 0);  // style 0: no icon
    EXPECT_TRUE(box_still_waits(x, box));
    EXPECT_TRUE(viewer.running());
    x.key(XK_Return);
    EXPECT_TRUE(viewer.wait_exit(5s));
    // Whoever started it learns that it failed, and why.
    EXPECT_TRUE(viewer.exited_normally(1)) << viewer.output();
    EXPECT_TRUE(has_line(viewer.output(), "zelvaro: " + text)) << viewer.output();
}

TEST(Program, WithoutGlxOneFatalErrorBoxThenTheEnd) {
    testsupport::Xvfb bare(testsupport::XvfbOptions{1024, 768, 96, false});
    XClient x(bare.display().c_str());
    x.watch_maps();
    Child viewer(zelvaro("/S"), {{"DISPLAY", bare.display()}});
    const std::string title = "Fatal Error In Zelvaro Ekran Koruyucusu";
    Window box = x.wait_for_viewable(title, 10s);
    ASSERT_NE(box, 0u) << viewer.output();
    const std::string text = "Fatal Error: Could not retrieve pixel format!";
    EXPECT_EQ(x.property_text(box, "_ZELVARO_MESSAGE_TEXT"), text);
    EXPECT_GT(stop_icon_pixels(x, box), 400);  // style 16: the stop icon's red disc
    // The viewer window was never shown.
    Window form = x.find_window(kViewerCaption);
    EXPECT_TRUE(form == 0 || !x.is_viewable(form));
    Window cover = 0;
    EXPECT_TRUE(box_still_waits(x, box, &cover));
    EXPECT_TRUE(viewer.running());
    x.key(XK_Return);
    EXPECT_TRUE(viewer.wait_exit(5s));
    EXPECT_TRUE(viewer.exited_normally(1)) << viewer.output();
    EXPECT_TRUE(has_line(viewer.output(), "zelvaro: " + text)) << viewer.output();
    EXPECT_EQ(x.find_window(title), 0u);
    EXPECT_EQ(x.find_window("Zelvaro Ekran Koruyucusu"), 0u);
    // In the whole run one window was shown, once: the box (and the test's cover).
    std::vector<Window> maps = x.maps_seen();
    maps.erase(std::remove(maps.begin(), maps.end(), cover), maps.end());
    EXPECT_EQ(maps, std::vector<Window>{box});
}

TEST(Program, ARunKilledWhileWritingTheTextureFileLeavesNothingForGood) {
    namespace fs = std::filesystem;
    const std::string folder = std::string(getenv("HOME")) + "/.local/share/zelvaro/drive_c/dransel";
    XClient x;
    // Killed while the bitmap is being written; a fast machine may finish
    // the write before it is seen, so the run is tried again.
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
        Child viewer(zelvaro("/S"));
        const auto end = std::chrono::steady_clock::now() + 30s;
        // The window exists during the load; it is shown after it.
        for (int i = 0; !caught && viewer.running() && std::chrono::steady_clock::now() < end; ++i) {
            caught = holds_other_file_in(viewer.pid(), folder, "velmoran.com");
            if (i % 64 == 0) {
                const Window w = x.find_window(kViewerCaption);
                if (w && x.is_viewable(w)) break;
            }
        }
        viewer.kill_now();
        ASSERT_TRUE(x.wait_until_gone(kViewerCaption, 10s));
        if (!caught) fs::remove_all(folder);
    }
    ASSERT_TRUE(caught) << "the write was never seen";

    // The next run that ends normally leaves no trace of either run.
    Child viewer(zelvaro("/S"));
    const Window w = wait_for_viewer(x);
    ASSERT_NE(w, 0u) << viewer.output();
    ASSERT_TRUE(wait_for_keys(x, w));
    x.key(XK_F10);
    EXPECT_TRUE(viewer.wait_exit(10s));
    EXPECT_TRUE(viewer.exited_normally()) << viewer.output();
    EXPECT_FALSE(fs::exists(folder));
}

TEST(Program, TwoViewersOfOneUserSharingTheDriveBothShowThePhoto) {
    // Two X servers, one home: both loads go through the same temporary file.
    namespace fs = std::filesystem;
    const std::string folder = std::string(getenv("HOME")) + "/.local/share/zelvaro/drive_c/dransel";
    testsupport::Xvfb other_server;
    XClient here, there(other_server.display().c_str());
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Child one(zelvaro("/S"));
        Child two(zelvaro("/S"), {{"DISPLAY", other_server.display()}});
        ASSERT_NE(wait_for_viewer(here), 0u) << one.output();
        ASSERT_NE(there.wait_for_viewable(kViewerCaption, 15s), 0u) << two.output();
        EXPECT_TRUE(shows_photo(here, 10s)) << "first viewer";
        EXPECT_TRUE(shows_photo(there, 10s)) << "second viewer";
        here.key(XK_F10);
        there.key(XK_F10);
        EXPECT_TRUE(one.wait_exit(10s));
        EXPECT_TRUE(two.wait_exit(10s));
        EXPECT_TRUE(one.exited_normally()) << one.output();
        EXPECT_TRUE(two.exited_normally()) << two.output();
        ASSERT_TRUE(here.wait_until_gone(kViewerCaption, 5s));
        ASSERT_TRUE(there.wait_until_gone(kViewerCaption, 5s));
        EXPECT_FALSE(fs::exists(folder));
    }
}

TEST(Program, ARefusedDriveFolderSaysWhyOnceAndShowsTheWhiteSphere) {
    namespace fs = std::filesystem;
    const std::string root = std::string(getenv("HOME")) + "/.local/share/zelvaro/drive_c";
    const std::string elsewhere = testsupport::make_temp_dir("elsewhere");
    // A regular file named as the data folder: no drive can be made under it.
    const std::string not_a_folder = elsewhere + "/data";
    const struct {
        const char* what;
        std::function<void()> make;
        std::string line;  // the one line on stderr
        std::map<std::string, std::string> env;
        bool needs_root;
    } cases[] = {
        {"a link", [&] { fs::create_directory_symlink(elsewhere, root); },
         root + ": refused as drive C: it is a link", {}, false},
        {"a file", [&] { std::ofstream(root) << "in the way"; }, root + ": refused as drive C: it is not a folder",
         {}, false},
        {"another user's folder",
         [&] {
             fs::create_directory(root);
             ASSERT_EQ(chown(root.c_str(), 65534, 65534), 0);
         },
         root + ": refused as drive C: it belongs to another user", {}, true},
        {"a data folder that is a file", [&] { std::ofstream(not_a_folder) << "in the way"; },
         "Drive C: cannot be made: \"" + not_a_folder + "\" is not a folder", {{"XDG_DATA_HOME", not_a_folder}},
         false},
    };
    XClient x;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0) continue;
        fs::remove_all(root);
        fs::create_directories(fs::path(root).parent_path());
        c.make();
        Child viewer(zelvaro("/S"), c.env);
        ASSERT_NE(wait_for_viewer(x), 0u) << viewer.output();
        EXPECT_TRUE(shows_white_sphere(x, 10s));
        x.key(XK_F10);
        EXPECT_TRUE(viewer.wait_exit(10s));
        EXPECT_TRUE(viewer.exited_normally()) << viewer.output();
        EXPECT_EQ(lines_starting(viewer.output(), "zelvaro: "), std::vector<std::string>{"zelvaro: " + c.line});
        ASSERT_TRUE(x.wait_until_gone(kViewerCaption, 5s));
        fs::remove_all(root);
        fs::remove(not_a_folder);
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
}
