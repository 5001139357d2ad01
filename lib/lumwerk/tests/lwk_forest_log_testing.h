// A core for tests that logs the forests its spangle starts and erases, as lines
// "start id multiplier now state instance" and "erase id instance".
#pragma once

#include "kernel/lwk_core.h"

#include <string>
#include <vector>

namespace lwktest {

class ForestLogCore : public LwkCore {
public:
    explicit ForestLogCore(std::vector<std::string>* log) : LwkCore(0), m_log(log) {}
    int32_t GetTypeId() override { return 0x7E57; }
    void PreUpdate(LwkSpangle*) override {}
    void Update(LwkSpangle*) override {}
    void PostUpdate(LwkSpangle*) override {}
    void Sweep(LwkSpangle*) override {}
    LwkSpangle* CreateChildren(int32_t id, int32_t multiplier, int32_t now, int32_t state,
                               int32_t instance) override {
        m_log->push_back("start " + std::to_string(id) + " " + std::to_string(multiplier) + " " +
                         std::to_string(now) + " " + std::to_string(state) + " " + std::to_string(instance));
        return nullptr;
    }
    void EraseChildrenByKey(int32_t id, int32_t instance) override {
        m_log->push_back("erase " + std::to_string(id) + " " + std::to_string(instance));
    }
    void EraseChildren(int32_t) override {}

private:
    std::vector<std::string>* m_log;
};

} // namespace lwktest
