// Lighting presets of the keys F3 to F8.
#include <GL/gl.h>

#include "viewer/Form1.h"

// Any key other than F3 turns on lighting and both lights, but only LIGHT0 gets vectors here.
// After the switch, light_redraw goes through otoc, which repaints and records display list 1
// again, and then reloads the projection.
void TForm1::lighting_preset(int key) {
    // Every key press starts from zeros: a cell a preset leaves alone is 0.
    GLfloat light_params[4] = {0, 0, 0, 0};
    // The lambda hands over the array itself, so each call uploads the four cells as they stand at
    // that moment; a cell changed between calls affects only the later vectors.
    auto light0 = [&](GLenum what) { glLightfv(GL_LIGHT0, what, light_params); };

    if (key == kKeyF3) {
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHT1);
    } else {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_LIGHT1);
    }

    // The default branch also catches any key outside F3 to F8, which leaves lighting on with all
    // three LIGHT0 vectors at zero.
    switch (key) {
    case kKeyF4:  // green
    case kKeyF5:  // red
    {
        // F4 writes cell 1 (green) and F5 writes cell 0 (red): for F4, ambient is {0,11,0,0},
        // diffuse is {0,100,0,0}, and specular is all zeros.
        const int cell = key == kKeyF4 ? 1 : 0;
        light_params[cell] = 11;
        light0(GL_AMBIENT);
        light_params[cell] = 100;
        light0(GL_DIFFUSE);
        light_params[cell] = 0;
        light0(GL_SPECULAR);
        break;
    }
    case kKeyF6:  // blue
        // Cell 3 keeps its 5 through all three uploads: ambient {0,0,25,5}, diffuse {0,0,100,5},
        // specular {0,0,0,5}.
        light_params[0] = 0;
        light_params[1] = 0;
        light_params[2] = 25;
        light_params[3] = 5;
        light0(GL_AMBIENT);
        light_params[2] = 100;
        light0(GL_DIFFUSE);
        light_params[2] = 0;
        light0(GL_SPECULAR);
        break;
    case kKeyF7:  // yellow
        light_params[0] = 55;
        light_params[1] = 255;
        light0(GL_AMBIENT);
        light_params[0] = 1000;
        light_params[1] = 1000;
        // Diffuse and specular both get {1000,1000,0,0}.
        light0(GL_DIFFUSE);
        light0(GL_SPECULAR);
        break;
    case kKeyF8: {  // little light
        light_params[0] = 0;
        light0(GL_AMBIENT);
        light0(GL_DIFFUSE);
        light_params[0] = 0.8f;
        light_params[1] = 0;
        light0(GL_SPECULAR);
        // Cells 2 and 3 are still zero here, so the material ambient becomes {2,3,0,0}.
        const GLfloat material_ambient[4] = {2, 3, light_params[2], light_params[3]};
        glMaterialfv(GL_FRONT, GL_AMBIENT, material_ambient);
        // From here on the current colour sets ambient and diffuse on both faces, so the white
        // glColor3f in Objekt replaces the material ambient set just above.
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        const GLfloat shininess = 128;
        glMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        glEnable(GL_TEXTURE_2D);
        glPolygonMode(GL_FRONT, GL_FILL);
        glShadeModel(GL_FLAT);
        glEnable(GL_NORMALIZE);
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
        glLineWidth(0.5f);
        break;
    }
    default:  // F3: lighting off; the three vectors are zeros
        light0(GL_AMBIENT);
        light0(GL_DIFFUSE);
        light0(GL_SPECULAR);
        break;
    }
    light_redraw();
}
