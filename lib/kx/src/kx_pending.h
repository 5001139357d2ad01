// Steps of the device set-up that belong to parts of the library not written yet: the view
// volume, the shader matrices, the draw settings and the debug drawing. Each is a no-op here
// until its own source replaces it.
#pragma once

// Recomputes the view-volume side planes from the current projection.
void kxUpdateViewPlanes();
// Hands the projection to the shader matrix set-up.
void kxSetShaderProjection(const float* matrix);
// Draw settings: projected-texture slots, shadow-texture slots and sampler defaults.
void kxResetProjTextures();
void kxResetShadowTextures();
void kxResetSamplerDefaults();
// Debug drawing: the wire-shape tables and the vertex declarations.
void kxBuildDebugShapes();
int kxCreateDebugDeclarations();
void kxReleaseDebugDeclarations();
