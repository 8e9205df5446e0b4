// The textured sphere, recorded in display list 1 with the frame's clear.
#include <GL/gl.h>

#include <cmath>

#include "platform/failure.h"
#include "platform/gdi.h"
#include "viewer/Form1.h"

void TForm1::Picture1_Paint() {
    glNewList(frame_list, GL_COMPILE_AND_EXECUTE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    plat::skip([&] { Objekt(); });
    glEndList();
    plat::skip([&] { plat::SwapBuffers(Picture1.hDC()); });
}

void TForm1::Objekt() {
    // This value of pi is 3.1e-15 below the nearest double to the true one;
    // the sphere's poles and seam are worked out with it.
    const double pi = 3.14159265358979;
    const int n = 64;
    const double two_pi = 2 * pi;
    const double half_pi = pi / 2;
    const double r = 80;
    const double cx = 0, cy = 0, cz = 0;
    const double factor = 100;

    // The same sines and cosines recur along every band and column; work
    // each out once (the values are exactly those of the formulas).
    double cos_lon[n + 1], sin_lon[n + 1];
    for (int j = 0; j <= n; ++j) {
        const double lon = j * two_pi / n;
        cos_lon[j] = std::cos(lon);
        sin_lon[j] = std::sin(lon);
    }
    auto vertex = [&](double s, double t, double cos_lat, double sin_lat, int j) {
        glTexCoord2f(static_cast<float>(s), static_cast<float>(t));
        glVertex3f(static_cast<float>(factor * (cx + r * (cos_lat * cos_lon[j]))),
                   static_cast<float>(factor * (cy + r * sin_lat)),
                   static_cast<float>(factor * (cz + r * (cos_lat * sin_lon[j]))));
    };

    // The bound lies between 31 and 32, so the bands stop short of the pole.
    const double last_band = n / 2.0 - two_pi / n;
    for (int i = 0; i <= last_band; ++i) {
        const double lat1 = i * two_pi / n - half_pi;
        const double lat2 = (i + 1) * two_pi / n - half_pi;
        const double cos_lat1 = std::cos(lat1), sin_lat1 = std::sin(lat1);
        const double cos_lat2 = std::cos(lat2), sin_lat2 = std::sin(lat2);
        glBegin(GL_QUAD_STRIP);
        glColor3f(1, 1, 1);
        for (int j = 0; j <= n; ++j) {
            vertex(static_cast<double>(j) / n, 2.0 * (i + 1) / n, cos_lat2, sin_lat2, j);
            vertex(static_cast<double>(j) / n, 2.0 * i / n, cos_lat1, sin_lat1, j);
        }
        glEnd();
    }
}
