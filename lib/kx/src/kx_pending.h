// Steps that belong to parts of the library not written yet: the debug drawing. Each is a no-op
// (or answers its start-up value) here until its own source replaces it.
#pragma once

// Debug drawing: the wire-shape tables and the vertex declarations.
void kxBuildDebugShapes();
int kxCreateDebugDeclarations();
void kxReleaseDebugDeclarations();
