#include "kernel/fzk_play_forester.h"

FzkPlayForester::FzkPlayForester(LwkResourceServer* resourceServer) : m_pResourceServer(resourceServer) {}

FzkPlayForester::~FzkPlayForester() = default;

void FzkPlayForester::PreUpdate() {}

void FzkPlayForester::Update() {}

void FzkPlayForester::Draw(LwkSpangleSortManager*) {}

void FzkPlayForester::PostUpdate() {}
