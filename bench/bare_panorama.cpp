// The floor for start-up time and memory: a bare program that makes a GL
// window and context, decodes the stored panorama, uploads it, draws one
// full-screen textured frame and then waits to be measured.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <unistd.h>

#include <vector>

#include "bench/floor_quad.h"
#include "resources/resources.h"

// The override-redirect window covers the whole default screen from 0,0, so no window manager
// frames, moves or resizes it and the viewport can match the display size exactly.
int main() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    // Asks for an RGBA, double-buffered visual with a 24-bit depth buffer; without one the program
    // exits with status 1.
    int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 24, None};
    XVisualInfo* vi = glXChooseVisual(dpy, DefaultScreen(dpy), attrs);
    if (!vi) return 1;
    const int width = DisplayWidth(dpy, DefaultScreen(dpy));
    const int height = DisplayHeight(dpy, DefaultScreen(dpy));
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(dpy, DefaultRootWindow(dpy), vi->visual, AllocNone);
    swa.override_redirect = True;
    Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, width, height, 0, vi->depth, InputOutput,
                               vi->visual, CWColormap | CWOverrideRedirect, &swa);
    XMapRaised(dpy, win);
    GLXContext ctx = glXCreateContext(dpy, vi, nullptr, True);
    glXMakeCurrent(dpy, win, ctx);

    const res::Blob blob = res::panorama_2048();
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, blob.data, blob.size);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // Three bytes a pixel, one per RGB channel: a 100 x 50 picture takes 15000 bytes.
    std::vector<unsigned char> pixels(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Each scanline lands at its row's offset, output_scanline × width × 3, and
        // jpeg_read_scanlines advances output_scanline, which ends the loop.
        unsigned char* row = &pixels[static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // The size is read before the decompressor is finished and destroyed.
    const int tw = cinfo.output_width, th = cinfo.output_height;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);

    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, tw, th, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // Swapping with an empty vector frees the decoded pixels, so the resident memory measured
    // later holds only what GL keeps of the upload.
    std::vector<unsigned char>().swap(pixels);
    glEnable(GL_TEXTURE_2D);
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_floor_quad();
    glXSwapBuffers(dpy, win);
    // glFinish and XSync make sure the frame has reached the server before "drawn" is printed.
    glFinish();
    XSync(dpy, False);
    std::printf("drawn\n");
    std::fflush(stdout);
    pause();  // measured, then killed
}
