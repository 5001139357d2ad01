// YUVCompose.vs: the movie's full-screen quad; its texture coordinates run 0..1 over the target,
// so the position follows them.
layout(location = 0) in vec4 a_Position;
layout(location = 4) in vec4 a_Color0;
layout(location = 8) in vec4 a_TexCoord0;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 v_Color0;
layout(location = 2) out vec4 v_TexCoord0;

void main() {
    gl_Position = vec4(a_TexCoord0.x * 2.0 - 1.0, 1.0 - a_TexCoord0.y * 2.0, 0.0, 1.0);
    v_Color0 = a_Color0;
    v_TexCoord0 = vec4(a_TexCoord0.xy, 0.0, 1.0);
}
