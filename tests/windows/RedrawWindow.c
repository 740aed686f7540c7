// Asks a window, found by its title, to paint itself again, as uncovering it
// does on Windows. Under Wine 8 a JUCE 7 window otherwise shows only its
// first frame: JUCE repaints on the screen's vertical blank, which Wine's
// DXGI never reports, but it still paints whatever WM_PAINT asks for.
//   redraw_window <window title>
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: redraw_window <window title>\n", stderr);
        return 2;
    }
    HWND window = FindWindowA(NULL, argv[1]);
    if (window == NULL) {
        fprintf(stderr, "redraw_window: no window titled \"%s\"\n", argv[1]);
        return 1;
    }
    if (!RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW)) {
        fprintf(stderr, "redraw_window: RedrawWindow failed (error %lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
