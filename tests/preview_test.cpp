// The preview on the built program: the panel in a host window of another
// program, the close request that takes it back, and the end of the preview.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/xclient.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::XClient;

namespace {

Window wait_for_panel(XClient& x, Window host) {
    auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        auto kids = x.children(host);
        if (!kids.empty()) return kids.front();
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

Child preview(Window host) { return Child({testsupport::zelvaro_path(), "/p " + std::to_string(host)}); }

}  // namespace

TEST(Preview, PanelFillsTheHostAndACloseRequestEndsThePreview) {
    XClient x;
    Window host = x.create_window("host settings", 100, 100, 300, 200, true);
    Child child = preview(host);
    Window panel = wait_for_panel(x, host);
    ASSERT_NE(panel, 0u) << child.output();
    // Sized before it was given to the host.
    int left, top, width, height;
    ASSERT_TRUE(x.geometry(panel, &left, &top, &width, &height));
    EXPECT_EQ(left, 100);
    EXPECT_EQ(top, 100);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    EXPECT_TRUE(x.is_viewable(panel));

    // Black with white and red text on it, once it has drawn.
    int white = 0, red = 0, black = 0;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms)) {
        int sw = 0, sh = 0;
        const std::vector<std::uint8_t> shot = x.grab(&sw, &sh);
        white = red = black = 0;
        for (int py = 0; py < 200; py += 2)
            for (int px = 0; px < 300; px += 2) {
                const std::uint8_t* c = &shot[(static_cast<std::size_t>(100 + py) * sw + 100 + px) * 3];
                white += c[0] > 200 && c[1] > 200 && c[2] > 200;
                red += c[0] > 150 && c[1] < 80 && c[2] < 80;
                black += c[0] < 20 && c[1] < 20 && c[2] < 20;
            }
        if (black > 10000 && white > 20 && red > 20) break;
    }
    EXPECT_GT(black, 10000);
    EXPECT_GT(white, 20);
    EXPECT_GT(red, 20);

    // While the preview runs, a show-mode start finds its hidden form.
    {
        Child show({testsupport::zelvaro_path(), "/S"});
        EXPECT_TRUE(show.wait_exit(5s));
        EXPECT_TRUE(show.exited_normally());
    }

    x.send_close(panel);
    EXPECT_TRUE(child.wait_exit(10s));
    EXPECT_TRUE(child.exited_normally()) << child.output();
    EXPECT_TRUE(x.children(host).empty());
    x.destroy_window(host);
}

TEST(Preview, EndsWhenTheHostGoesAway) {
    XClient x;
    Window host = x.create_window("host settings", 0, 0, 160, 120, true);
    Child child = preview(host);
    ASSERT_NE(wait_for_panel(x, host), 0u);
    x.destroy_window(host);
    EXPECT_TRUE(child.wait_exit(10s));
    EXPECT_TRUE(child.exited_normally()) << child.output();
}

TEST(Preview, NoHostNumberEndsSoonWithNothingShown) {
    XClient x;
    const Window root = DefaultRootWindow(x.dpy());
    for (const char* arg : {"/P", "/P:1234", "/P letters"}) {
        Child child({testsupport::zelvaro_path(), arg});
        // The panel, given to no host, must not turn up on the screen.
        int shown = 0;
        auto end = std::chrono::steady_clock::now() + 3s;
        while (child.running() && std::chrono::steady_clock::now() < end) {
            for (Window w : x.children(root)) shown += x.is_viewable(w);
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(shown, 0) << arg;
        EXPECT_TRUE(child.wait_exit(10s)) << arg;
        EXPECT_TRUE(child.exited_normally()) << arg;
    }
}

TEST(Preview, TwipsFactorIsRoundedToAWholeNumber) {
    // At 192 dots per inch a pixel is 7.5 twips; the shell keeps 8, so the
    // panel comes out 8 / 7.5 times the host's client size.
    // 1920 pixels are exactly 254 mm at 192 dots per inch.
    testsupport::Xvfb hidpi(testsupport::XvfbOptions{1920, 1080, 192, true});
    XClient x(hidpi.display().c_str());
    Window host = x.create_window("host settings", 0, 0, 300, 150, true);
    Child child({testsupport::zelvaro_path(), "/P " + std::to_string(host)}, {{"DISPLAY", hidpi.display()}});
    Window panel = wait_for_panel(x, host);
    ASSERT_NE(panel, 0u) << child.output();
    int left, top, width, height;
    ASSERT_TRUE(x.geometry(panel, &left, &top, &width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 160);
    x.destroy_window(host);
    EXPECT_TRUE(child.wait_exit(10s));
}
