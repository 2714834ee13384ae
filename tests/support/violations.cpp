#include "support/violations.h"

#include "sim/wire_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<std::string>& declared()
{
    static std::vector<std::string> d;
    return d;
}
}  // namespace

void expectViolation(const std::string& text) { declared().push_back(text); }

void resetViolationExpectations() { declared().clear(); }

void checkViolations()
{
    std::vector<bool> used(declared().size(), false);
    for (const auto& v : sim::violations()) {
        bool covered = false;
        for (std::size_t i = 0; i < declared().size(); ++i) {
            if (v.what.find(declared()[i]) != std::string::npos) {
                covered = used[i] = true;
            }
        }
        EXPECT_TRUE(covered) << "the simulated encoder saw a violation at " << v.at / 1000.0
                             << " ms: " << v.what;
    }
    for (std::size_t i = 0; i < declared().size(); ++i)
        EXPECT_TRUE(used[i]) << "expected a violation containing \"" << declared()[i] << "\"";
}
