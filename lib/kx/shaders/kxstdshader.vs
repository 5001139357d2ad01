// kxstdshader.vs: the model library's standard vertex shader (GLSL 4.50; the shader compiler puts
// the version line, the definitions and the entry point "main" in front of this text).
//
// One source serves every standard-shader key. The definitions select:
// - transform: KXD_OPT_VTX_TFM_MODE 0 rigid (model-view, normal and model-view-projection
//   matrices), 1 skinned by three weights over palette entries 0-3, 2 (and 3) skinned by three
//   weights and four palette indices; the fourth weight is 1 minus the other three. With
//   KXD_PROF_NO_SCALE_ENVELOPE the bones' rotation transforms normals, else their normal matrices.
// - normals: KXD_OPT_VTX_NORMAL (none: no diffuse or specular light), KXD_PROF_RESCALE_NORMAL
//   (times u_NormalScale), KXD_PROF_NORMALIZE_VTX_NORMAL. A normal map (KXD_OPT_TANGENT_SPACE)
//   gets a tangent frame from the tangent and binormal (KXD_PROF_CALC_VTX_BINORMAL: binormal =
//   normal x tangent; KXD_OPT_VTX_REVERSE_TANGENT reverses the tangent), or with
//   KXD_OPT_VTX_OBJECT_SPACE_NORMAL the normal matrix.
// - colours: KXD_OPT_VTX_COLOR multiplies the material diffuse colour by the vertex colour,
//   KXD_OPT_VTX_COLOR_SPECULAR the material specular colour by the vertex specular colour (unlit
//   with KXD_OPT_SPECULAR, that colour is the specular sum itself).
// - lighting (KXD_OPT_LIGHTING): u_FrontLightModelProduct plus, for every light in use, its
//   attenuation times (diffuse response x light diffuse x material diffuse + with
//   KXD_PROF_LIGHT_AMBIENT light ambient x material ambient), and with KXD_OPT_SPECULAR
//   (n.h)^shininess x light specular x material specular where n.l > 0, h the half vector to a
//   local viewer. The response is max(n.l, 0), or by KXD_OPT_ENABLE_LIGHTING_TYPE 1 half Lambert
//   ((n.l / 2 + 1/2)^2), 2 two-tone (1 where n.l > 0), 3 flat (1). KXD_OPT_TWOSIDED_LIGHTING turns
//   normals that face away from the viewer. Up to KXD_PROF_MAX_PARALLEL_LIGHT, _POINT_LIGHT and
//   _SPOT_LIGHT lights, u_NumParallelLight etc. of them in use, in u_LightSource in that order.
//   Point and spot lights fall off linearly over their range (u_*FallOffEnd, u_*FallOffScale),
//   spot lights over their cone (u_SpotLightAngleScale, spotCosCutoff, spotExponent), and with
//   KXD_PROF_POINTLIGHT_DISTATTEN / _SPOTLIGHT_DISTATTEN by 1 / (constant + linear d + quadratic d^2).
//   KXD_OPT_FRAG_LIGHTING hands the first KXD_OPT_NUM_FRAG_PARALLEL_LIGHT parallel and the first
//   KXD_OPT_NUM_FRAG_POINT_LIGHT point lights, and the light-model product, to the pixel shader.
//   Colours are clamped to 0..1 once lit.
// - fog (KXD_PROF_FOG_MODEL 1 exp(-density d), 2 exp(-(density d)^2), others linear:
//   (end - d) x scale): here unless KXD_PROF_FRAG_FOG; d is the view distance with
//   KXD_PROF_DISTANCE_FOG, else the view depth.
// - texture coordinates: every texture that takes them has a slot; KXD_OPT_TEXCOORD_<name> picks a
//   vertex set 0-4 (KXD_OPT_MAX_TEXCOORD sets are read) through the unit's u_TextureMatrix as a
//   two-dimensional transform (u, v, 1, 0), or -1 / -2 generated from the view-space normal /
//   position through the whole matrix. Shadow maps and the 2D and 3D extra samplers take the
//   view-space position, the cube samplers the reflected view direction, through their unit's
//   matrix.
//
// Kept in step with kxstdshader.ps: everything between the "shared" marks is the same text in both.

#define KX_VARYING out

// ==== shared: begin (the same text in kxstdshader.vs and kxstdshader.ps) ====================

// Every definition the library passes, with the value its absence stands for.
#ifndef KXD_PROF_NORMALIZE_VTX_NORMAL
#define KXD_PROF_NORMALIZE_VTX_NORMAL 0
#endif
#ifndef KXD_PROF_RESCALE_NORMAL
#define KXD_PROF_RESCALE_NORMAL 0
#endif
#ifndef KXD_PROF_VTX_SPECULAR
#define KXD_PROF_VTX_SPECULAR 0
#endif
#ifndef KXD_PROF_MAX_PARALLEL_LIGHT
#define KXD_PROF_MAX_PARALLEL_LIGHT 0
#endif
#ifndef KXD_PROF_MAX_POINT_LIGHT
#define KXD_PROF_MAX_POINT_LIGHT 0
#endif
#ifndef KXD_PROF_MAX_SPOT_LIGHT
#define KXD_PROF_MAX_SPOT_LIGHT 0
#endif
#ifndef KXD_PROF_LIGHT_AMBIENT
#define KXD_PROF_LIGHT_AMBIENT 0
#endif
#ifndef KXD_PROF_POINTLIGHT_DISTATTEN
#define KXD_PROF_POINTLIGHT_DISTATTEN 0
#endif
#ifndef KXD_PROF_SPOTLIGHT_DISTATTEN
#define KXD_PROF_SPOTLIGHT_DISTATTEN 0
#endif
#ifndef KXD_PROF_CALC_VTX_BINORMAL
#define KXD_PROF_CALC_VTX_BINORMAL 0
#endif
#ifndef KXD_PROF_FOG_MODEL
#define KXD_PROF_FOG_MODEL 0
#endif
#ifndef KXD_PROF_DISTANCE_FOG
#define KXD_PROF_DISTANCE_FOG 0
#endif
#ifndef KXD_PROF_FRAG_FOG
#define KXD_PROF_FRAG_FOG 0
#endif
#ifndef KXD_PROF_MAX_USER_UNIFORM
#define KXD_PROF_MAX_USER_UNIFORM 0
#endif
#ifndef KXD_PROF_NO_SCALE_ENVELOPE
#define KXD_PROF_NO_SCALE_ENVELOPE 0
#endif
#ifndef KXD_PROF_SHADOWMAP_SIZE
#define KXD_PROF_SHADOWMAP_SIZE 512
#endif
#ifndef KXD_OPT_VTX_COLOR
#define KXD_OPT_VTX_COLOR 0
#endif
#ifndef KXD_OPT_VTX_COLOR_SPECULAR
#define KXD_OPT_VTX_COLOR_SPECULAR 0
#endif
#ifndef KXD_OPT_VTX_NORMAL
#define KXD_OPT_VTX_NORMAL 0
#endif
#ifndef KXD_OPT_VTX_OBJECT_SPACE_NORMAL
#define KXD_OPT_VTX_OBJECT_SPACE_NORMAL 0
#endif
#ifndef KXD_OPT_VTX_REVERSE_TANGENT
#define KXD_OPT_VTX_REVERSE_TANGENT 0
#endif
#ifndef KXD_OPT_VTX_TFM_MODE
#define KXD_OPT_VTX_TFM_MODE 0
#endif
#ifndef KXD_OPT_LIGHTING
#define KXD_OPT_LIGHTING 0
#endif
#ifndef KXD_OPT_SPECULAR
#define KXD_OPT_SPECULAR 0
#endif
#ifndef KXD_OPT_TWOSIDED_LIGHTING
#define KXD_OPT_TWOSIDED_LIGHTING 0
#endif
#ifndef KXD_OPT_TANGENT_SPACE
#define KXD_OPT_TANGENT_SPACE 0
#endif
#ifndef KXD_OPT_FRAG_LIGHTING
#define KXD_OPT_FRAG_LIGHTING 0
#endif
#ifndef KXD_OPT_NUM_FRAG_PARALLEL_LIGHT
#define KXD_OPT_NUM_FRAG_PARALLEL_LIGHT 0
#endif
#ifndef KXD_OPT_NUM_FRAG_POINT_LIGHT
#define KXD_OPT_NUM_FRAG_POINT_LIGHT 0
#endif
#ifndef KXD_OPT_ENABLE_LIGHTING_TYPE
#define KXD_OPT_ENABLE_LIGHTING_TYPE 0
#endif
#ifndef KXD_OPT_TEX_NORMAL
#define KXD_OPT_TEX_NORMAL -1
#endif
#ifndef KXD_OPT_NORMALMAP_AXLY
#define KXD_OPT_NORMALMAP_AXLY 0
#endif
#ifndef KXD_OPT_TEXCOORD_NORMAL
#define KXD_OPT_TEXCOORD_NORMAL 0
#endif
#ifndef KXD_OPT_TEX_BASE
#define KXD_OPT_TEX_BASE -1
#endif
#ifndef KXD_OPT_TEXCOORD_BASE
#define KXD_OPT_TEXCOORD_BASE 0
#endif
#ifndef KXD_OPT_TEX_DECAL
#define KXD_OPT_TEX_DECAL -1
#endif
#ifndef KXD_OPT_TEXCOORD_DECAL
#define KXD_OPT_TEXCOORD_DECAL 0
#endif
#ifndef KXD_OPT_TEX_DECAL2
#define KXD_OPT_TEX_DECAL2 -1
#endif
#ifndef KXD_OPT_TEXCOORD_DECAL2
#define KXD_OPT_TEXCOORD_DECAL2 0
#endif
#ifndef KXD_OPT_TEX_DECAL3
#define KXD_OPT_TEX_DECAL3 -1
#endif
#ifndef KXD_OPT_TEXCOORD_DECAL3
#define KXD_OPT_TEXCOORD_DECAL3 0
#endif
#ifndef KXD_OPT_TEX_SPECULAR
#define KXD_OPT_TEX_SPECULAR -1
#endif
#ifndef KXD_OPT_TEXCOORD_SPECULAR
#define KXD_OPT_TEXCOORD_SPECULAR 0
#endif
#ifndef KXD_OPT_TEX_SHININESS
#define KXD_OPT_TEX_SHININESS -1
#endif
#ifndef KXD_OPT_TEXCOORD_SHININESS
#define KXD_OPT_TEXCOORD_SHININESS 0
#endif
#ifndef KXD_OPT_TEX_DUALPARABOLOID
#define KXD_OPT_TEX_DUALPARABOLOID -1
#endif
#ifndef KXD_OPT_TEX_ENVMASK
#define KXD_OPT_TEX_ENVMASK -1
#endif
#ifndef KXD_OPT_TEXCOORD_ENVMASK
#define KXD_OPT_TEXCOORD_ENVMASK 0
#endif
#ifndef KXD_OPT_TEX_MODULATE
#define KXD_OPT_TEX_MODULATE -1
#endif
#ifndef KXD_OPT_TEXCOORD_MODULATE
#define KXD_OPT_TEXCOORD_MODULATE 0
#endif
#ifndef KXD_OPT_TEX_ADD
#define KXD_OPT_TEX_ADD -1
#endif
#ifndef KXD_OPT_TEXCOORD_ADD
#define KXD_OPT_TEXCOORD_ADD 0
#endif
#ifndef KXD_OPT_TEX_OPACITY
#define KXD_OPT_TEX_OPACITY -1
#endif
#ifndef KXD_OPT_TEXCOORD_OPACITY
#define KXD_OPT_TEXCOORD_OPACITY 0
#endif
#ifndef KXD_OPT_TEX_USER1
#define KXD_OPT_TEX_USER1 -1
#endif
#ifndef KXD_OPT_TEXCOORD_USER1
#define KXD_OPT_TEXCOORD_USER1 0
#endif
#ifndef KXD_OPT_TEX_USER2
#define KXD_OPT_TEX_USER2 -1
#endif
#ifndef KXD_OPT_TEXCOORD_USER2
#define KXD_OPT_TEXCOORD_USER2 0
#endif
#ifndef KXD_OPT_TEX_USER3
#define KXD_OPT_TEX_USER3 -1
#endif
#ifndef KXD_OPT_TEXCOORD_USER3
#define KXD_OPT_TEXCOORD_USER3 0
#endif
#ifndef KXD_OPT_TEX_USER4
#define KXD_OPT_TEX_USER4 -1
#endif
#ifndef KXD_OPT_TEXCOORD_USER4
#define KXD_OPT_TEXCOORD_USER4 0
#endif
#ifndef KXD_OPT_TEX_USER5
#define KXD_OPT_TEX_USER5 -1
#endif
#ifndef KXD_OPT_TEXCOORD_USER5
#define KXD_OPT_TEXCOORD_USER5 0
#endif
#ifndef KXD_OPT_TEX_USER6
#define KXD_OPT_TEX_USER6 -1
#endif
#ifndef KXD_OPT_TEXCOORD_USER6
#define KXD_OPT_TEXCOORD_USER6 0
#endif
#ifndef KXD_OPT_TEX_USER7
#define KXD_OPT_TEX_USER7 -1
#endif
#ifndef KXD_OPT_TEXCOORD_USER7
#define KXD_OPT_TEXCOORD_USER7 0
#endif
#ifndef KXD_OPT_TEX_USER8
#define KXD_OPT_TEX_USER8 -1
#endif
#ifndef KXD_OPT_TEXCOORD_USER8
#define KXD_OPT_TEXCOORD_USER8 0
#endif
#ifndef KXD_OPT_TEX_SHADOW
#define KXD_OPT_TEX_SHADOW -1
#endif
#ifndef KXD_OPT_TEX_SHADOW2
#define KXD_OPT_TEX_SHADOW2 -1
#endif
#ifndef KXD_OPT_TEX_SAMPLER2D1
#define KXD_OPT_TEX_SAMPLER2D1 -1
#endif
#ifndef KXD_OPT_TEX_SAMPLER2D2
#define KXD_OPT_TEX_SAMPLER2D2 -1
#endif
#ifndef KXD_OPT_TEX_SAMPLER3D1
#define KXD_OPT_TEX_SAMPLER3D1 -1
#endif
#ifndef KXD_OPT_TEX_SAMPLER3D2
#define KXD_OPT_TEX_SAMPLER3D2 -1
#endif
#ifndef KXD_OPT_TEX_SAMPLERCUBE1
#define KXD_OPT_TEX_SAMPLERCUBE1 -1
#endif
#ifndef KXD_OPT_TEX_SAMPLERCUBE2
#define KXD_OPT_TEX_SAMPLERCUBE2 -1
#endif
#ifndef KXD_OPT_MAX_TEXCOORD
#define KXD_OPT_MAX_TEXCOORD 0
#endif
#ifndef KXD_OPT_MAX_TEXMAP
#define KXD_OPT_MAX_TEXMAP 0
#endif
#ifndef KXD_USER_PROFILE
#define KXD_USER_PROFILE 0
#endif
#ifndef KXD_USER_PROFILE_DRAWOBJ
#define KXD_USER_PROFILE_DRAWOBJ 0
#endif
#ifndef KXD_USER_PROFILE_01
#define KXD_USER_PROFILE_01 0
#endif
#ifndef KXD_USER_PROFILE_02
#define KXD_USER_PROFILE_02 0
#endif
#ifndef KXD_USER_PROFILE_04
#define KXD_USER_PROFILE_04 0
#endif
#ifndef KXD_USER_PROFILE_08
#define KXD_USER_PROFILE_08 0
#endif
#ifndef KXD_USER_PROFILE_10
#define KXD_USER_PROFILE_10 0
#endif
#ifndef KXD_USER_PROFILE_20
#define KXD_USER_PROFILE_20 0
#endif
#ifndef KXD_USER_PROFILE_40
#define KXD_USER_PROFILE_40 0
#endif
#ifndef KXD_USER_PROFILE_80
#define KXD_USER_PROFILE_80 0
#endif
#ifndef KXD_USER_PROFILE_DRAWOBJ_01
#define KXD_USER_PROFILE_DRAWOBJ_01 0
#endif
#ifndef KXD_USER_PROFILE_DRAWOBJ_02
#define KXD_USER_PROFILE_DRAWOBJ_02 0
#endif
#ifndef KXD_USER_PROFILE_DRAWOBJ_04
#define KXD_USER_PROFILE_DRAWOBJ_04 0
#endif
#ifndef KXD_USER_PROFILE_DRAWOBJ_08
#define KXD_USER_PROFILE_DRAWOBJ_08 0
#endif
#ifndef KXD_USER_PROFILE_DRAWOBJ_10
#define KXD_USER_PROFILE_DRAWOBJ_10 0
#endif
#ifndef KXD_USER_PROFILE_DRAWOBJ_20
#define KXD_USER_PROFILE_DRAWOBJ_20 0
#endif
#ifndef KXD_USER_PROFILE_DRAWOBJ_40
#define KXD_USER_PROFILE_DRAWOBJ_40 0
#endif
#ifndef KXD_USER_PROFILE_DRAWOBJ_80
#define KXD_USER_PROFILE_DRAWOBJ_80 0
#endif

// ---- derived switches ------------------------------------------------------------------------

// A texture definition names its sampler unit, or -1 when the texture is absent.
#define KX_HAS(t) ((t) >= 0)
#define KX_ONE(t) int((t) >= 0)

#define KX_LIGHT_COUNT (KXD_PROF_MAX_PARALLEL_LIGHT + KXD_PROF_MAX_POINT_LIGHT + KXD_PROF_MAX_SPOT_LIGHT)

// Lights lit per pixel: the first KX_FRAG_PARALLEL parallel and the first KX_FRAG_POINT point
// lights, never more than the profile takes. The vertex shader lights the rest.
#if KXD_OPT_LIGHTING && KXD_OPT_FRAG_LIGHTING
#define KX_FRAG_LIT 1
#if KXD_OPT_NUM_FRAG_PARALLEL_LIGHT < KXD_PROF_MAX_PARALLEL_LIGHT
#define KX_FRAG_PARALLEL KXD_OPT_NUM_FRAG_PARALLEL_LIGHT
#else
#define KX_FRAG_PARALLEL KXD_PROF_MAX_PARALLEL_LIGHT
#endif
#if KXD_OPT_NUM_FRAG_POINT_LIGHT < KXD_PROF_MAX_POINT_LIGHT
#define KX_FRAG_POINT KXD_OPT_NUM_FRAG_POINT_LIGHT
#else
#define KX_FRAG_POINT KXD_PROF_MAX_POINT_LIGHT
#endif
#else
#define KX_FRAG_LIT 0
#define KX_FRAG_PARALLEL 0
#define KX_FRAG_POINT 0
#endif

// Lights left to the vertex shader.
#define KX_VERTEX_LIGHTS \
    (KXD_OPT_LIGHTING && (KXD_PROF_MAX_PARALLEL_LIGHT > KX_FRAG_PARALLEL || \
                          KXD_PROF_MAX_POINT_LIGHT > KX_FRAG_POINT || KXD_PROF_MAX_SPOT_LIGHT > 0))

// The coordinate slot of each texture that takes coordinates: textures in this order, each
// present one taking the next slot. Slots 8 and above have no coordinates (they read (0, 0)).
#define KX_SLOT_NORMAL 0
#define KX_SLOT_BASE (KX_SLOT_NORMAL + KX_ONE(KXD_OPT_TEX_NORMAL))
#define KX_SLOT_DECAL (KX_SLOT_BASE + KX_ONE(KXD_OPT_TEX_BASE))
#define KX_SLOT_DECAL2 (KX_SLOT_DECAL + KX_ONE(KXD_OPT_TEX_DECAL))
#define KX_SLOT_DECAL3 (KX_SLOT_DECAL2 + KX_ONE(KXD_OPT_TEX_DECAL2))
#define KX_SLOT_SPECULAR (KX_SLOT_DECAL3 + KX_ONE(KXD_OPT_TEX_DECAL3))
#define KX_SLOT_SHININESS (KX_SLOT_SPECULAR + KX_ONE(KXD_OPT_TEX_SPECULAR))
#define KX_SLOT_ENVMASK (KX_SLOT_SHININESS + KX_ONE(KXD_OPT_TEX_SHININESS))
#define KX_SLOT_MODULATE (KX_SLOT_ENVMASK + KX_ONE(KXD_OPT_TEX_ENVMASK))
#define KX_SLOT_ADD (KX_SLOT_MODULATE + KX_ONE(KXD_OPT_TEX_MODULATE))
#define KX_SLOT_OPACITY (KX_SLOT_ADD + KX_ONE(KXD_OPT_TEX_ADD))
#define KX_SLOT_USER1 (KX_SLOT_OPACITY + KX_ONE(KXD_OPT_TEX_OPACITY))
#define KX_SLOT_USER2 (KX_SLOT_USER1 + KX_ONE(KXD_OPT_TEX_USER1))
#define KX_SLOT_USER3 (KX_SLOT_USER2 + KX_ONE(KXD_OPT_TEX_USER2))
#define KX_SLOT_USER4 (KX_SLOT_USER3 + KX_ONE(KXD_OPT_TEX_USER3))
#define KX_SLOT_USER5 (KX_SLOT_USER4 + KX_ONE(KXD_OPT_TEX_USER4))
#define KX_SLOT_USER6 (KX_SLOT_USER5 + KX_ONE(KXD_OPT_TEX_USER5))
#define KX_SLOT_USER7 (KX_SLOT_USER6 + KX_ONE(KXD_OPT_TEX_USER6))
#define KX_SLOT_USER8 (KX_SLOT_USER7 + KX_ONE(KXD_OPT_TEX_USER7))
#define KX_SLOTS 8

// ---- uniform records ---------------------------------------------------------------------------

// One light in view space, as the library's light update fills it.
struct kxLightSource {
    vec4 ambient;
    vec4 diffuse;
    vec4 specular;
    vec4 position;      // parallel lights: the unit vector towards the light; others: the position
    vec4 halfVector;    // not filled
    vec4 spotDirection; // xyz: the direction the light shines; w: the fall-off end
    float spotExponent;
    float spotCutoff;    // degrees
    float spotCosCutoff; // cosine of the outer cone angle
    float constantAttenuation;
    float linearAttenuation;
    float quadraticAttenuation;
};

struct kxMaterial {
    vec4 ambient;
    vec4 diffuse;
    vec4 specular;
    vec4 emission; // reaches the shaders inside u_FrontLightModelProduct
    float shininess;
};

struct kxFog {
    vec4 color;
    float density;
    float start;
    float end;
    float scale; // 1 / (end - start)
};

// ---- what the vertex shader hands the pixel shader ----------------------------------------------

layout(location = 0) KX_VARYING vec4 v_Color0;     // lit (or unlit) colour, material alpha
layout(location = 1) KX_VARYING vec4 v_Color1;     // specular sum
layout(location = 2) KX_VARYING vec3 v_TexCoord[KX_SLOTS]; // (s, t, q) per coordinate slot
layout(location = 10) KX_VARYING vec4 v_ShadowCoord[2];    // shadow-map space, projective
layout(location = 12) KX_VARYING vec4 v_ExtraCoord[6];     // coordinates of the extra samplers
layout(location = 18) KX_VARYING vec4 v_ViewPosition;      // w: the fog factor (1 = no fog)
layout(location = 19) KX_VARYING vec3 v_ViewNormal;
layout(location = 20) KX_VARYING vec3 v_NormalFrame[3];    // columns taking normal-map normals to view space
layout(location = 23) KX_VARYING vec4 v_VertexColor0;      // vertex colour (white without one)
layout(location = 24) KX_VARYING vec4 v_VertexColor1;      // vertex specular colour (white without one)
layout(location = 25) flat KX_VARYING ivec2 v_LightCount;  // parallel and point lights in use

// ---- shading helpers -----------------------------------------------------------------------------

vec3 kxSafeNormalize(vec3 v) {
    float len = length(v);
    return len > 0.0 ? v / len : vec3(0.0);
}

// Diffuse response to n.l, by lighting type.
float kxDiffuse(float nl) {
#if KXD_OPT_ENABLE_LIGHTING_TYPE == 1
    float wrapped = nl * 0.5 + 0.5; // half Lambert
    return wrapped * wrapped;
#elif KXD_OPT_ENABLE_LIGHTING_TYPE == 2
    return nl > 0.0 ? 1.0 : 0.0; // two-tone
#elif KXD_OPT_ENABLE_LIGHTING_TYPE == 3
    return 1.0; // flat: the light's colour whatever the angle
#else
    return max(nl, 0.0);
#endif
}

// Adds one light's share to the diffuse and specular sums. `l` is the unit vector from the surface
// towards the light, `att` the light's attenuation at the surface.
void kxShade(kxLightSource light, vec3 n, vec3 v, vec3 l, float att, vec3 matAmbient, vec3 matDiffuse,
             vec3 matSpecular, float shininess, inout vec3 diffuse, inout vec3 specular) {
    float nl = dot(n, l);
    vec3 lit = kxDiffuse(nl) * light.diffuse.rgb * matDiffuse;
#if KXD_PROF_LIGHT_AMBIENT
    lit += light.ambient.rgb * matAmbient;
#endif
    diffuse += att * lit;
#if KXD_OPT_SPECULAR
    if (nl > 0.0) {
        float nh = dot(n, kxSafeNormalize(l + v));
        if (nh > 0.0)
            specular += att * pow(nh, shininess) * light.specular.rgb * matSpecular;
    }
#endif
}

// Range fall-off: 1 up to the start distance, 0 from the end distance on.
float kxFallOff(float dist, float end, float scale) {
    return clamp((end - dist) * scale, 0.0, 1.0);
}

float kxDistanceAttenuation(kxLightSource light, float dist) {
    float k = light.constantAttenuation +
              (light.linearAttenuation + light.quadraticAttenuation * dist) * dist;
    return 1.0 / max(k, 1e-6);
}

// Cone of a spot light: 1 inside the inner angle, 0 outside the outer one. `angleScale` is
// 1 / (cos outer - cos inner).
float kxSpotCone(kxLightSource light, vec3 l, float angleScale) {
    float c = dot(-l, kxSafeNormalize(light.spotDirection.xyz));
    float cone = clamp((light.spotCosCutoff - c) * angleScale, 0.0, 1.0);
    return cone > 0.0 ? pow(cone, max(light.spotExponent, 0.0)) : 0.0;
}

#if KXD_PROF_FOG_MODEL
// Fog factor at a view-space position: 1 no fog, 0 the fog colour alone. Models: 1 exponential,
// 2 squared exponential, others linear from the start to the end distance.
float kxFogFactor(kxFog fog, vec3 p) {
#if KXD_PROF_DISTANCE_FOG
    float d = length(p);
#else
    float d = abs(p.z);
#endif
#if KXD_PROF_FOG_MODEL == 1
    float f = exp(-fog.density * d);
#elif KXD_PROF_FOG_MODEL == 2
    float x = fog.density * d;
    float f = exp(-x * x);
#else
    float f = (fog.end - d) * fog.scale;
#endif
    return clamp(f, 0.0, 1.0);
}
#endif

// ==== shared: end ==================================================================================

// ---- vertex inputs (the device's attribute locations by usage) --------------------------------

layout(location = 0) in vec4 a_Position;
layout(location = 1) in vec4 a_BlendWeight;  // three weights; the fourth is 1 - their sum
layout(location = 2) in vec4 a_BlendIndices; // four palette indices
layout(location = 3) in vec3 a_Normal;
layout(location = 4) in vec4 a_Color0;
layout(location = 5) in vec4 a_Color1;
layout(location = 6) in vec3 a_Tangent;
layout(location = 7) in vec3 a_Binormal;
layout(location = 8) in vec2 a_TexCoord0;
layout(location = 9) in vec2 a_TexCoord1;
layout(location = 10) in vec2 a_TexCoord2;
layout(location = 11) in vec2 a_TexCoord3;
layout(location = 12) in vec2 a_TexCoord4;

out gl_PerVertex {
    vec4 gl_Position;
};

// ---- uniforms ----------------------------------------------------------------------------------

#if KXD_OPT_VTX_TFM_MODE == 0
uniform mat4 u_ModelViewMatrix;
uniform mat3 u_NormalMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
#else
uniform mat4 u_ModelViewBoneMatrix[16];
uniform mat3 u_ModelViewBoneNormalMatrix[16];
uniform mat4 u_ProjectionMatrix;
#endif

#if KXD_PROF_RESCALE_NORMAL
uniform float u_NormalScale;
#endif

uniform kxMaterial u_FrontMaterial;

#if KXD_OPT_LIGHTING && !KXD_OPT_FRAG_LIGHTING
uniform vec4 u_FrontLightModelProduct;
#endif

#if KXD_OPT_LIGHTING && KX_LIGHT_COUNT > 0
uniform kxLightSource u_LightSource[KX_LIGHT_COUNT];
uniform int u_NumParallelLight;
uniform int u_NumPointLight;
uniform int u_NumSpotLight;
#if KXD_PROF_MAX_POINT_LIGHT > 0
uniform float u_PointLightFallOffEnd[KXD_PROF_MAX_POINT_LIGHT];
uniform float u_PointLightFallOffScale[KXD_PROF_MAX_POINT_LIGHT];
#endif
#if KXD_PROF_MAX_SPOT_LIGHT > 0
uniform float u_SpotLightFallOffEnd[KXD_PROF_MAX_SPOT_LIGHT];
uniform float u_SpotLightFallOffScale[KXD_PROF_MAX_SPOT_LIGHT];
uniform float u_SpotLightAngleScale[KXD_PROF_MAX_SPOT_LIGHT];
#endif
#endif

#if KXD_PROF_FOG_MODEL && !KXD_PROF_FRAG_FOG
uniform kxFog u_Fog;
#endif

#if KXD_OPT_MAX_TEXMAP > 0
uniform mat4 u_TextureMatrix[KXD_OPT_MAX_TEXMAP];
#endif

// ---- texture coordinates -------------------------------------------------------------------------

vec2 kxVertexTexCoord(int set) {
#if KXD_OPT_MAX_TEXCOORD > 0
    if (set == 0)
        return a_TexCoord0;
#endif
#if KXD_OPT_MAX_TEXCOORD > 1
    if (set == 1)
        return a_TexCoord1;
#endif
#if KXD_OPT_MAX_TEXCOORD > 2
    if (set == 2)
        return a_TexCoord2;
#endif
#if KXD_OPT_MAX_TEXCOORD > 3
    if (set == 3)
        return a_TexCoord3;
#endif
#if KXD_OPT_MAX_TEXCOORD > 4
    if (set == 4)
        return a_TexCoord4;
#endif
    return vec2(0.0);
}

#if KXD_OPT_MAX_TEXMAP > 0
// The coordinates of the texture on `unit` from coordinate source `source`: a vertex coordinate
// set (0-4) through the unit's two-dimensional texture matrix, or generated ones through the whole
// matrix: -1 from the view-space normal, -2 from the view-space position (projective: divided by
// the fourth component, or by the third when the fourth is 0). Other sources give (0, 0).
vec3 kxTexCoord(int unit, int source, vec3 viewNormal, vec3 viewPosition) {
    if (source == -1) {
        vec4 c = u_TextureMatrix[unit] * vec4(viewNormal, 1.0);
        return vec3(c.xy, 1.0);
    }
    if (source == -2) {
        vec4 c = u_TextureMatrix[unit] * vec4(viewPosition, 1.0);
        return vec3(c.xy, c.w != 0.0 ? c.w : c.z);
    }
    if (source < 0)
        return vec3(0.0, 0.0, 1.0);
    vec4 c = u_TextureMatrix[unit] * vec4(kxVertexTexCoord(source), 1.0, 0.0);
    return vec3(c.xy, 1.0);
}
#endif

void kxSetTexCoord(int slot, vec3 coord) {
    if (slot < KX_SLOTS)
        v_TexCoord[slot] = coord;
}

// ---- lights ------------------------------------------------------------------------------------

#if KX_VERTEX_LIGHTS && KX_LIGHT_COUNT > 0
// The lights the pixel shader does not take, added into the sums.
void kxVertexLights(vec3 p, vec3 n, vec3 v, vec3 matDiffuse, vec3 matSpecular, inout vec3 diffuse,
                    inout vec3 specular) {
    vec3 matAmbient = u_FrontMaterial.ambient.rgb;
    float shininess = u_FrontMaterial.shininess;
    int parallels = u_NumParallelLight;
    int points = u_NumPointLight;
#if KXD_PROF_MAX_PARALLEL_LIGHT > KX_FRAG_PARALLEL
    for (int i = KX_FRAG_PARALLEL; i < KXD_PROF_MAX_PARALLEL_LIGHT; ++i) {
        if (i >= parallels)
            break;
        kxShade(u_LightSource[i], n, v, kxSafeNormalize(u_LightSource[i].position.xyz), 1.0, matAmbient,
                matDiffuse, matSpecular, shininess, diffuse, specular);
    }
#endif
#if KXD_PROF_MAX_POINT_LIGHT > KX_FRAG_POINT
    for (int i = KX_FRAG_POINT; i < KXD_PROF_MAX_POINT_LIGHT; ++i) {
        if (i >= points)
            break;
        int e = parallels + i;
        vec3 d = u_LightSource[e].position.xyz - p;
        float dist = length(d);
        float att = kxFallOff(dist, u_PointLightFallOffEnd[i], u_PointLightFallOffScale[i]);
#if KXD_PROF_POINTLIGHT_DISTATTEN
        att *= kxDistanceAttenuation(u_LightSource[e], dist);
#endif
        kxShade(u_LightSource[e], n, v, kxSafeNormalize(d), att, matAmbient, matDiffuse, matSpecular,
                shininess, diffuse, specular);
    }
#endif
#if KXD_PROF_MAX_SPOT_LIGHT > 0
    int spots = u_NumSpotLight;
    for (int i = 0; i < KXD_PROF_MAX_SPOT_LIGHT; ++i) {
        if (i >= spots)
            break;
        int e = parallels + points + i;
        vec3 d = u_LightSource[e].position.xyz - p;
        float dist = length(d);
        vec3 l = kxSafeNormalize(d);
        float att = kxFallOff(dist, u_SpotLightFallOffEnd[i], u_SpotLightFallOffScale[i]) *
                    kxSpotCone(u_LightSource[e], l, u_SpotLightAngleScale[i]);
#if KXD_PROF_SPOTLIGHT_DISTATTEN
        att *= kxDistanceAttenuation(u_LightSource[e], dist);
#endif
        kxShade(u_LightSource[e], n, v, l, att, matAmbient, matDiffuse, matSpecular, shininess, diffuse,
                specular);
    }
#endif
}
#endif

// ---- the vertex shader -----------------------------------------------------------------------------

void main() {
    vec4 position = vec4(a_Position.xyz, 1.0);

    // Position, normal matrix and tangent matrix in view space.
#if KXD_OPT_VTX_TFM_MODE == 0
    vec4 viewPosition = u_ModelViewMatrix * position;
    gl_Position = u_ModelViewProjectionMatrix * position;
    mat3 normalMatrix = u_NormalMatrix;
    mat3 tangentMatrix = mat3(u_ModelViewMatrix);
#else
    vec4 weights = vec4(a_BlendWeight.xyz, 1.0 - a_BlendWeight.x - a_BlendWeight.y - a_BlendWeight.z);
#if KXD_OPT_VTX_TFM_MODE == 1
    ivec4 bones = ivec4(0, 1, 2, 3); // lists without indices use the first four palette entries
#else
    ivec4 bones = clamp(ivec4(a_BlendIndices + 0.5), ivec4(0), ivec4(15));
#endif
    vec4 viewPosition = vec4(0.0);
    mat3 normalMatrix = mat3(0.0);
    mat3 tangentMatrix = mat3(0.0);
    for (int k = 0; k < 4; ++k) {
        mat4 bone = u_ModelViewBoneMatrix[bones[k]];
        viewPosition += weights[k] * (bone * position);
        tangentMatrix += weights[k] * mat3(bone);
#if KXD_PROF_NO_SCALE_ENVELOPE
        normalMatrix += weights[k] * mat3(bone); // bones carry no scale: rotation serves normals
#else
        normalMatrix += weights[k] * u_ModelViewBoneNormalMatrix[bones[k]];
#endif
    }
    gl_Position = u_ProjectionMatrix * viewPosition;
#endif
    vec3 p = viewPosition.xyz;

#if KXD_OPT_VTX_NORMAL
    vec3 n = normalMatrix * a_Normal;
#else
    vec3 n = vec3(0.0);
#endif
#if KXD_PROF_RESCALE_NORMAL
    n *= u_NormalScale;
#endif
#if KXD_PROF_NORMALIZE_VTX_NORMAL
    n = kxSafeNormalize(n);
#endif

#if KXD_OPT_VTX_COLOR
    vec4 vertexColor0 = a_Color0;
#else
    vec4 vertexColor0 = vec4(1.0);
#endif
#if KXD_OPT_VTX_COLOR_SPECULAR
    vec4 vertexColor1 = a_Color1;
#else
    vec4 vertexColor1 = vec4(1.0);
#endif
    vec4 matDiffuse = u_FrontMaterial.diffuse * vertexColor0;

    // Colours.
#if KXD_OPT_LIGHTING
    vec3 v = kxSafeNormalize(-p);
    vec3 ln = n;
#if KXD_OPT_TWOSIDED_LIGHTING
    if (dot(ln, v) < 0.0)
        ln = -ln;
#endif
    vec3 diffuse = vec3(0.0);
    vec3 specular = vec3(0.0);
#if !KXD_OPT_FRAG_LIGHTING
    diffuse = u_FrontLightModelProduct.rgb;
#endif
#if KX_VERTEX_LIGHTS && KX_LIGHT_COUNT > 0
#if KXD_OPT_SPECULAR
    vec3 matSpecular = u_FrontMaterial.specular.rgb * vertexColor1.rgb;
#else
    vec3 matSpecular = vec3(0.0);
#endif
    kxVertexLights(p, ln, v, matDiffuse.rgb, matSpecular, diffuse, specular);
#endif
#if KXD_OPT_FRAG_LIGHTING
    v_Color0 = vec4(diffuse, matDiffuse.a); // the pixel shader adds its lights and clamps
    v_Color1 = vec4(specular, 0.0);
#else
    v_Color0 = clamp(vec4(diffuse, matDiffuse.a), 0.0, 1.0);
    v_Color1 = vec4(clamp(specular, 0.0, 1.0), 0.0);
#endif
#else
    v_Color0 = matDiffuse;
#if KXD_OPT_SPECULAR && KXD_OPT_VTX_COLOR_SPECULAR
    v_Color1 = vec4(vertexColor1.rgb, 0.0);
#else
    v_Color1 = vec4(0.0);
#endif
#endif
    v_VertexColor0 = vertexColor0;
    v_VertexColor1 = vertexColor1;

#if KXD_OPT_LIGHTING && KXD_OPT_FRAG_LIGHTING && KX_LIGHT_COUNT > 0
    v_LightCount = ivec2(u_NumParallelLight, u_NumPointLight);
#else
    v_LightCount = ivec2(0);
#endif

    // What the pixel shader shades with.
#if KXD_PROF_FOG_MODEL && !KXD_PROF_FRAG_FOG
    v_ViewPosition = vec4(p, kxFogFactor(u_Fog, p));
#else
    v_ViewPosition = vec4(p, 1.0);
#endif
    v_ViewNormal = n;
#if KXD_OPT_TANGENT_SPACE
#if KXD_OPT_VTX_OBJECT_SPACE_NORMAL
    // Object-space normal maps: the normal matrix takes their normals to view space.
    v_NormalFrame[0] = normalMatrix[0];
    v_NormalFrame[1] = normalMatrix[1];
    v_NormalFrame[2] = normalMatrix[2];
#else
    vec3 t = tangentMatrix * a_Tangent;
#if KXD_PROF_CALC_VTX_BINORMAL
    vec3 b = cross(n, t);
#else
    vec3 b = tangentMatrix * a_Binormal;
#endif
#if KXD_OPT_VTX_REVERSE_TANGENT
    t = -t;
#endif
    v_NormalFrame[0] = t;
    v_NormalFrame[1] = b;
    v_NormalFrame[2] = n;
#endif
#else
    v_NormalFrame[0] = vec3(0.0);
    v_NormalFrame[1] = vec3(0.0);
    v_NormalFrame[2] = vec3(0.0);
#endif

    // Texture coordinates, one slot per texture that takes them.
    for (int s = 0; s < KX_SLOTS; ++s)
        v_TexCoord[s] = vec3(0.0, 0.0, 1.0);
#if KXD_OPT_MAX_TEXMAP > 0
    vec3 cn = kxSafeNormalize(n);
#if KX_HAS(KXD_OPT_TEX_NORMAL)
    kxSetTexCoord(KX_SLOT_NORMAL, kxTexCoord(KXD_OPT_TEX_NORMAL, KXD_OPT_TEXCOORD_NORMAL, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_BASE)
    kxSetTexCoord(KX_SLOT_BASE, kxTexCoord(KXD_OPT_TEX_BASE, KXD_OPT_TEXCOORD_BASE, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_DECAL)
    kxSetTexCoord(KX_SLOT_DECAL, kxTexCoord(KXD_OPT_TEX_DECAL, KXD_OPT_TEXCOORD_DECAL, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_DECAL2)
    kxSetTexCoord(KX_SLOT_DECAL2, kxTexCoord(KXD_OPT_TEX_DECAL2, KXD_OPT_TEXCOORD_DECAL2, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_DECAL3)
    kxSetTexCoord(KX_SLOT_DECAL3, kxTexCoord(KXD_OPT_TEX_DECAL3, KXD_OPT_TEXCOORD_DECAL3, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_SPECULAR)
    kxSetTexCoord(KX_SLOT_SPECULAR, kxTexCoord(KXD_OPT_TEX_SPECULAR, KXD_OPT_TEXCOORD_SPECULAR, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_SHININESS)
    kxSetTexCoord(KX_SLOT_SHININESS, kxTexCoord(KXD_OPT_TEX_SHININESS, KXD_OPT_TEXCOORD_SHININESS, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_ENVMASK)
    kxSetTexCoord(KX_SLOT_ENVMASK, kxTexCoord(KXD_OPT_TEX_ENVMASK, KXD_OPT_TEXCOORD_ENVMASK, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_MODULATE)
    kxSetTexCoord(KX_SLOT_MODULATE, kxTexCoord(KXD_OPT_TEX_MODULATE, KXD_OPT_TEXCOORD_MODULATE, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_ADD)
    kxSetTexCoord(KX_SLOT_ADD, kxTexCoord(KXD_OPT_TEX_ADD, KXD_OPT_TEXCOORD_ADD, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_OPACITY)
    kxSetTexCoord(KX_SLOT_OPACITY, kxTexCoord(KXD_OPT_TEX_OPACITY, KXD_OPT_TEXCOORD_OPACITY, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_USER1)
    kxSetTexCoord(KX_SLOT_USER1, kxTexCoord(KXD_OPT_TEX_USER1, KXD_OPT_TEXCOORD_USER1, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_USER2)
    kxSetTexCoord(KX_SLOT_USER2, kxTexCoord(KXD_OPT_TEX_USER2, KXD_OPT_TEXCOORD_USER2, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_USER3)
    kxSetTexCoord(KX_SLOT_USER3, kxTexCoord(KXD_OPT_TEX_USER3, KXD_OPT_TEXCOORD_USER3, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_USER4)
    kxSetTexCoord(KX_SLOT_USER4, kxTexCoord(KXD_OPT_TEX_USER4, KXD_OPT_TEXCOORD_USER4, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_USER5)
    kxSetTexCoord(KX_SLOT_USER5, kxTexCoord(KXD_OPT_TEX_USER5, KXD_OPT_TEXCOORD_USER5, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_USER6)
    kxSetTexCoord(KX_SLOT_USER6, kxTexCoord(KXD_OPT_TEX_USER6, KXD_OPT_TEXCOORD_USER6, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_USER7)
    kxSetTexCoord(KX_SLOT_USER7, kxTexCoord(KXD_OPT_TEX_USER7, KXD_OPT_TEXCOORD_USER7, cn, p));
#endif
#if KX_HAS(KXD_OPT_TEX_USER8)
    kxSetTexCoord(KX_SLOT_USER8, kxTexCoord(KXD_OPT_TEX_USER8, KXD_OPT_TEXCOORD_USER8, cn, p));
#endif
#endif

    // Shadow maps and the extra samplers: view-space positions (cube samplers: the reflected view
    // direction) through their unit's texture matrix.
    v_ShadowCoord[0] = vec4(0.0);
    v_ShadowCoord[1] = vec4(0.0);
    for (int x = 0; x < 6; ++x)
        v_ExtraCoord[x] = vec4(0.0);
#if KX_HAS(KXD_OPT_TEX_SHADOW)
    v_ShadowCoord[0] = u_TextureMatrix[KXD_OPT_TEX_SHADOW] * vec4(p, 1.0);
#endif
#if KX_HAS(KXD_OPT_TEX_SHADOW2)
    v_ShadowCoord[1] = u_TextureMatrix[KXD_OPT_TEX_SHADOW2] * vec4(p, 1.0);
#endif
#if KX_HAS(KXD_OPT_TEX_SAMPLER2D1)
    v_ExtraCoord[0] = u_TextureMatrix[KXD_OPT_TEX_SAMPLER2D1] * vec4(p, 1.0);
#endif
#if KX_HAS(KXD_OPT_TEX_SAMPLER2D2)
    v_ExtraCoord[1] = u_TextureMatrix[KXD_OPT_TEX_SAMPLER2D2] * vec4(p, 1.0);
#endif
#if KX_HAS(KXD_OPT_TEX_SAMPLER3D1)
    v_ExtraCoord[2] = u_TextureMatrix[KXD_OPT_TEX_SAMPLER3D1] * vec4(p, 1.0);
#endif
#if KX_HAS(KXD_OPT_TEX_SAMPLER3D2)
    v_ExtraCoord[3] = u_TextureMatrix[KXD_OPT_TEX_SAMPLER3D2] * vec4(p, 1.0);
#endif
#if KX_HAS(KXD_OPT_TEX_SAMPLERCUBE1) || KX_HAS(KXD_OPT_TEX_SAMPLERCUBE2)
    vec3 reflected = reflect(kxSafeNormalize(p), kxSafeNormalize(n));
#endif
#if KX_HAS(KXD_OPT_TEX_SAMPLERCUBE1)
    v_ExtraCoord[4] = u_TextureMatrix[KXD_OPT_TEX_SAMPLERCUBE1] * vec4(reflected, 0.0);
#endif
#if KX_HAS(KXD_OPT_TEX_SAMPLERCUBE2)
    v_ExtraCoord[5] = u_TextureMatrix[KXD_OPT_TEX_SAMPLERCUBE2] * vec4(reflected, 0.0);
#endif
}
