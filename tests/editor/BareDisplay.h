#pragma once
// A virtual display with no window manager has not created the window-manager
// atoms that JUCE looks up (without creating them) when it opens a window, and
// the window then fails with BadAtom. A desktop always has them: this creates
// them, on a connection held open so the server keeps them. Call it before
// JUCE opens the display.

namespace kivander::test {

void provideWindowManagerAtoms();

} // namespace kivander::test
