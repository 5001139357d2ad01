// The anchor of a spangle: a handle that the paused tool player lets the user move with the
// mouse. Here it only holds its state: active for anchored nodes, an identity matrix; updating
// and drawing do nothing. Not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwkSpangle;

class LwkSpangleAnchor : public LwkBase {
public:
    // Tag "LWAN"; active when `active` is non-zero; identity matrices.
    LwkSpangleAnchor(LwkSpangle* owner, int active);
    ~LwkSpangleAnchor() override;

    // Does nothing (the handle is moved only by the paused player).
    void Update(const char* treeName, int32_t nodeNumber, int32_t index, float handleSize);
    void Draw();
    // Lets the anchor take its matrix again; nothing here.
    void Refresh();

    int IsActive() const { return m_active; }
    void SetActive(int active) { m_active = active; }
    float* GetMatrix() { return m_matrix; }
    float* GetLocalMatrix() { return m_local; }
    LwkSpangle* GetOwner() const { return m_pOwner; }

private:
    LwkSpangle* m_pOwner;
    int m_active;
    float m_matrix[16];
    float m_local[16];
};
