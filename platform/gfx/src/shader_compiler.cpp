// The shader compiler (GLSL 4.50 with definitions and entry points) and constant tables.
#include "gfx_core.h"
#include "gl_context.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>

namespace plat {

// A node of a constant table: a uniform, a struct member, an array or an array element.
struct GfxConstantNode {
    std::string name;     // own name: "u_Fog", "color", "[2]"
    std::string path;     // GLSL name: "u_Fog.color", "u_LightSource[2].diffuse"
    uint32_t gl_type = 0; // 0 for structs and arrays of structs
    bool array = false;   // children are elements
    // Filled in by AssignRegisters once the tree is complete. For a sampler leaf this is its
    // texture binding rather than a place in the running register count.
    uint32_t register_index = 0;
    uint32_t register_count = 0;
    // Read from GL for sampler leaves and left at -1 on other nodes, array nodes included.
    int32_t binding = -1;
    // Held by pointer so that a node's address, which is also the GfxHandle given to callers,
    // survives growth of this vector. In an array, children[i] is element [i].
    std::vector<std::unique_ptr<GfxConstantNode>> children;
};

namespace gfx_detail {
namespace {

constexpr uint32_t kCodeTag = 0x4C534C47; // "GLSL" in memory order

// Columns and rows stay 0 for anything but a matrix; SetMatrixArray, AssignRegisters and
// GetConstantDesc use columns == 0 as the test for that.
UniformType Make(uint32_t components, bool integer, uint32_t parameter_class, uint32_t parameter_type,
                 uint32_t columns = 0, uint32_t rows = 0, bool sampler = false) {
    UniformType t;
    t.components = components;
    t.integer = integer;
    t.parameter_class = parameter_class;
    t.parameter_type = parameter_type;
    t.columns = columns;
    t.rows = rows;
    t.sampler = sampler;
    return t;
}

} // namespace

// The component count is the number of 32-bit values one leaf takes, so it also decides how
// WriteScalars and WriteWords split their input. Samplers count as integers because GL sets them
// by unit number.
UniformType UniformTypeOf(uint32_t gl_type) {
    switch (gl_type) {
    case GL_FLOAT:
        return Make(1, false, kGfxParamClassScalar, kGfxParamTypeFloat);
    case GL_FLOAT_VEC2:
        return Make(2, false, kGfxParamClassVector, kGfxParamTypeFloat);
    case GL_FLOAT_VEC3:
        return Make(3, false, kGfxParamClassVector, kGfxParamTypeFloat);
    case GL_FLOAT_VEC4:
        return Make(4, false, kGfxParamClassVector, kGfxParamTypeFloat);
    case GL_INT:
        return Make(1, true, kGfxParamClassScalar, kGfxParamTypeInt);
    case GL_INT_VEC2:
        return Make(2, true, kGfxParamClassVector, kGfxParamTypeInt);
    case GL_INT_VEC3:
        return Make(3, true, kGfxParamClassVector, kGfxParamTypeInt);
    case GL_INT_VEC4:
        return Make(4, true, kGfxParamClassVector, kGfxParamTypeInt);
    case GL_BOOL:
        return Make(1, true, kGfxParamClassScalar, kGfxParamTypeBool);
    case GL_BOOL_VEC2:
        return Make(2, true, kGfxParamClassVector, kGfxParamTypeBool);
    case GL_BOOL_VEC3:
        return Make(3, true, kGfxParamClassVector, kGfxParamTypeBool);
    case GL_BOOL_VEC4:
        return Make(4, true, kGfxParamClassVector, kGfxParamTypeBool);
    case GL_FLOAT_MAT2:
        return Make(4, false, kGfxParamClassMatrixColumns, kGfxParamTypeFloat, 2, 2);
    case GL_FLOAT_MAT3:
        return Make(9, false, kGfxParamClassMatrixColumns, kGfxParamTypeFloat, 3, 3);
    case GL_FLOAT_MAT4:
        return Make(16, false, kGfxParamClassMatrixColumns, kGfxParamTypeFloat, 4, 4);
    // GLSL names matrices columns first: mat4x3 is four columns of three rows, 12 components.
    // MatrixForGl and the register count both depend on this order.
    case GL_FLOAT_MAT4x3:
        return Make(12, false, kGfxParamClassMatrixColumns, kGfxParamTypeFloat, 4, 3);
    case GL_FLOAT_MAT3x4:
        return Make(12, false, kGfxParamClassMatrixColumns, kGfxParamTypeFloat, 3, 4);
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW:
        return Make(1, true, kGfxParamClassObject, kGfxParamTypeSampler2D, 0, 0, true);
    case GL_SAMPLER_3D:
        return Make(1, true, kGfxParamClassObject, kGfxParamTypeSampler3D, 0, 0, true);
    case GL_SAMPLER_CUBE:
        return Make(1, true, kGfxParamClassObject, kGfxParamTypeSamplerCube, 0, 0, true);
    default:
        // Types not listed, and the 0 that marks structs, end here. The setters recognise them by
        // components == 0 and send nothing.
        return UniformType{};
    }
}

// Reads back what EncodeCode wrote: three 32-bit words (tag, stage, text length), then the text
// and its terminator. The outputs are written only after the checks pass, so a refused blob leaves
// them untouched.
bool ParseCode(const void* code, uint32_t* stage, std::string* text, uint32_t* size) {
    if (!code)
        return false;
    // Copied out rather than read through a cast pointer, since the caller's bytes need not be
    // aligned for uint32_t.
    uint32_t header[3];
    std::memcpy(header, code, sizeof header);
    if (header[0] != kCodeTag || header[1] > 1)
        return false;
    const char* chars = static_cast<const char*>(code) + sizeof header;
    if (chars[header[2]] != '\0')
        return false;
    *stage = header[1];
    text->assign(chars, header[2]);
    *size = uint32_t((sizeof header + header[2] + 1 + 3) & ~size_t(3));
    return true;
}

namespace {

std::vector<uint8_t> EncodeCode(uint32_t stage, const std::string& text) {
    uint32_t header[3] = {kCodeTag, stage, uint32_t(text.size())};
    // Room for header, text and one terminator, rounded up to a multiple of 4. A text of 10
    // characters needs 12 + 10 + 1 = 23 bytes and gets 24. The zero fill supplies both the
    // terminator and the padding. ParseCode computes its size with the same formula, so change
    // both together.
    std::vector<uint8_t> bytes((sizeof header + text.size() + 1 + 3) & ~size_t(3), 0);
    std::memcpy(bytes.data(), header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, text.data(), text.size());
    return bytes;
}

GfxBlob* TextBlob(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The terminator lets a caller print the blob as a C string; it counts towards the blob's
    // size.
    bytes.push_back(0);
    return new BlobImpl(std::move(bytes));
}

// One step of a uniform path: a name or an index.
struct PathStep {
    std::string name;
    // A value of -1 marks a name step; Child takes the index branch for anything from 0 up.
    int64_t index = -1;
};

// Splits a GLSL path into steps: "u_LightSource[2].diffuse" becomes the name u_LightSource, the
// index 2 and the name diffuse. An empty path, an empty name as in "a..b", empty brackets and
// non-digits in brackets are refused. On failure the steps may hold the part already read.
bool ParsePath(const std::string& path, std::vector<PathStep>* steps) {
    size_t i = 0;
    steps->clear();
    while (i < path.size()) {
        if (path[i] == '[') {
            size_t close = path.find(']', i);
            if (close == std::string::npos || close == i + 1)
                return false;
            int64_t value = 0;
            for (size_t k = i + 1; k < close; ++k) {
                // The limit is tested before the next digit is added, so the value stays below
                // 167772160 and cannot overflow int64_t however many digits follow.
                if (path[k] < '0' || path[k] > '9' || value > 0xFFFFFF)
                    return false;
                value = value * 10 + (path[k] - '0');
            }
            steps->push_back(PathStep{"", value});
            i = close + 1;
            if (i < path.size() && path[i] == '.')
                ++i;
        } else {
            size_t end = path.find_first_of(".[", i);
            if (end == std::string::npos)
                end = path.size();
            // The name is empty when a dot stands at the start of the path or follows another dot.
            // Without this test the loop would push empty names.
            if (end == i)
                return false;
            steps->push_back(PathStep{path.substr(i, end - i), -1});
            i = end;
            if (i < path.size() && path[i] == '.')
                ++i;
        }
    }
    return !steps->empty();
}

// Takes one step down the tree. With create set, as ReadUniforms calls it, missing nodes are
// added; without it, as GetConstantByName calls it, the tree is left unchanged. Null means the
// step does not fit the node: a name under an array, an index on something that is no array, or a
// child that does not exist.
GfxConstantNode* Child(GfxConstantNode* parent, const PathStep& step, bool create) {
    if (step.index >= 0) {
        if (!parent->array && !parent->children.empty() && create)
            return nullptr; // a struct cannot become an array
        if (create) {
            parent->array = true;
            // GL may report only some elements of a struct array. If "[2]" comes first, elements 0
            // and 1 are added as empty nodes, so that a child's position always equals its index.
            while (parent->children.size() <= size_t(step.index)) {
                auto element = std::make_unique<GfxConstantNode>();
                size_t n = parent->children.size();
                element->name = "[" + std::to_string(n) + "]";
                element->path = parent->path + element->name;
                parent->children.push_back(std::move(element));
            }
        }
        if (!parent->array || size_t(step.index) >= parent->children.size())
            return nullptr;
        return parent->children[size_t(step.index)].get();
    }
    if (parent->array)
        return nullptr;
    for (auto& child : parent->children)
        if (child->name == step.name)
            return child.get();
    if (!create)
        return nullptr;
    auto member = std::make_unique<GfxConstantNode>();
    member->name = step.name;
    // Members directly under the root have no parent path and so get no leading dot. The path must
    // match the GLSL name exactly, because Send hands it to the device to find the uniform.
    member->path = parent->path.empty() ? step.name : parent->path + "." + step.name;
    parent->children.push_back(std::move(member));
    return parent->children.back().get();
}

// Numbers a subtree depth first and returns the next free register. A matrix takes one register
// per column, other values one each: a struct with a mat4 and a vec3 starting at 5 gets 5 to 8 for
// the matrix and 9 for the vector, has a count of 5 and returns 10.
uint32_t AssignRegisters(GfxConstantNode* node, uint32_t next) {
    node->register_index = next;
    if (node->children.empty()) {
        UniformType t = UniformTypeOf(node->gl_type);
        node->register_count = t.sampler ? 1 : (t.columns ? t.columns : 1);
        if (t.sampler)
            node->register_index = node->binding >= 0 ? uint32_t(node->binding) : 0;
        // Samplers live in their own register set, so they take nothing from the running count.
        return t.sampler ? next : next + node->register_count;
    }
    uint32_t start = next;
    for (auto& child : node->children)
        next = AssignRegisters(child.get(), next);
    node->register_count = next - start;
    return next;
}

// The active uniforms of a linked program as a tree under `root`.
void ReadUniforms(GLuint program, GfxConstantNode* root) {
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLenum props[] = {GL_TYPE, GL_ARRAY_SIZE, GL_LOCATION, GL_BLOCK_INDEX, GL_NAME_LENGTH};
        // Filled in the order of props: type, array size, location, block index, name length.
        GLint values[5] = {};
        glGetProgramResourceiv(program, GL_UNIFORM, GLuint(i), 5, props, 5, nullptr, values);
        if (values[3] != -1 || values[2] < 0)
            continue; // uniform blocks are not ours
        // GL's name length includes the terminator, while the length returned with the name does
        // not; the resize below cuts it off.
        std::string name(size_t(values[4]), '\0');
        GLsizei length = 0;
        glGetProgramResourceName(program, GL_UNIFORM, GLuint(i), values[4], &length, &name[0]);
        name.resize(size_t(length));
        if (name.compare(0, 3, "gl_") == 0)
            continue;
        // GL reports an array of basic type once, under its first element: float u_Weights[4]
        // arrives as "u_Weights[0]" with size 4. Stripping the suffix makes the path lead to the
        // array node, whose elements are added below. Members of struct arrays arrive one by one
        // with their index inside the name and do not end this way.
        bool basic_array = name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0;
        if (basic_array)
            name.resize(name.size() - 3);
        std::vector<PathStep> steps;
        if (!ParsePath(name, &steps))
            continue;
        GfxConstantNode* node = root;
        for (const PathStep& step : steps) {
            node = Child(node, step, true);
            if (!node)
                break;
        }
        if (!node)
            continue;
        UniformType type = UniformTypeOf(GLenum(values[0]));
        if (type.components == 0)
            continue; // a type the tables do not serve
        GLint binding = -1;
        // A sampler's value right after linking is the unit from its layout(binding) qualifier, or
        // 0 if it has none.
        if (type.sampler)
            glGetUniformiv(program, values[2], &binding);
        if (basic_array) {
            for (GLint k = 0; k < values[1]; ++k) {
                GfxConstantNode* element = Child(node, PathStep{"", k}, true);
                if (!element)
                    break;
                element->gl_type = GLenum(values[0]);
                element->binding = binding;
            }
            // The array node carries the type too, so that it is not taken for an array of
            // structs.
            node->gl_type = GLenum(values[0]);
        } else {
            node->gl_type = GLenum(values[0]);
            node->binding = binding;
        }
    }
}

// Flattens the leaves (basic elements) under a node in order.
void Leaves(const GfxConstantNode* node, std::vector<const GfxConstantNode*>* out) {
    // An empty struct element has no children either and is returned as a leaf with gl_type 0, so
    // callers must check the type before sending.
    if (node->children.empty()) {
        out->push_back(node);
        return;
    }
    for (const auto& child : node->children)
        Leaves(child.get(), out);
}

// Our 16 row-major floats into a GLSL matrix of the leaf's shape (upper-left part).
void MatrixForGl(const UniformType& type, const float* m, float* out) {
    // Row c of the input becomes column c of the GLSL matrix, so a mat4 is copied in unchanged
    // order. For a mat4x3 the fourth value of each input row is dropped: out[3], the start of
    // column 1, comes from m[4].
    for (uint32_t c = 0; c < type.columns; ++c)
        for (uint32_t r = 0; r < type.rows; ++r)
            out[c * type.rows + r] = m[c * 4 + r];
}

class ConstantTableImpl final : public Counted<GfxConstantTable> {
public:
    ConstantTableImpl(uint32_t stage, std::string text) : stage_(stage), text_(std::move(text)) {}

    GfxConstantNode* root() { return &root_; }
    // Must run after ReadUniforms, since the numbers depend on the finished tree. The root is only
    // a container, so numbering starts with its children.
    void Finish() {
        uint32_t next = 0;
        for (auto& child : root_.children)
            next = AssignRegisters(child.get(), next);
    }

    // The version is always 3.0 for the stage, whatever profile was compiled, because the blob
    // keeps only the stage.
    GfxResult GetDesc(GfxConstantTableDesc* desc) override {
        if (!desc)
            return kGfxErrInvalidCall;
        *desc = GfxConstantTableDesc{"velotrek glsl", stage_ ? GfxPsVersion(3, 0) : GfxVsVersion(3, 0),
                                     uint32_t(root_.children.size())};
        return kGfxOk;
    }

    // The name points into the node, so it lasts no longer than the table.
    GfxResult GetConstantDesc(GfxHandle constant, GfxConstantDesc* desc, uint32_t* count) override {
        if (!constant || !desc)
            return kGfxErrInvalidCall;
        GfxConstantDesc d{};
        d.name = constant->name.c_str();
        d.register_index = constant->register_index;
        d.register_count = constant->register_count;
        const GfxConstantNode* element = constant;
        d.elements = 1;
        // An array is described by the shape of its first element together with the element count.
        // A mat4 array of 2 reports 4 rows, 4 columns, 2 elements and 16 * 4 * 2 = 128 bytes.
        if (constant->array) {
            d.elements = uint32_t(constant->children.size());
            element = constant->children.empty() ? constant : constant->children[0].get();
        }
        if (element->gl_type == 0) {
            d.parameter_class = kGfxParamClassStruct;
            d.parameter_type = kGfxParamTypeVoid;
            d.struct_members = uint32_t(element->children.size());
            d.register_set = kGfxRegisterSetFloat4;
        } else {
            UniformType t = UniformTypeOf(element->gl_type);
            d.parameter_class = t.parameter_class;
            d.parameter_type = t.parameter_type;
            // Scalars and vectors are reported as a single row: a vec3 has 1 row and 3 columns.
            d.rows = t.rows ? t.rows : 1;
            d.columns = t.columns ? t.columns : (t.sampler ? 1 : t.components);
            d.register_set = t.sampler                               ? kGfxRegisterSetSampler
                             : t.parameter_type == kGfxParamTypeBool ? kGfxRegisterSetBool
                             : t.parameter_type == kGfxParamTypeInt  ? kGfxRegisterSetInt4
                                                                     : kGfxRegisterSetFloat4;
            d.bytes = t.components * 4 * d.elements;
        }
        *desc = d;
        if (count)
            *count = 1;
        return kGfxOk;
    }

    int32_t GetSamplerIndex(GfxHandle constant) override {
        if (!constant || !UniformTypeOf(constant->gl_type).sampler)
            return -1;
        return constant->binding;
    }

    // Walks top-level constants (null parent) or struct members by position. Arrays are refused
    // here; their elements come from GetConstantElement.
    GfxHandle GetConstant(GfxHandle parent, uint32_t index) override {
        const GfxConstantNode* node = parent ? parent : &root_;
        if (index >= node->children.size() || (parent && parent->array))
            return nullptr;
        return node->children[index].get();
    }

    GfxHandle GetConstantByName(GfxHandle parent, const char* name) override {
        if (!name)
            return nullptr;
        std::vector<PathStep> steps;
        if (!ParsePath(name, &steps))
            return nullptr;
        // The cast only lets lookup share Child with the tree builder; with create false, Child
        // changes nothing. The path is relative to the parent, so "diffuse" works under a handle
        // to u_LightSource[2].
        auto* node = const_cast<GfxConstantNode*>(parent ? parent : &root_);
        for (const PathStep& step : steps) {
            node = Child(node, step, false);
            if (!node)
                return nullptr;
        }
        return node;
    }

    GfxHandle GetConstantElement(GfxHandle array, uint32_t index) override {
        if (!array)
            return nullptr;
        // A constant that is no array acts as an array of one, so element 0 is the constant
        // itself.
        if (!array->array)
            return index == 0 ? array : nullptr;
        return index < array->children.size() ? array->children[index].get() : nullptr;
    }

    GfxResult SetDefaults(GfxDevice* device) override { return device ? kGfxOk : kGfxErrInvalidCall; }

    GfxResult SetValue(GfxDevice* device, GfxHandle constant, const void* data, uint32_t bytes) override {
        if (!data)
            return kGfxErrInvalidCall;
        // Raw words, read as each leaf's own type.
        return WriteWords(device, constant, static_cast<const uint32_t*>(data), bytes / 4, true);
    }

    GfxResult SetBool(GfxDevice* device, GfxHandle constant, int32_t value) override {
        return SetInt(device, constant, value ? 1 : 0);
    }

    GfxResult SetInt(GfxDevice* device, GfxHandle constant, int32_t value) override {
        return SetIntArray(device, constant, &value, 1);
    }

    GfxResult SetIntArray(GfxDevice* device, GfxHandle constant, const int32_t* values,
                          uint32_t count) override {
        if (!values)
            return kGfxErrInvalidCall;
        // Goes through float so that one routine serves both kinds of input. Send turns the values
        // back into integers for int, bool and vector leaves of those types, while float leaves
        // receive them as they are.
        std::vector<float> floats(values, values + count);
        return WriteScalars(device, constant, floats.data(), count);
    }

    GfxResult SetFloat(GfxDevice* device, GfxHandle constant, float value) override {
        return WriteScalars(device, constant, &value, 1);
    }

    GfxResult SetFloatArray(GfxDevice* device, GfxHandle constant, const float* values,
                            uint32_t count) override {
        if (!values)
            return kGfxErrInvalidCall;
        return WriteScalars(device, constant, values, count);
    }

    GfxResult SetVector(GfxDevice* device, GfxHandle constant, const float* vector4) override {
        return SetVectorArray(device, constant, vector4, 1);
    }

    GfxResult SetVectorArray(GfxDevice* device, GfxHandle constant, const float* vectors4,
                             uint32_t count) override {
        if (!vectors4)
            return kGfxErrInvalidCall;
        Target target;
        GfxResult result = Resolve(device, constant, &target);
        if (GfxFailed(result))
            return result;
        std::vector<const GfxConstantNode*> leaves;
        Leaves(constant, &leaves);
        // Each leaf consumes one whole vector, however small it is: a vec3 takes x, y and z, a
        // float only x. A skipped sampler still uses up its vector, unlike in WriteScalars, so
        // vector i always belongs to leaf i.
        for (uint32_t i = 0; i < count && i < leaves.size(); ++i) {
            UniformType t = UniformTypeOf(leaves[i]->gl_type);
            if (t.components == 0 || t.sampler)
                continue;
            float padded[16] = {};
            std::copy(vectors4 + i * 4, vectors4 + i * 4 + std::min(4u, t.components), padded);
            Send(target, leaves[i], t, padded);
        }
        return kGfxOk;
    }

    GfxResult SetMatrix(GfxDevice* device, GfxHandle constant, const float* matrix16) override {
        return SetMatrixArray(device, constant, matrix16, 1);
    }

    GfxResult SetMatrixArray(GfxDevice* device, GfxHandle constant, const float* matrices16,
                             uint32_t count) override {
        if (!matrices16)
            return kGfxErrInvalidCall;
        Target target;
        GfxResult result = Resolve(device, constant, &target);
        if (GfxFailed(result))
            return result;
        std::vector<const GfxConstantNode*> leaves;
        Leaves(constant, &leaves);
        // Matrix i belongs to leaf i, even when an earlier leaf was skipped for not being a
        // matrix. The input stride is 16 floats whatever the leaf's shape.
        for (uint32_t i = 0; i < count && i < leaves.size(); ++i) {
            UniformType t = UniformTypeOf(leaves[i]->gl_type);
            if (t.columns == 0)
                continue;
            float converted[16];
            MatrixForGl(t, matrices16 + i * 16, converted);
            Send(target, leaves[i], t, converted);
        }
        return kGfxOk;
    }

    GfxResult SetMatrixTranspose(GfxDevice* device, GfxHandle constant, const float* matrix16) override {
        // Tested here because the loop reads the matrix before SetMatrix could refuse it.
        if (!matrix16)
            return kGfxErrInvalidCall;
        float transposed[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                transposed[r * 4 + c] = matrix16[c * 4 + r];
        return SetMatrix(device, constant, transposed);
    }

private:
    struct Target {
        DeviceCore* device = nullptr;
        Program* program = nullptr;
    };

    // Common first step of the setters: checks the handles and finds the program to write to. It
    // has to come before Leaves, which dereferences the constant.
    GfxResult Resolve(GfxDevice* device, GfxHandle constant, Target* target) {
        if (!device || !constant)
            return kGfxErrInvalidCall;
        target->device = static_cast<DeviceCore*>(device);
        // The program of this text on this device, found once: its lookup compares whole texts.
        if (cached_serial_ != target->device->serial() || cached_program_ == nullptr) {
            std::string error;
            cached_program_ = target->device->ProgramFor(stage_, text_, &error);
            cached_serial_ = target->device->serial();
        }
        target->program = cached_program_;
        return target->program ? kGfxOk : kGfxFail;
    }

    static void Send(const Target& target, const GfxConstantNode* leaf, const UniformType& type,
                     const float* values) {
        // The setters carry values as floats whatever the leaf type; integer, bool and sampler
        // types need them converted back first. The buffer of 16 matches the largest type, mat4.
        if (type.integer) {
            int32_t ints[16];
            for (uint32_t i = 0; i < type.components; ++i)
                ints[i] = int32_t(values[i]);
            target.device->SetUniform(target.program, leaf->path, leaf->gl_type, 1, ints);
        } else {
            target.device->SetUniform(target.program, leaf->path, leaf->gl_type, 1, values);
        }
    }

    // Scalars fill the leaves in order, each leaf taking its component count.
    GfxResult WriteScalars(GfxDevice* device, GfxHandle constant, const float* values, uint32_t count) {
        Target target;
        GfxResult result = Resolve(device, constant, &target);
        if (GfxFailed(result))
            return result;
        std::vector<const GfxConstantNode*> leaves;
        Leaves(constant, &leaves);
        // Counts the input values already handed out. Four floats written to a struct of a vec3
        // and a float give three to the first and one to the second. Skipped samplers use up
        // nothing, and leaves after the input ends keep their old values.
        uint32_t used = 0;
        for (const GfxConstantNode* leaf : leaves) {
            if (used >= count)
                break;
            UniformType t = UniformTypeOf(leaf->gl_type);
            if (t.components == 0 || t.sampler)
                continue;
            // When the input ends inside a leaf, the rest of that leaf is set to zero: two values
            // for a vec4 give (a, b, 0, 0).
            float padded[16] = {};
            uint32_t take = std::min(t.components, count - used);
            std::copy(values + used, values + used + take, padded);
            used += take;
            Send(target, leaf, t, padded);
        }
        return kGfxOk;
    }

    GfxResult WriteWords(GfxDevice* device, GfxHandle constant, const uint32_t* words, uint32_t count, bool) {
        Target target;
        GfxResult result = Resolve(device, constant, &target);
        if (GfxFailed(result))
            return result;
        std::vector<const GfxConstantNode*> leaves;
        Leaves(constant, &leaves);
        uint32_t used = 0;
        for (const GfxConstantNode* leaf : leaves) {
            if (used >= count)
                break;
            UniformType t = UniformTypeOf(leaf->gl_type);
            if (t.components == 0 || t.sampler)
                continue;
            uint32_t take = std::min(t.components, count - used);
            float floats[16] = {};
            for (uint32_t i = 0; i < take; ++i) {
                // The leaf's type decides how a word is read: an integer leaf takes it as a number
                // and Send converts it back, a float leaf takes its bits unchanged.
                if (t.integer)
                    floats[i] = float(int32_t(words[used + i]));
                else
                    std::memcpy(&floats[i], &words[used + i], 4);
            }
            used += take;
            Send(target, leaf, t, floats);
        }
        return kGfxOk;
    }

    uint32_t stage_;
    std::string text_;
    uint64_t cached_serial_ = 0;
    Program* cached_program_ = nullptr;
    GfxConstantNode root_;
};

// Links the text as a separable program in some current context and builds its table.
GfxResult Introspect(uint32_t stage, const std::string& text, GfxBlob** errors, GfxConstantTable** table) {
    // Keeps a context current until the function returns; the GL calls below, including those in
    // ReadUniforms, depend on it.
    CompilerContextScope scope;
    if (!scope.ok()) {
        if (errors)
            *errors = TextBlob("no shader compiler: " + scope.error());
        return kGfxFail;
    }
    const char* source = text.c_str();
    GLuint program = glCreateShaderProgramv(stage ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, 1, &source);
    GLint linked = GL_FALSE;
    if (program)
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        std::string log = "the shader does not compile";
        if (program) {
            GLint length = 0;
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            // The length includes the terminator, so 1 means an empty log and the general message
            // above is kept. The log must be read before the program is deleted.
            if (length > 1) {
                log.assign(size_t(length), '\0');
                glGetProgramInfoLog(program, length, nullptr, &log[0]);
                log.resize(std::strlen(log.c_str()));
            }
            glDeleteProgram(program);
        }
        if (errors)
            *errors = TextBlob(log);
        return kGfxFail;
    }
    // Without a table the link still serves as the check that the text compiles.
    if (table) {
        auto* made = new ConstantTableImpl(stage, text);
        ReadUniforms(program, made->root());
        made->Finish();
        *table = made;
    }
    // This program was needed only for checking and for reading its uniforms. The table keeps the
    // text instead, and Resolve asks the device for the program that receives values.
    glDeleteProgram(program);
    return kGfxOk;
}

} // namespace
} // namespace gfx_detail

using namespace gfx_detail;

GfxResult GfxCompileShader(const char* source, uint32_t length, const GfxMacro* defines, void*,
                           const char* entry, const char* profile, uint32_t, GfxBlob** code, GfxBlob** errors,
                           GfxConstantTable** table) {
    // The outputs are cleared first, so that each failure below leaves null pointers rather than
    // old ones.
    if (code)
        *code = nullptr;
    if (errors)
        *errors = nullptr;
    if (table)
        *table = nullptr;
    auto fail = [&](const std::string& message) {
        if (errors)
            *errors = TextBlob(message);
        return kGfxFail;
    };
    if (!source || !entry || !*entry || !profile)
        return fail("no source, entry point or profile");
    // Only the prefix of the profile matters: "vs_2_0" and "vs_3_0" give the same result.
    uint32_t stage;
    if (std::strncmp(profile, "vs_", 3) == 0)
        stage = 0;
    else if (std::strncmp(profile, "ps_", 3) == 0)
        stage = 1;
    else
        return fail(std::string("unknown profile ") + profile);
    // GLSL wants #version ahead of any other directive, so it comes before the definitions, and
    // the source must not bring its own.
    std::string text = "#version 450 core\n";
    // The list ends at an entry with a null name. A macro without a definition becomes a bare
    // #define.
    for (const GfxMacro* macro = defines; macro && macro->name; ++macro) {
        text += "#define ";
        text += macro->name;
        if (macro->definition && *macro->definition) {
            text += ' ';
            text += macro->definition;
        }
        text += '\n';
    }
    // GLSL starts only at main, so the entry point is renamed by the preprocessor: "PsFog" gives
    // "#define PsFog main". One source can thus hold several entry points.
    text += "#define ";
    text += entry;
    text += " main\n";
    text.append(source, length ? length : std::strlen(source));
    if (text.back() != '\n')
        text += '\n';
    GfxResult result = Introspect(stage, text, errors, table);
    if (GfxFailed(result))
        return result;
    // The blob holds the complete text, definitions and entry point included, so
    // GfxGetShaderConstantTable can link it again without the original arguments.
    if (code)
        *code = new BlobImpl(EncodeCode(stage, text));
    return kGfxOk;
}

GfxResult GfxGetShaderConstantTable(const void* code, GfxConstantTable** table) {
    uint32_t stage = 0, size = 0;
    std::string text;
    if (!table || !ParseCode(code, &stage, &text, &size))
        return kGfxErrInvalidCall;
    *table = nullptr;
    // Links the text anew on each call, and drops the compiler's messages because there is no
    // output for them.
    return Introspect(stage, text, nullptr, table);
}

bool GfxShaderCodeText(const void* code, std::string* text, uint32_t* stage) {
    uint32_t s = 0, size = 0;
    std::string t;
    if (!ParseCode(code, &s, &t, &size))
        return false;
    // Either output may be null when the caller wants only the other one or just the check.
    if (text)
        *text = t;
    if (stage)
        *stage = s;
    return true;
}

uint32_t GfxShaderCodeSize(const void* code) {
    uint32_t stage = 0, size = 0;
    std::string text;
    // The size covers header, text, terminator and padding; 0 means the bytes are not one of these
    // blobs.
    return ParseCode(code, &stage, &text, &size) ? size : 0;
}

} // namespace plat
