// The framework's own input: the mouse and the keyboard of the framework's input object. The
// game reads its input elsewhere and never creates that object, so the getters answer null and
// their callers skip their input work. Main thread only.
#pragma once

class LwkMouse;
class LwkKeyboard;

// The input object's mouse; null while there is no input object (always, in this program).
LwkMouse* LwkGetMouse();
// The input object's keyboard; null likewise.
LwkKeyboard* LwkGetKeyboard();
