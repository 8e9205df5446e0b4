// The preview's panel procedure, in this process: what reaches the panel's
// previous procedure, what a close request does, and what unloading undoes.
#include <gtest/gtest.h>
// Xlib's macros after the test framework's headers.
#include <X11/Xlib.h>

#include <chrono>
#include <vector>

#include "platform/app.h"
#include "platform/user32.h"
#include "shell/EkranKoruYordam.h"
#include "shell/FrmOnizleme.h"
#include "tests/support/xclient.h"

namespace {

using namespace EkranKoruYordam;

struct Seen {
    plat::HWND hwnd;
    plat::UINT msg;
    plat::WPARAM wp;
    plat::LPARAM lp;
};
std::vector<Seen> g_seen;
plat::LONG g_default = 0;
constexpr plat::UINT kProbe = 0x0401;

// The panel's procedure before the preview's own.
plat::LRESULT spy(plat::HWND h, plat::UINT m, plat::WPARAM w, plat::LPARAM l) {
    g_seen.push_back({h, m, w, l});
    if (m == kProbe) return 7777;
    return plat::CallWindowProcA(g_default, h, m, w, l);
}

void pump(int ms) { plat::run_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(PreviewPanel, ProcedureCloseRequestsAndUnload) {
    static char arg0[] = "zelvaro";
    static char* argv[] = {arg0, nullptr};
    plat::startup(1, argv);
    testsupport::XClient x;
    const Window host = x.create_window("host settings", 10, 10, 200, 120, true);
    host_window = static_cast<plat::HWND>(host);
    pixel_twips_x = pixel_twips_y = 15;

    plat::Load(FrmÖnizleme);
    pump(100);
    const plat::HWND panel = FrmÖnizleme.Picture1.hWnd();
    ASSERT_NE(panel, 0);
    // The spy stands in for the procedure that the load replaced.
    ASSERT_NE(preview_old_proc, 0);
    g_default = preview_old_proc;
    preview_old_proc = plat::AddressOf(spy);
    ASSERT_EQ(x.parent(static_cast<Window>(panel)), host);
    EXPECT_EQ(preview_embedded, -1);
    // The watch that ends the preview once the host is gone.
    EXPECT_EQ(FrmÖnizleme.Timer1.Interval(), 400);
    EXPECT_TRUE(FrmÖnizleme.Timer1.Enabled());

    // Every other message reaches the previous procedure as it was sent,
    // and its result comes back unchanged.
    g_seen.clear();
    EXPECT_EQ(plat::SendMessageA(panel, kProbe, 12, 34), 7777);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].hwnd, panel);
    EXPECT_EQ(g_seen[0].wp, 12u);
    EXPECT_EQ(g_seen[0].lp, 34);

    // With no previous procedure the preview's own acts on nothing, not even
    // on a close request: the panel stays in the host and nothing is passed on.
    const plat::LONG previous = preview_old_proc;
    preview_old_proc = 0;
    g_seen.clear();
    EXPECT_EQ(plat::SendMessageA(panel, plat::WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(plat::SendMessageA(panel, kProbe, 1, 2), 0);
    EXPECT_EQ(x.parent(static_cast<Window>(panel)), host);
    EXPECT_EQ(preview_embedded, -1);
    EXPECT_TRUE(g_seen.empty());
    preview_old_proc = previous;

    // The panel keeps the size it took at the load when the host grows.
    XResizeWindow(x.dpy(), host, 400, 300);
    XSync(x.dpy(), False);
    pump(100);
    int left, top, width, height;
    ASSERT_TRUE(x.geometry(static_cast<Window>(panel), &left, &top, &width, &height));
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 120);

    // A close request takes the panel back into the form and goes no further;
    // a second one changes nothing.
    g_seen.clear();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(plat::SendMessageA(panel, plat::WM_CLOSE, 0, 0), 0) << i;
        EXPECT_EQ(x.parent(static_cast<Window>(panel)), static_cast<Window>(FrmÖnizleme.hWnd())) << i;
        EXPECT_EQ(preview_embedded, 0) << i;
        EXPECT_TRUE(plat::IsWindow(panel)) << i;
    }
    EXPECT_TRUE(g_seen.empty()) << "the close request reached the panel";

    // The unload's handler puts the previous procedure back on the panel:
    // a message sent to it now goes straight there. (The toolkit destroys
    // the panel right after the handler, so the handler is run first here.)
    std::int16_t cancel = 0;
    FrmÖnizleme.Form_Unload(cancel);
    EXPECT_EQ(preview_old_proc, 0);
    g_seen.clear();
    EXPECT_EQ(plat::SendMessageA(panel, kProbe, 5, 6), 7777);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wp, 5u);

    // Unloading takes the hook off.
    plat::Unload(FrmÖnizleme);
    EXPECT_EQ(preview_old_proc, 0);
    // With nothing hooked the preview's procedure acts on nothing.
    g_seen.clear();
    EXPECT_EQ(preview_window_proc(panel, kProbe, 1, 2), 0);
    EXPECT_EQ(preview_window_proc(panel, plat::WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(g_seen.empty());
    x.destroy_window(host);
}
