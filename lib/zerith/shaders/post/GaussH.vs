// GaussH.vs: the quad of the horizontal blur. Positions are pixels scaled by WIDTH and HEIGHT into
// clip space: x WIDTH - 1 and 1 - y HEIGHT.
layout(location = 0) in vec4 a_Position;
layout(location = 4) in vec4 a_Color0;
layout(location = 8) in vec4 a_TexCoord0;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 v_Color0;
layout(location = 2) out vec4 v_TexCoord0;
uniform float WIDTH;
uniform float HEIGHT;

void main() {
    gl_Position = vec4(a_Position.x * WIDTH - 1.0, 1.0 - a_Position.y * HEIGHT, 0.0, 1.0);
    v_Color0 = a_Color0;
    v_TexCoord0 = vec4(a_TexCoord0.xy, 0.0, 1.0);
}
