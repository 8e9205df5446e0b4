// The form toolkit: forms, picture boxes, timers, labels and the message box.
//
// A form's windows are made when it loads: the form's top-level X window and
// one X window per picture box (a hidden form's windows exist, unmapped).
// A window handle is the X window id. Every message that reaches one of these
// windows goes through its current window procedure (see user32.h); the
// toolkit's own default procedure turns messages into the events below.
//
// Event rules: showing a form that is not loaded loads it first, and Load
// runs inside the show. Resize comes with every change of size and with the
// first show. Activate comes when the form becomes the program's active form;
// Deactivate only when another form of the program becomes active (a switch
// to another program raises none). Unload carries Cancel; setting it keeps
// the form loaded. Terminate follows an unload. Ending the program raises no
// further event.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "platform/types.h"

namespace plat {

class Form;
class PictureBox;
class Label;
class Timer;

namespace detail {
struct WindowRec;
}

// Colours are 0x00BBGGRR as on the original platform.
using Color = std::uint32_t;
constexpr Color RGB(int r, int g, int b) {
    return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr Color kWindowColor = 0xFFFFFF;  // the system's window colour: white

enum ScaleMode : int { ScaleTwips = 1, ScalePixels = 3 };

struct Font {
    std::string Name = "MS Sans Serif";
    float Size = 8.25f;  // points
    bool Bold = false;
    bool Italic = false;
    int Charset = 0;
};

// A form or a picture box: something that holds picture boxes and labels.
class Container {
public:
    virtual ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Size of the client area in this container's scale units.
    float ScaleWidth() const;
    float ScaleHeight() const;
    int ScaleMode() const { return scale_mode_; }
    void ScaleMode(int mode) { scale_mode_ = mode; }

    Color BackColor() const { return back_color_; }
    void BackColor(Color c);

    HWND hWnd() const;  // 0 while the form is not loaded

    // The form this container belongs to (itself for a form).
    virtual Form& owner_form() = 0;

    // Conversions between this container's scale units and pixels.
    float to_pixels_x(float units) const;
    float to_pixels_y(float units) const;
    float from_pixels_x(float px) const;
    float from_pixels_y(float px) const;

    // Children in stored order (the first is on top among picture boxes).
    const std::vector<PictureBox*>& picture_boxes() const { return boxes_; }
    const std::vector<Label*>& labels() const { return labels_; }

protected:
    Container() = default;
    friend class PictureBox;
    friend class Label;
    friend class Form;
    friend struct detail::WindowRec;

    int scale_mode_ = ScaleTwips;
    Color back_color_ = kWindowColor;
    std::vector<PictureBox*> boxes_;
    std::vector<Label*> labels_;
    detail::WindowRec* rec_ = nullptr;  // set while loaded
};

class Form : public Container {
public:
    Form();
    ~Form() override;

    Form& owner_form() override { return *this; }

    // Design-time properties: set them in the constructor, before the load.
    std::string Caption;
    int BorderStyle = 2;       // 0 none, 1 fixed single, 2 sizable
    int WindowState = 0;       // 0 normal, 2 maximised
    bool KeyPreview = false;
    bool ShowInTaskbar = true;
    int StartUpPosition = 0;   // 2: centre of the screen
    bool MaxButton = true;
    bool MinButton = true;
    bool AutoRedraw = false;
    Picture Icon;
    Font FormFont;

    // Geometry of the form in twips. Width and Height are those of the
    // client area (the layer knows no window-manager frame).
    float Left() const;
    float Top() const;
    float Width() const;
    float Height() const;
    void Left(float twips);
    void Top(float twips);
    void Width(float twips);
    void Height(float twips);
    void Move(float left, float top, float width, float height);

    bool Visible() const;
    bool Loaded() const { return rec_ != nullptr; }

    // Loads the form when needed (Load runs inside), then shows and activates it.
    void Show();
    void Hide();

    // Events; the system's forms override the ones they answer.
    virtual void Form_Load() {}
    virtual void Form_Resize() {}
    virtual void Form_Activate() {}
    virtual void Form_Deactivate() {}
    virtual void Form_Unload(std::int16_t& Cancel) { (void)Cancel; }
    virtual void Form_Terminate() {}

private:
    friend void Load(Form&);
    friend void Unload(Form&);
    friend struct detail::WindowRec;
    float left_ = 0, top_ = 0, width_ = 0, height_ = 0;  // twips, design values
};

// Loads a form without showing it: its windows are made (unmapped) and its
// Load event runs. Nothing happens when it is loaded already.
void Load(Form& form);
// Raises Unload (with Cancel); unless cancelled, destroys the form's windows
// and raises Terminate. Once no form is loaded the message loop returns.
void Unload(Form& form);

class PictureBox : public Container {
public:
    // Created in stored order inside its container.
    explicit PictureBox(Container& parent);
    // A box inside a box (without this, the deleted copy would be chosen).
    explicit PictureBox(PictureBox& parent) : PictureBox(static_cast<Container&>(parent)) {}
    ~PictureBox() override;

    Form& owner_form() override { return parent_->owner_form(); }
    Container& parent() const { return *parent_; }

    // Design-time and run-time properties.
    void Picture(const plat::Picture& pic);
    const plat::Picture& Picture() const { return picture_; }
    int BorderStyle() const { return border_style_; }
    void BorderStyle(int style);  // 0 none, 1 fixed single (the default)
    bool Visible() const { return visible_; }
    void Visible(bool v);
    int MousePointer() const { return mouse_pointer_; }
    void MousePointer(int p);  // 99 with no pointer picture: no visible cursor

    // Place and size in the container's scale units.
    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void Left(float v);
    void Top(float v);
    void Width(float v);
    void Height(float v);
    void Move(float left, float top, float width, float height);

    HDC hDC() const;  // the device context of its window (0 when not loaded)
    void SetFocus();  // moves the keyboard focus here unless another program has it

    // Events. KeyDown gets the virtual-key code and the shift state; MouseMove
    // the buttons, the shift state and the position in this box's scale units.
    std::function<void(std::int16_t& KeyCode, std::int16_t Shift)> KeyDown;
    std::function<void(std::int16_t Button, std::int16_t Shift, float X, float Y)> MouseMove;
    std::function<void()> Paint;

private:
    friend struct detail::WindowRec;
    Container* parent_;
    plat::Picture picture_;
    int border_style_ = 1;
    bool visible_ = true;
    int mouse_pointer_ = 0;
    float left_ = 0, top_ = 0, width_ = 100, height_ = 100;
};

class Label {
public:
    explicit Label(Container& parent);
    ~Label();
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;

    std::string Caption;
    Color ForeColor = 0x000000;
    int BackStyle = 1;     // 0 transparent, 1 opaque
    bool AutoSize = false;
    Font LabelFont;
    float Left = 0, Top = 0, Width = 1200, Height = 255;  // container's units
    bool Visible = true;

    Container& parent() const { return *parent_; }

private:
    Container* parent_;
};

class Timer {
public:
    explicit Timer(Container& parent);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    int Interval() const { return interval_; }
    void Interval(int ms);
    bool Enabled() const { return enabled_; }
    void Enabled(bool e);

    std::function<void()> OnTimer;

    // Ticks only while its form is loaded.
    Form& owner_form() { return parent_->owner_form(); }

private:
    Container* parent_;
    int interval_ = 0;
    bool enabled_ = true;
    struct Schedule;
    std::unique_ptr<Schedule> schedule_;
    friend struct TimerAccess;
};

// A modal message box: text, title, OK, and the stop icon when the style
// carries MB_ICONSTOP. Enter, Escape, Space, a click on OK or a close request
// closes it. The thread's messages go on being dispatched while it is open.
int MsgBox(const std::string& text, int style, const std::string& title);

}  // namespace plat
